in vec2 offset;
flat in float ringRadius;
out vec4 fragColor;
void main() {
  float d = length(offset), r = ringRadius;
  float t = 1.0 + smoothstep(r - 0.003, r, d) - smoothstep(r - 0.006, r - 0.003, d);
  fragColor = vec4(0.0, 0.6, 0.0, 1.0 - t);
}
