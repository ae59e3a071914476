layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;
in vec3 segColour[];
out float across;
flat out vec3 fragColour;
void main() {
  vec2 p0 = StereoFromSphere(gl_in[0].gl_Position.xyz);
  vec2 p1 = StereoFromSphere(gl_in[1].gl_Position.xyz);
  vec2 d = p1 - p0;
  if (dot(d, d) == 0.0) return;
  vec2 v = normalize(d);
  vec2 n = vec2(-v.y, v.x) * 0.0025;
  vec3 c = segColour[0];
  gl_Position = vec4(p0 + n, -0.16, 1.0); across = 1.0; fragColour = c; EmitVertex();
  gl_Position = vec4(p0 - n, -0.16, 1.0); across = 0.0; fragColour = c; EmitVertex();
  gl_Position = vec4(p1 + n, -0.16, 1.0); across = 1.0; fragColour = c; EmitVertex();
  gl_Position = vec4(p1 - n, -0.16, 1.0); across = 0.0; fragColour = c; EmitVertex();
  EndPrimitive();
}
