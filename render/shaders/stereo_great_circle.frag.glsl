in float across;
flat in vec3 fragColour;
out vec4 fragColor;
void main() {
  float c = sin(3.14159265 * across);
  fragColor = vec4(across * c, fragColour.r * c, fragColour.g * c, c);
}
