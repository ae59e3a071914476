// Full-view quad at depth z_pos; the fragment stage works from the pixel position.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
uniform float z_pos;
out vec2 fragTexCoord;
void main() {
  fragTexCoord = texCoord;
  gl_Position = vec4(position.xy, z_pos, 1.0);
}
