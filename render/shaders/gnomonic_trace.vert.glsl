// A trace (x0, y0, a, b) as the segment (x0, y0) -+ 5 (a, b), both ends in device coordinates.
layout(location = 0) in vec4 line;
layout(location = 1) in vec3 colour;
layout(location = 2) in float width;
uniform vec2 scalePatt;
out vec4 segment;
out vec3 traceColour;
out float traceWidth;
vec2 ToDevice(vec2 p) { return vec2(p.x - 0.5, p.y - 0.5 / scalePatt.y) * scalePatt.x; }
void main() {
  segment = vec4(ToDevice(line.xy - 5.0 * line.zw), ToDevice(line.xy + 5.0 * line.zw));
  traceColour = colour;
  traceWidth = width;
  gl_Position = vec4(segment.xy, -0.05, 1.0);
}
