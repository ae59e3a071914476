// Diffuse light from the viewer's upper left; the colour is written unexchanged.
in vec3 fragNormal;
uniform vec4 color;
out vec4 fragColor;
void main() {
  vec3 light = normalize(vec3(-0.4, -0.5, -0.75));
  float diffuse = max(dot(normalize(fragNormal), light), 0.0);
  fragColor = vec4(color.rgb * (0.3 + 0.7 * diffuse), color.a);
}
