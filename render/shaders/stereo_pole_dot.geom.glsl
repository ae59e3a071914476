layout(points) in;
layout(triangle_strip, max_vertices = 8) out;
in vec3 dotColour[];
in float dotSize[];
out vec2 fragTexCoord;
flat out vec3 fragColour;
void main() {
  const vec2 corners[4] = vec2[4](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));
  for (int end = 0; end < 2; ++end) {
    vec3 w = end == 0 ? gl_in[0].gl_Position.xyz : -gl_in[0].gl_Position.xyz;
    if (w.z <= -0.999) continue;
    vec2 c = StereoFromSphere(w);
    for (int i = 0; i < 4; ++i) {
      gl_Position = vec4(c + (corners[i] * 2.0 - 1.0) * 0.01 * dotSize[0], -0.15, 1.0);
      fragTexCoord = corners[i];
      fragColour = dotColour[0];
      EmitVertex();
    }
    EndPrimitive();
  }
}
