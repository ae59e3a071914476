// A glyph in the caller's frame, mapped with `projection` (x0, w, y0, h).
layout(location = 0) in float code;
layout(location = 1) in vec3 placement;
layout(location = 2) in vec4 colour;
uniform vec4 projection;
out float glyphCode;
out vec2 glyphSize;
out vec4 glyphColour;
void main() {
  glyphCode = code;
  glyphColour = colour;
  glyphSize = vec2(placement.z * 2.0 / projection.y, placement.z * 2.0 / projection.w);
  gl_Position = vec4(placement.x * 2.0 / projection.y - 1.0 - projection.x,
                     placement.y * 2.0 / projection.w - 1.0 - projection.z, 0.0, 1.0);
}
