// Band-offset marks: segment ends on the sphere, turned to the view frame.
layout(location = 0) in vec3 direction;
layout(location = 1) in vec3 colour;
layout(location = 2) in float width;
uniform mat3 rotMx;
out vec3 segColour;
void main() {
  segColour = colour;
  gl_Position = vec4(transpose(rotMx) * direction, 1.0);
}
