// Numeric field: background, caret, and the spin arrows of a buddy control.
in vec2 quadCoord;
flat in float ratio;
uniform vec3 buttonColor;
uniform float cursPos;
uniform float buddy;
out vec4 fragColor;

float Triangle(vec2 q, float rho) {
  float a = atan(q.x, q.y) + rho;
  float r = 2.0 * 3.141592 / 3.0;
  return cos(floor(0.5 + a / r) * r - a) * length(q) * 8.0;
}

void main() {
  float u = quadCoord.x, v = quadCoord.y, k = ratio;
  vec3 colour = buttonColor.bgr;
  if (u > cursPos && u < cursPos + 0.04 && v > 0.15 && v < 0.85) colour = vec3(1.0, 0.0, 1.0);
  if (buddy > 0.0) {
    float s = 1.0 - k / 2.0;
    if (u > s - 0.02 && u < s) colour = vec3(0.0);
    if (u > s - 0.01 && v > 0.44 && v < 0.51) colour = vec3(0.0);
    vec2 q = vec2(u / k - (1.0 / k - 0.25), v - 0.25);
    colour = min(colour, vec3(smoothstep(0.6, 0.8, Triangle(q, 0.0))));
    q.y -= 0.5;
    colour = min(colour, vec3(smoothstep(0.6, 0.8, Triangle(q, 3.141592))));
  }
  fragColor = vec4(colour, 1.0);
}
