// Grey pattern texels modulated by the pattern brightness (a grey, so no channel exchange).
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform float pattBrightness;
out vec4 fragColor;
void main() { fragColor = vec4(texture(tex, fragTexCoord).rgb * pattBrightness, 1.0); }
