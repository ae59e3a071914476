// The zoom image in the viridis map, with the trace's normal and its band-edge circle.
// Colours are written without the red/blue exchange.
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform vec3 minmaxRGB;
uniform vec2 polePos;
uniform vec3 circleXY_D;
out vec4 fragColor;

vec3 Viridis(float t) {
  const vec3 c0 = vec3(0.2777273272234177, 0.005407344544966578, 0.3340998053353061);
  const vec3 c1 = vec3(0.1050930431085774, 1.404613529898575, 1.384590162594685);
  const vec3 c2 = vec3(-0.3308618287255563, 0.214847559468213, 0.09509516302823659);
  const vec3 c3 = vec3(-4.634230498983486, -5.799100973351585, -19.33244095627987);
  const vec3 c4 = vec3(6.228269936347081, 14.17993336680509, 56.69055260068105);
  const vec3 c5 = vec3(4.776384997670288, -13.74514537774601, -65.35303263337234);
  const vec3 c6 = vec3(-5.435455855934631, 4.645852612178535, 26.3124352495832);
  return c0 + t * (c1 + t * (c2 + t * (c3 + t * (c4 + t * (c5 + t * c6)))));
}

void main() {
  vec2 q = 2.0 * fragTexCoord - 1.0;
  // A flat zoom (every plane missing the pattern) has no range: show it at the middle of the map.
  float span = minmaxRGB.y - minmaxRGB.x;
  float value = span > 0.0 ? (texture(tex, fragTexCoord).r - minmaxRGB.x) / span : 0.5;
  vec4 colour = vec4(Viridis(1.0 - value), 1.0);
  colour = mix(colour, vec4(0.0, 0.0, 1.0, 1.0), smoothstep(0.0175, 0.0125, length(q)));
  vec2 m = (circleXY_D.xy - polePos) / 0.1;
  float r = circleXY_D.z / 0.1;
  float dm = length(q - m);
  colour = mix(colour, vec4(0.0, 1.0, 0.0, 1.0), smoothstep(0.03, 0.02, dm));
  colour = mix(colour, vec4(0.0, 1.0, 0.0, 1.0),
               1.0 - (1.0 + smoothstep(r, r + 0.01, dm) - smoothstep(r - 0.01, r, dm)));
  fragColor = colour;
}
