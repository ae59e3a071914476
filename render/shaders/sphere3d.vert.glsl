// A small lit sphere of the reciprocal lattice at `translation` (1/Å), turned by the orientation.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform float scale;
uniform float sphereScale;
uniform mat3 rotMx;
uniform vec3 translation;
out vec3 fragNormal;
void main() {
  vec3 p = rotMx * (translation * scale) + position * sphereScale;
  fragNormal = normal;
  gl_Position = vec4(p.xy, 0.1 * p.z, 1.0);
}
