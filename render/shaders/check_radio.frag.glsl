// Check box (rounded square with a check mark) or radio button (disc with a dark dot). A blue
// component of buttonColor strictly between 0.48 and 0.88 means "checked".
in vec2 quadCoord;
uniform vec3 buttonColor;
uniform float radioButton;
out vec4 fragColor;
void main() {
  vec2 q = quadCoord - 0.5;
  float d = length(q);
  bool checked = buttonColor.b > 0.48 && buttonColor.b < 0.88;
  vec3 colour = buttonColor.bgr;
  if (radioButton > 0.0) {
    if (checked) colour *= 0.4 + 0.6 * smoothstep(0.27, 0.33, d);
    fragColor = vec4(colour, smoothstep(0.5, 0.44, d));
    return;
  }
  vec2 p = vec2(2.0 * q.x, -2.0 * q.y);
  float e = SdRoundBox(p, vec2(0.75, 0.75), 0.16);
  colour *= 1.0 - smoothstep(0.0, 0.1, e);
  if (checked) {
    colour *= smoothstep(0.0, 0.1, SdSegment(p, vec2(-0.1, -0.6), vec2(-0.6, -0.1), 0.18));
    colour *= smoothstep(0.0, 0.1, SdSegment(p, vec2(-0.1, -0.6), vec2(0.6, 0.6), 0.18));
  }
  fragColor = vec4(colour, 1.0);
}
