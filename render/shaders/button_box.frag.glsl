// Push button: a box with curved corners and a soft rim.
in vec2 quadCoord;
flat in float ratio;
uniform vec3 buttonColor;
out vec4 fragColor;
void main() {
  float k = ratio;
  vec2 q = vec2(quadCoord.x, quadCoord.y * k);
  float d = SdRoundBox(q, vec2(0.82, k - 0.18), 0.05);
  fragColor = vec4(buttonColor.bgr, 1.0 - smoothstep(0.0, 0.1, d));
}
