// Overlay lines of the gnomonic view, given in pattern units.
layout(location = 0) in vec2 point;
uniform vec2 scalePatt;
void main() {
  gl_Position = vec4(vec2(point.x - 0.5, point.y - 0.5 / scalePatt.y) * scalePatt.x, 0.0, 1.0);
}
