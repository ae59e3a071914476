// The Funk transform on the sphere: each texel of the map stands for the plane normal at its
// equal-area point (SphereFromEqualArea); its value is the plain mean pattern intensity along the
// plane's great circle, sampled exactly as the view's transform samples it (400 points over half
// the circle). Brightness and range are applied when the map is resampled into a view.
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform float textureScale;
uniform float y_to_x;
uniform vec3 PC;
uniform float mapRadius;
uniform float usedRadius;
out vec4 fragColor;
void main() {
  vec2 q = (2.0 * fragTexCoord - 1.0) * mapRadius;
  if (length(q) > usedRadius) {
    fragColor = vec4(0.0, 0.0, 0.0, 1.0);   // never sampled
    return;
  }
  vec2 sc = PatternCircleSum(tex, SphereFromEqualArea(q), PC, y_to_x, textureScale);
  float value = sc.x / sc.y;
  fragColor = vec4(value, value, value, 1.0);
}
