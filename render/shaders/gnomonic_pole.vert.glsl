// Pole record (x, y, type, focus) in pattern units to device coordinates.
layout(location = 0) in vec4 pole;
uniform vec2 scalePatt;
out float poleType;
out float poleFocus;
void main() {
  poleType = pole.z;
  poleFocus = pole.w;
  vec2 d = vec2(pole.x - 0.5, pole.y - 0.5 / scalePatt.y) * scalePatt.x;
  gl_Position = vec4(d, -0.2, 1.0);
}
