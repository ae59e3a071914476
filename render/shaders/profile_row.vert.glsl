// A row record: plane normal and row number.
layout(location = 0) in vec4 record;
out vec4 rowRecord;
void main() {
  rowRecord = record;
  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
