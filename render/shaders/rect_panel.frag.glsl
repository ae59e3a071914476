// A rectangular panel: title bar, content, grip and border.
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform float barThick;
uniform vec3 barColor;
uniform float ratio;
uniform float closeButton;
out vec4 fragColor;
void main() {
  vec2 c = ContentCoord(fragTexCoord, barThick);
  vec3 colour;
  if (c.y < 0.0) {
    colour = barColor.bgr;
    if (closeButton > 0.0) colour = mix(colour, vec3(1.0), CloseCross(c, barThick, ratio));
  } else {
    colour = texture(tex, c).rgb;
    if (c.x > 1.0 - barThick / ratio && c.y > 1.0 - barThick) colour = vec3(0.7);
    float border = barThick / 16.0;
    if (c.x < border / ratio || c.x > 1.0 - border / ratio || c.y > 1.0 - border) colour = vec3(0.3);
  }
  fragColor = vec4(colour, 1.0);
}
