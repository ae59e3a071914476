in float across;
uniform vec4 color;
out vec4 fragColor;
void main() { fragColor = vec4(color.rgb, color.a * sin(3.14159265 * across)); }
