// A control's rectangle: its top-left corner plus the group origin, and its size, mapped with
// `projection` (x0, w, y0, h).
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 size;
uniform vec4 projection;
uniform vec2 orgXY;
out vec2 controlSize;
out vec2 deviceSize;
void main() {
  vec2 p = position.xy + orgXY;
  controlSize = size;
  deviceSize = vec2(size.x * 2.0 / projection.y, size.y * 2.0 / projection.w);
  gl_Position = vec4(p.x * 2.0 / projection.y - 1.0 - projection.x,
                     p.y * 2.0 / projection.w - 1.0 - projection.z, -0.1, 1.0);
}
