// A square from (x, y) to (x + size, y + size); u stops at 0.99 so the next cell never bleeds in.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
in float glyphCode[];
in float glyphSize[];
in vec4 glyphColour[];
out vec2 cellCoord;
flat out float fragCode;
flat out vec4 fragColour;
void main() {
  if (glyphSize[0] == 0.0) return;
  const vec2 corners[4] = vec2[4](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));
  for (int i = 0; i < 4; ++i) {
    gl_Position = vec4(gl_in[0].gl_Position.xy + corners[i] * glyphSize[0], -0.1, 1.0);
    cellCoord = vec2(corners[i].x * 0.99, corners[i].y);
    fragCode = glyphCode[0];
    fragColour = glyphColour[0];
    EmitVertex();
  }
  EndPrimitive();
}
