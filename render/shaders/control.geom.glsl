// Point-to-rectangle quad at depth -0.1. quadCoord runs from QUAD_LOW at the corner to 1 at the
// opposite corner (v grows downwards on screen); ratio = height / width of the control.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
in vec2 controlSize[];
in vec2 deviceSize[];
out vec2 quadCoord;
flat out float ratio;
flat out vec2 boxSize;
void main() {
  const vec2 corners[4] = vec2[4](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));
  for (int i = 0; i < 4; ++i) {
    gl_Position = vec4(gl_in[0].gl_Position.xy + corners[i] * deviceSize[0], -0.1, 1.0);
    quadCoord = QUAD_LOW + corners[i] * (1.0 - QUAD_LOW);
    ratio = controlSize[0].y / controlSize[0].x;
    boxSize = controlSize[0];
    EmitVertex();
  }
  EndPrimitive();
}
