// A round view: the content disc as is, the corners blurred and darkened, a faint ring, and the
// title bar and grip when barThick > 0.
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform float barThick;
uniform vec3 barColor;
uniform float closeButton;
out vec4 fragColor;
void main() {
  vec2 c = ContentCoord(fragTexCoord, barThick);
  vec3 colour;
  if (c.y < 0.0) {
    colour = barColor.bgr;
    if (closeButton > 0.0) colour = mix(colour, vec3(1.0), CloseCross(c, barThick, 1.0));
  } else {
    vec2 r = 2.0 * c - 1.0;
    float r2 = dot(r, r);
    if (r2 <= 1.0) {
      colour = texture(tex, c).rgb;
    } else {
      vec2 texel = 2.0 / vec2(textureSize(tex, 0));
      vec3 sum = vec3(0.0);
      for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) sum += texture(tex, c + vec2(x, y) * texel).rgb;
      colour = sum / 9.0 * 0.45;
    }
    float ring = 1.0 - smoothstep(0.0, 0.006, abs(sqrt(r2) - 1.0));
    colour = mix(colour, vec3(0.7), 0.2 * ring);
    if (barThick > 0.0 && c.x > 1.0 - barThick && c.y > 1.0 - barThick) colour = vec3(0.3);
  }
  fragColor = vec4(colour, 1.0);
}
