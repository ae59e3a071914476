// Sliding least-squares slope of a profile row over pts samples (x in degrees of the row's
// 2 thetaRange).
flat in vec4 fragRecord;
in float t;
uniform sampler2D tex;
uniform int pts;
uniform float thetaRange;
out vec4 fragColor;
void main() {
  int c = int(floor(1024.0 * t));
  int h = pts / 2;
  int row = int(fragRecord.w);
  if (c < h + 1 || c > 1024 - 1 - h) {
    fragColor = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  float mean = 0.0;
  for (int i = 0; i < pts; ++i) mean += texelFetch(tex, ivec2(c - h + i, row), 0).r;
  mean /= float(pts);
  float num = 0.0, den = 0.0;
  for (int i = 0; i < pts; ++i) {
    float x = 2.0 * thetaRange * float(i - h) / 1024.0;
    num += x * (texelFetch(tex, ivec2(c - h + i, row), 0).r - mean);
    den += x * x;
  }
  fragColor = vec4(den > 0.0 ? num / den : 0.0, 0.0, 0.0, 1.0);
}
