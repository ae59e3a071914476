// Plot lines in device coordinates of the bound target.
layout(location = 0) in vec2 point;
void main() { gl_Position = vec4(point, -0.15, 1.0); }
