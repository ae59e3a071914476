// Thick line of half width 0.0025 x width at depth -0.05; edge value 1 on one side, 0 on the other.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
in vec4 segment[];
in vec3 traceColour[];
in float traceWidth[];
out float edge;
flat out vec3 fragColour;
void main() {
  vec2 p0 = segment[0].xy, p1 = segment[0].zw;
  vec2 d = p1 - p0;
  if (traceWidth[0] <= 0.0 || dot(d, d) == 0.0) return;
  vec2 v = normalize(d);
  vec2 n = vec2(-v.y, v.x) * 0.0025 * traceWidth[0];
  vec3 c = traceColour[0].bgr;
  gl_Position = vec4(p0 + n, -0.05, 1.0); edge = 1.0; fragColour = c; EmitVertex();
  gl_Position = vec4(p0 - n, -0.05, 1.0); edge = 0.0; fragColour = c; EmitVertex();
  gl_Position = vec4(p1 + n, -0.05, 1.0); edge = 1.0; fragColour = c; EmitVertex();
  gl_Position = vec4(p1 - n, -0.05, 1.0); edge = 0.0; fragColour = c; EmitVertex();
  EndPrimitive();
}
