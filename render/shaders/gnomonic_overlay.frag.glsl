// Opaque overlay colour; "dashPattern" > 0 keeps 4 pixels of every 8 (the 0xF0F0 stipple: the
// first four pixels off, the next four on).
in float alongPx;
uniform vec4 vertColor4;
uniform float dashPattern;
out vec4 fragColor;
void main() {
  if (dashPattern > 0.0 && mod(floor(alongPx), 8.0) < 4.0) discard;
  fragColor = vec4(vertColor4.bgr, vertColor4.a);
}
