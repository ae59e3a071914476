// Where a band's two edges fall in the Funk transform: a ring around the trace normal.
layout(location = 0) in vec3 normal;
layout(location = 1) in vec3 colour;
layout(location = 2) in float radius;
uniform mat3 rotMx;
out float ringTheta;
void main() {
  ringTheta = radius;
  gl_Position = vec4(transpose(rotMx) * normal, 1.0);
}
