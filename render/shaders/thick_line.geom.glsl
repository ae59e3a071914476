// Thick line: each input segment becomes a four-vertex strip. lineCoord.x runs across the line
// (1 on one side, 0 on the other), lineCoord.y along it (0 at p0, 1 at p1).
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;
uniform float thickness;
#ifdef SCREEN_LINE
uniform vec2 windowSize;
vec2 HalfWidth() { return 2.0 / windowSize * thickness; }
#else
vec2 HalfWidth() { return vec2(0.0025 * thickness); }
#endif
out vec2 lineCoord;
void main() {
  vec4 p0 = gl_in[0].gl_Position;
  vec4 p1 = gl_in[1].gl_Position;
  vec2 d = p1.xy - p0.xy;
  if (dot(d, d) == 0.0) return;
  vec2 v = normalize(d);
  vec2 n = vec2(-v.y, v.x) * HalfWidth();
  gl_Position = vec4(p0.xy + n, p0.zw); lineCoord = vec2(1.0, 0.0); EmitVertex();
  gl_Position = vec4(p0.xy - n, p0.zw); lineCoord = vec2(0.0, 0.0); EmitVertex();
  gl_Position = vec4(p1.xy + n, p1.zw); lineCoord = vec2(1.0, 1.0); EmitVertex();
  gl_Position = vec4(p1.xy - n, p1.zw); lineCoord = vec2(0.0, 1.0); EmitVertex();
  EndPrimitive();
}
