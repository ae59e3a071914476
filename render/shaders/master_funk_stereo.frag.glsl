// Funk transform of a stereographic image (master pattern, or the pattern's own stereographic
// image): samples outside the disc and zero samples are skipped.
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform mat3 rotMx;
uniform vec2 minmax;
uniform float pattBrightness;
out vec4 fragColor;
void main() {
  vec2 p = 2.0 * fragTexCoord - 1.0;
  mat3 frame = CircleFrame(rotMx * SphereFromStereo(p));
  float sum = 0.0, count = 1.0;
  for (int k = 0; k < 400; ++k) {
    float i = float(k) * (3.14159265 / 400.0);
    vec3 d = normalize(frame * vec3(-sin(i), cos(i), 0.0));
    vec2 s = StereoFromSphere(d);
    if (length(s) < 1.0 && d.z >= 0.0) {
      float value = texture(tex, (s + 1.0) / 2.0).r;
      if (value > 0.0) {
        sum += value;
        count += 1.0;
      }
    }
  }
  float value = max(3.0 * sum / count, 0.0);
  fragColor = vec4(value, value, value, 1.0);
}
