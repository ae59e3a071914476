// A negative code is a digit of a negative index: it gets the crystallographer's overbar.
in vec2 cellCoord;
flat in float fragCode;
flat in vec4 fragColour;
uniform sampler2D tex;
out vec4 fragColor;
void main() {
  float k = abs(fragCode);
  float col = mod(k, 16.0);
  float row = (k - col) / 16.0;
  float u = cellCoord.x, v = cellCoord.y;
  if (fragCode < 0.0 && v < 0.12 && u > 0.1 && u < 0.7) {
    fragColor = vec4(fragColour.rgb, 1.0) * sin(3.14159265 * v / 0.12);
    return;
  }
  float a = texture(tex, vec2((u + col) / 16.0, (v + row) / 16.0)).r;
  fragColor = vec4(fragColour.rgb, a);
}
