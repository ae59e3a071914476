// Pole disc with a black rim, an optional focus ring and the symbol of a declared symmetry axis.
in vec2 fragTexCoord;
uniform vec4 poleColor4;
uniform vec4 focusCircleColor;
uniform int symmetryType;
out vec4 fragColor;

const vec3 kHex = vec3(-0.866025404, 0.5, 0.577350269);

float SdHexagon(vec2 p, float r) {
  p = abs(p);
  p -= 2.0 * min(dot(kHex.xy, p), 0.0) * kHex.xy;
  p -= vec2(clamp(p.x, -kHex.z * r, kHex.z * r), r);
  return length(p) * sign(p.y);
}

float SdTriangle(vec2 p) {
  const float k = sqrt(3.0);
  p.x = abs(p.x) - 1.0;
  p.y = p.y + 1.0 / k;
  if (p.x + k * p.y > 0.0) p = vec2(p.x - k * p.y, -k * p.x - p.y) / 2.0;
  p.x -= clamp(p.x, -2.0, 0.0);
  return -length(p) * sign(p.y);
}

float SdBox(vec2 p, vec2 b) {
  vec2 q = abs(p) - b;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0);
}

float SdEye(vec2 p, float r, float d) {
  p = abs(p);
  float b = sqrt(r * r - d * d);
  return ((p.y - b) * d > p.x * b) ? length(p - vec2(0.0, b)) : length(p - vec2(-d, 0.0)) - r;
}

void main() {
  vec2 q = fragTexCoord - vec2(0.5);
  float d = length(q);
  vec4 colour = vec4(0.0);
  if (symmetryType != 0) {
    float s = 1.0;
    if (symmetryType == 6) s = SdHexagon(q, 0.15);
    else if (symmetryType == 3) s = SdTriangle(4.0 * q);
    else if (symmetryType == 4) s = SdBox(q, vec2(0.15, 0.15));
    else if (symmetryType == 2) s = SdEye(q, 0.35, 0.25);
    float t = smoothstep(0.07, 0.03, s);
    colour = vec4(0.9 * t, 0.9 * t, 0.9 * t, t);
  }
  colour = mix(colour, vec4(poleColor4.rgb, 1.0), smoothstep(0.101, 0.099, d));
  colour = mix(colour, vec4(0.0, 0.0, 0.0, 1.0),
               1.0 - (1.0 + smoothstep(0.1, 0.13, d) - smoothstep(0.07, 0.1, d)));
  if (poleColor4.a == 1.0)
    colour = mix(colour, focusCircleColor,
                 1.0 - (1.0 + smoothstep(0.25, 0.32, d) - smoothstep(0.18, 0.25, d)));
  fragColor = colour;
}
