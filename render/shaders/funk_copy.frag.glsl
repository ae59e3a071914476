// The stored transform (red channel of a float target) as grey in the view image.
in vec2 fragTexCoord;
uniform sampler2D tex;
out vec4 fragColor;
void main() {
  float v = texture(tex, fragTexCoord).r;
  fragColor = vec4(v, v, v, 1.0);
}
