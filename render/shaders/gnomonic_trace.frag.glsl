in float edge;
flat in vec3 fragColour;
out vec4 fragColor;
void main() { fragColor = vec4(fragColour, sin(3.14159265 * edge)); }
