// Band profile: the mean intensity along the small circle theta away from the plane, theta from
// -thetaRange to +thetaRange across the row; stored negated (a bright band is a dip).
flat in vec4 fragRecord;
in float t;
uniform sampler2D tex;
uniform vec3 PC;
uniform float textureScale;
uniform float y_to_x;
uniform float thetaRange;
out vec4 fragColor;
void main() {
  float theta = thetaRange * 3.14159265 * (2.0 * t - 1.0) / 180.0;
  mat3 frame = CircleFrame(fragRecord.xyz);
  float tanTheta = tan(theta);
  float sum = 0.0, count = 0.0;
  for (int k = 0; k < 2880; ++k) {
    float a = float(k) * (2.0 * 3.1415926592 / 2880.0);
    vec3 d = frame * normalize(vec3(sin(a), cos(a), tanTheta));
    vec2 g;
    if (d.z > 0.0 && GnomonicOnPattern(d, PC, y_to_x, g)) {
      sum += texture(tex, g * textureScale).r;
      count += 1.0;
    }
  }
  fragColor = vec4(count > 0.0 ? -(sum / count) : 0.0, 0.0, 0.0, 1.0);
}
