// The same transform over the (polar angle, azimuth) rectangle of plane normals.
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform mat3 rotMx;
out vec4 fragColor;
void main() {
  float alpha = 3.14159265 * fragTexCoord.x;
  float beta = 3.14159265 * fragTexCoord.y;
  vec3 n = rotMx * vec3(cos(beta) * sin(alpha), sin(beta) * sin(alpha), cos(alpha));
  mat3 frame = CircleFrame(n);
  float sum = 0.0, count = 1.0;
  for (int k = 0; k < 400; ++k) {
    float i = float(k) * (3.14159265 / 400.0);
    vec3 d = normalize(frame * vec3(-sin(i), cos(i), 0.0));
    vec2 s = StereoFromSphere(d);
    if (length(s) < 1.0 && d.z >= 0.0) {
      sum += texture(tex, (s + 1.0) / 2.0).r;
      count += 1.0;
    }
  }
  float value = max(sum / count, 0.0);
  fragColor = vec4(value, value, value, 1.0);
}
