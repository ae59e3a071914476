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
  vec2 sc = StereoImageCircleSum(tex, SphereFromEqualArea(q));
  float value = max(3.0 * sc.x / sc.y, 0.0);
  fragColor = vec4(value, value, value, 1.0);
}
