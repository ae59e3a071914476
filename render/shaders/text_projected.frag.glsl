// The cell is read one sixteenth of a cell higher than its grid place; colour unexchanged.
in vec2 cellCoord;
flat in float fragCode;
flat in vec4 fragColour;
uniform sampler2D tex;
out vec4 fragColor;
void main() {
  float col = mod(fragCode, 16.0);
  float row = (fragCode - col) / 16.0;
  float a = texture(tex, vec2((cellCoord.x + col) / 16.0, (cellCoord.y + row - 1.0 / 16.0) / 16.0)).r;
  fragColor = vec4(fragColour.rgb, a);
}
