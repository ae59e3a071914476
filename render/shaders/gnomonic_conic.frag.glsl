in vec2 lineCoord;
uniform vec4 vertColor4;
uniform float dottedLine;
out vec4 fragColor;
void main() {
  float a = sin(3.14159265 * lineCoord.x) * vertColor4.a;
  if (dottedLine > 0.0) a *= sin(8.0 * 3.14159265 * lineCoord.y) + 0.2;
  fragColor = vec4(vertColor4.bgr, a);
}
