// A glyph placed in device coordinates (y = -1 at the top).
layout(location = 0) in float code;
layout(location = 1) in vec3 placement;
layout(location = 2) in vec4 colour;
out float glyphCode;
out float glyphSize;
out vec4 glyphColour;
void main() {
  glyphCode = code;
  glyphSize = placement.z;
  glyphColour = colour;
  gl_Position = vec4(placement.xy, -0.1, 1.0);
}
