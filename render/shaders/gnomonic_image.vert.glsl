// The pattern quad of the gnomonic view: one point that the geometry stage expands.
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
