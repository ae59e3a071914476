// Slider: a thin track and a knob centred at sliderPos.
in vec2 quadCoord;
uniform vec3 buttonColor;
uniform float sliderPos;
out vec4 fragColor;
void main() {
  float u = quadCoord.x, v = quadCoord.y;
  bool track = v > 0.45 && v < 0.55 && u > 0.1 && u < 0.9;
  bool knob = u > sliderPos - 0.04 && u < sliderPos + 0.04;
  fragColor = (track || knob) ? vec4(buttonColor.bgr, 1.0) : vec4(0.0);
}
