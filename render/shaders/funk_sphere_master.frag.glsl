// The master pattern's transform on the sphere: each texel of the map stands for the plane
// normal at its equal-area point; its value is 3 x the mean of the non-zero samples of the
// stereographic image along the plane's great circle, sampled as the view's program samples it.
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform float mapRadius;
uniform float usedRadius;
out vec4 fragColor;
void main() {
  vec2 q = (2.0 * fragTexCoord - 1.0) * mapRadius;
  if (length(q) > usedRadius) {
    fragColor = vec4(0.0, 0.0, 0.0, 1.0);   // never sampled
    return;
  }
  mat3 frame = CircleFrame(SphereFromEqualArea(q));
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
