// Full-view strip of four vertices from gl_VertexID, no vertex data: fragTexCoord (0, 0) at
// device (-1, -1) (the top-left of the target) to (1, 1).
out vec2 fragTexCoord;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  fragTexCoord = corner;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
