in vec2 lineCoord;
uniform vec4 vertColor4;
out vec4 fragColor;
void main() { fragColor = vec4(vertColor4.bgr, sin(3.14159265 * lineCoord.x) * vertColor4.a); }
