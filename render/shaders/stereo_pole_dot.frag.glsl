in vec2 fragTexCoord;
flat in vec3 fragColour;
out vec4 fragColor;
void main() {
  float d = distance(fragTexCoord, vec2(0.5));
  vec4 colour = mix(vec4(0.0), vec4(fragColour, 1.0), smoothstep(0.26, 0.24, d));
  colour = mix(colour, vec4(0.1, 0.1, 0.1, 1.0),
               1.0 - (1.0 + smoothstep(0.25, 0.31, d) - smoothstep(0.19, 0.25, d)));
  fragColor = colour;
}
