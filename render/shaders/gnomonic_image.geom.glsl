// The unit square of pattern units, (0, 0) to (1, 1), at depth 0, with texture coordinates
// 0 to textureScale: the image keeps its proportions and the texels below a landscape image show
// the (black) rest of the square texture.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
uniform vec2 scalePatt;
uniform float textureScale;
out vec2 fragTexCoord;
void main() {
  const vec2 corners[4] = vec2[4](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));
  for (int i = 0; i < 4; ++i) {
    vec2 p = corners[i];
    gl_Position = vec4(vec2(p.x - 0.5, p.y - 0.5 / scalePatt.y) * scalePatt.x, 0.0, 1.0);
    fragTexCoord = p * textureScale;
    EmitVertex();
  }
  EndPrimitive();
}
