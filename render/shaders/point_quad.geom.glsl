// Point-to-viewport quad: one point becomes a strip over the whole viewport; fragTexCoord runs
// from (0, 0) at device (-1, -1) (top-left of the target) to (1, 1).
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
out vec2 fragTexCoord;
void main() {
  const vec2 corners[4] = vec2[4](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));
  for (int i = 0; i < 4; ++i) {
    gl_Position = vec4(corners[i], QUAD_DEPTH, 1.0);
    fragTexCoord = corners[i] * 0.5 + 0.5;
    EmitVertex();
  }
  EndPrimitive();
}
