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
  vec2 sc = SmallCircleSum(tex, fragRecord.xyz, tan(theta), PC, y_to_x, textureScale);
  fragColor = vec4(sc.y > 0.0 ? -(sc.x / sc.y) : 0.0, 0.0, 0.0, 1.0);
}
