// White (type 0) or red (type 2) disc with a black rim; a yellow ring around the focused pole.
// The colours are constants written without the red/blue exchange.
in vec2 fragTexCoord;
flat in float fragType;
flat in float fragFocus;
uniform vec3 poleColor3;
out vec4 fragColor;
void main() {
  float d = distance(fragTexCoord, vec2(0.5));
  vec3 centre = fragType > 1.0 ? vec3(0.0, 0.0, 1.0) : vec3(1.0);
  vec4 colour = vec4(0.0);
  colour = mix(colour, vec4(centre, 1.0), smoothstep(0.101, 0.099, d));
  colour = mix(colour, vec4(0.0, 0.0, 0.0, 1.0),
               1.0 - (1.0 + smoothstep(0.1, 0.13, d) - smoothstep(0.07, 0.1, d)));
  if (fragFocus > 0.5)
    colour = mix(colour, vec4(0.0, 1.0, 1.0, 1.0),
                 1.0 - (1.0 + smoothstep(0.25, 0.32, d) - smoothstep(0.18, 0.25, d)));
  fragColor = colour;
}
