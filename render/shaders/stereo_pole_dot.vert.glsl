// A trace normal as a dot (and its antipode) in stereographic layout.
layout(location = 0) in vec3 normal;
layout(location = 1) in vec3 colour;
layout(location = 2) in float size;
uniform mat3 rotMx;
out vec3 dotColour;
out float dotSize;
void main() {
  dotColour = colour.bgr;
  dotSize = size;
  gl_Position = vec4(transpose(rotMx) * normal, 1.0);
}
