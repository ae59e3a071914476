// Funk transform: every pixel is a plane normal; its value is the mean pattern intensity along
// the plane's great circle (400 samples over half the circle, which covers the whole line).
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform float textureScale;
uniform float y_to_x;
uniform mat3 rotMx;
uniform vec3 PC;
uniform vec2 minmax;
uniform float pattBrightness;
out vec4 fragColor;
void main() {
  vec2 p = 2.0 * fragTexCoord - 1.0;
  vec2 sc = PatternCircleSum(tex, rotMx * SphereFromStereo(p), PC, y_to_x, textureScale);
  float value = sc.x * pattBrightness / sc.y;
  value = max((value - minmax.x) / (minmax.y - minmax.x), 0.0);
  fragColor = vec4(value, value, value, 1.0);
}
