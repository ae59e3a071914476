// Background of a control group: translucent black, rounded corners, a light grey inner rim.
in vec2 quadCoord;
flat in vec2 boxSize;
out vec4 fragColor;
void main() {
  vec2 q = quadCoord * boxSize;
  float d = SdRoundBox(q, boxSize - 0.04, 0.04);
  float c = 1.0 - smoothstep(-0.008, 0.0, d);
  float g = c * smoothstep(-0.016, -0.008, d) * 0.6;
  fragColor = vec4(g, g, g, 0.85 * c);
}
