// The pattern in stereographic projection: each pixel of the 800 x 800 target is a view-frame
// direction, sampled gnomonically on the pattern.
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform float textureScale;
uniform float y_to_x;
uniform mat3 rotMx;
uniform vec3 PC;
uniform float pattBrightness;
uniform vec3 bkgColor;
out vec4 fragColor;
void main() {
  vec2 p = gl_FragCoord.xy / 400.0 - 1.0;
  vec3 u = rotMx * SphereFromStereo(p);
  vec2 g;
  if (GnomonicOnPattern(u, PC, y_to_x, g)) {
    vec4 s = texture(tex, g * textureScale);
    if (s.r + s.g + s.b > 0.01) {
      fragColor = s * pattBrightness;
      return;
    }
  }
  fragColor = vec4(bkgColor, 0.0);
}
