// A hard-edged line "lineWidth" pixels wide on a target of "viewSize" pixels; alongPx is the
// distance from the segment's start in pixels, for the dash pattern.
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;
uniform float lineWidth;
uniform vec2 viewSize;
out float alongPx;
void main() {
  vec2 p0 = gl_in[0].gl_Position.xy;
  vec2 p1 = gl_in[1].gl_Position.xy;
  vec2 px = (p1 - p0) * viewSize * 0.5;   // the segment in pixels
  float len = length(px);
  if (len == 0.0) return;
  vec2 v = px / len;
  vec2 n = vec2(-v.y, v.x) * (0.5 * lineWidth) * 2.0 / viewSize;
  gl_Position = vec4(p0 + n, 0.0, 1.0); alongPx = 0.0; EmitVertex();
  gl_Position = vec4(p0 - n, 0.0, 1.0); alongPx = 0.0; EmitVertex();
  gl_Position = vec4(p1 + n, 0.0, 1.0); alongPx = len; EmitVertex();
  gl_Position = vec4(p1 - n, 0.0, 1.0); alongPx = len; EmitVertex();
  EndPrimitive();
}
