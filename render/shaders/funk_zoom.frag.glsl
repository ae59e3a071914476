// The Funk transform in a window of +-0.1 stereographic units around polePos, 600 samples.
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform float textureScale;
uniform float y_to_x;
uniform mat3 rotMx;
uniform vec3 PC;
uniform float pattBrightness;
uniform vec2 polePos;
out vec4 fragColor;
// Step k of the 600 over half the great circle, added where it lies on the pattern.
void AddPoint(mat3 frame, int k, inout float sum, inout float count) {
  float i = float(k) * (3.14159265 / 600.0);
  vec2 g;
  if (GnomonicOnPattern(frame * vec3(sin(i), cos(i), 0.0), PC, y_to_x, g)) {
    sum += texture(tex, g * textureScale).r * pattBrightness;
    count += 1.0;
  }
}

void main() {
  vec2 p = polePos + 0.1 * (2.0 * fragTexCoord - 1.0);
  mat3 frame = CircleFrame(rotMx * SphereFromStereo(p));
  float sum = 0.0, count = 1.0;
  ivec4 r = GreatCircleSteps(frame, PC, y_to_x, 600);
  for (int k = r.x; k < r.y; ++k) AddPoint(frame, k, sum, count);
  for (int k = r.z; k < r.w; ++k) AddPoint(frame, k, sum, count);
  float value = sum / count;
  fragColor = vec4(value, value, value, 1.0);
}
