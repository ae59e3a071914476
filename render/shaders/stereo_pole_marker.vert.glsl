// One pole marker quad around the pole's stereographic point (or its antipode with sign -1).
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
uniform mat3 rotMx;
uniform float sign;
uniform vec3 pole3D;
out vec2 fragTexCoord;
void main() {
  vec3 w = transpose(rotMx) * (sign * pole3D);
  vec2 centre = w.z > -0.9 ? StereoFromSphere(w) : vec2(-10.0, -10.0);
  fragTexCoord = texCoord;
  gl_Position = vec4(centre + position.xy, -0.5, 1.0);
}
