// 5 x 5 Sobel gradient magnitude of the red channel; edges dark on white. Pixels that see any
// sample below 0.05 (outside the image) get no edge.
in vec2 fragTexCoord;
uniform sampler2D tex;
out vec4 fragColor;
const float kH[25] = float[25](-5.0, -8.0, -10.0, -8.0, -5.0,
                               -4.0, -10.0, -20.0, -10.0, -4.0,
                               0.0, 0.0, 0.0, 0.0, 0.0,
                               4.0, 10.0, 20.0, 10.0, 4.0,
                               5.0, 8.0, 10.0, 8.0, 5.0);
void main() {
  vec2 texel = 1.0 / vec2(textureSize(tex, 0));
  float h = 0.0, v = 0.0;
  bool dark = false;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      float s = texture(tex, fragTexCoord + vec2(x - 2, y - 2) * texel).r;
      if (s < 0.05) dark = true;
      h += kH[x + 5 * y] * s;
      v += kH[y + 5 * x] * s;
    }
  }
  float s = dark ? 0.0 : sqrt(h * h + v * v) / 20.0;
  float grey = 1.0 - 1.5 * s;
  fragColor = vec4(grey, grey, grey, 1.0);
}
