// Each record becomes a line over the full width of the 1024 x 1024 target at its row; t runs
// from 0 at the left to 1 at the right.
layout(points) in;
layout(line_strip, max_vertices = 2) out;
in vec4 rowRecord[];
flat out vec4 fragRecord;
out float t;
void main() {
  float y = -1.0 + 0.0002 + rowRecord[0].w * 2.0 / 1024.0 + 0.001;
  gl_Position = vec4(-1.0 + 0.0002, y, 0.0, 1.0); t = 0.0; fragRecord = rowRecord[0]; EmitVertex();
  gl_Position = vec4(1.0 + 0.0002, y, 0.0, 1.0); t = 1.0; fragRecord = rowRecord[0]; EmitVertex();
  EndPrimitive();
}
