// Funk transform of a stereographic image (master pattern, or the pattern's own stereographic
// image): samples outside the disc and zero samples are skipped.
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform mat3 rotMx;
out vec4 fragColor;
void main() {
  vec2 p = 2.0 * fragTexCoord - 1.0;
  vec2 sc = StereoImageCircleSum(tex, rotMx * SphereFromStereo(p));
  float value = max(3.0 * sc.x / sc.y, 0.0);
  fragColor = vec4(value, value, value, 1.0);
}
