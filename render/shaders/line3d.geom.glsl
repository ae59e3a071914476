// One edge of the reciprocal cell: columns 0 and 1 of lineVertex, scaled and turned, as a
// thick line.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
uniform float thickness;
uniform mat3 lineVertex;
uniform float scale;
uniform mat3 rotMx;
out float across;
void main() {
  vec3 a = rotMx * (lineVertex[0] * scale);
  vec3 b = rotMx * (lineVertex[1] * scale);
  vec2 d = b.xy - a.xy;
  if (dot(d, d) == 0.0) return;
  vec2 v = normalize(d);
  vec2 n = vec2(-v.y, v.x) * 0.0025 * thickness;
  gl_Position = vec4(a.xy + n, 0.1 * a.z, 1.0); across = 1.0; EmitVertex();
  gl_Position = vec4(a.xy - n, 0.1 * a.z, 1.0); across = 0.0; EmitVertex();
  gl_Position = vec4(b.xy + n, 0.1 * b.z, 1.0); across = 1.0; EmitVertex();
  gl_Position = vec4(b.xy - n, 0.1 * b.z, 1.0); across = 0.0; EmitVertex();
  EndPrimitive();
}
