// The controls' GL side: one vertex (x, y, 1, w, h) per shape, the control programs' uniforms.
#include "render/controls_draw.h"

namespace varnex {

namespace {

// Replays a prepared draw list in painter's order: the boxes, the separator lines, the shapes that
// belong below the text, the texts, and last the shapes that cover text. DrawControls rebuilds
// list_ and uploads its vertices before DrawShapes reads either, so a shape's index in the list is
// also its vertex index in the buffer. Create must have run before, because the uploads only
// overwrite storage allocated there.
constexpr int kShapeFloats = 5;

Program ProgramOf(ControlShape shape) {
  switch (shape) {
    case ControlShape::PanelBox: return Program::PanelBox;
    case ControlShape::ButtonBox: return Program::ButtonBox;
    case ControlShape::ComboBox: return Program::ComboBox;
    case ControlShape::CheckRadio: return Program::CheckRadio;
    case ControlShape::Slider: return Program::Slider;
  }
  // Reached only by a value that matches no case above; it is then drawn as a button.
  return Program::ButtonBox;
}

}  // namespace

void ControlRenderer::Create() {
  GLuint ids[2];
  glGenVertexArrays(2, ids);
  shapeVao_ = VertexArray(ids[0]);
  lineVao_ = VertexArray(ids[1]);
  glGenBuffers(2, ids);
  shapeVbo_ = Buffer(ids[0]);
  lineVbo_ = Buffer(ids[1]);

  glBindVertexArray(shapeVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, shapeVbo_.id());
  // Allocates room for kMaxShapes vertices of 20 bytes without filling it. The later
  // glBufferSubData calls cannot enlarge this storage, so a list must stay within that count.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(float) * kShapeFloats * ControlDrawList::kMaxShapes),
               nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  // The pointer call records the buffer bound at this moment in the vertex array, so the binding
  // above has to come first. Attribute 0 takes bytes 0 to 11 of each vertex, attribute 1 bytes 12
  // to 19.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kShapeFloats * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kShapeFloats * sizeof(float),
                        reinterpret_cast<const void*>(3 * sizeof(float)));

  glBindVertexArray(lineVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, lineVbo_.id());
  // Four floats per separator: two end points of x and y, read as two vertices.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(float) * 4 * GuiControls::kSeparatorCount),
               nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Draws the half-open range from..to-1, one call per shape because the uniforms differ between
// shapes. An empty range returns before any GL state changes; otherwise the shape vertex array and
// the last program stay bound.
void ControlRenderer::DrawShapes(RenderContext& ctx, int from, int to) {
  if (from >= to) return;
  const ShaderLibrary& sl = ctx.shaders;
  glBindVertexArray(shapeVao_.id());
  for (int i = from; i < to; ++i) {
    const ShapeItem& s = list_.shapes[i];
    const Program p = ProgramOf(s.shape);
    glUseProgram(sl.Get(p));
    glUniform4f(sl.Uniform(p, Uniform::projection), list_.projection[0], list_.projection[1],
                list_.projection[2], list_.projection[3]);
    glUniform2f(sl.Uniform(p, Uniform::orgXY), s.orgX, s.orgY);
    // The panel frame is drawn in fixed colours; every other shape takes its colour.
    if (s.shape != ControlShape::PanelBox)
      glUniform3f(sl.Uniform(p, Uniform::buttonColor), s.color.r, s.color.g, s.color.b);
    switch (s.shape) {
      case ControlShape::ComboBox:
        glUniform1f(sl.Uniform(p, Uniform::cursPos), s.cursPos);
        glUniform1f(sl.Uniform(p, Uniform::buddy), s.buddy);
        break;
      case ControlShape::CheckRadio:
        glUniform1f(sl.Uniform(p, Uniform::radioButton), s.radio);
        break;
      case ControlShape::Slider:
        glUniform1f(sl.Uniform(p, Uniform::sliderPos), s.sliderPos);
        break;
      default:
        break;
    }
    // The shape's list index selects its vertex: shape 7 draws vertex 7 alone.
    glDrawArrays(GL_POINTS, i, 1);
  }
}

// Leaves blending on, the depth test off and no vertex array bound.
void ControlRenderer::DrawControls(RenderContext& ctx, GuiControls& controls, int canvasWidth,
                                   int canvasHeight) {
  BuildDrawList(controls, canvasWidth, canvasHeight, list_);
  const ShaderLibrary& sl = ctx.shaders;

  // All shapes of the frame in one upload; each is then drawn with its own uniforms.
  float vertices[kShapeFloats * ControlDrawList::kMaxShapes];
  for (int i = 0; i < list_.shapeCount; ++i) {
    const ShapeItem& s = list_.shapes[i];
    float* v = vertices + kShapeFloats * i;
    v[0] = s.x, v[1] = s.y, v[2] = 1.0f, v[3] = s.w, v[4] = s.h;
  }
  glBindBuffer(GL_ARRAY_BUFFER, shapeVbo_.id());
  // Only the used front part is sent: 3 shapes make 60 bytes.
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(sizeof(float) * kShapeFloats * size_t(list_.shapeCount)),
                  vertices);
  float points[4 * GuiControls::kSeparatorCount];
  for (int i = 0; i < list_.lineCount; ++i) {
    const LineItem& l = list_.lines[i];
    points[4 * i] = l.x0, points[4 * i + 1] = l.y0, points[4 * i + 2] = l.x1, points[4 * i + 3] = l.y1;
  }
  glBindBuffer(GL_ARRAY_BUFFER, lineVbo_.id());
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(sizeof(float) * 4 * size_t(list_.lineCount)), points);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  // Without depth testing, the order of the draws alone decides what covers what.
  glDisable(GL_DEPTH_TEST);
  // Boxes, the radio disc and the slider have transparent parts.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  DrawShapes(ctx, 0, list_.boxCount);

  if (list_.lineCount > 0) {
    glUseProgram(sl.Get(Program::ScreenLine));
    glUniform1f(sl.Uniform(Program::ScreenLine, Uniform::thickness), list_.lineThickness);
    glUniform2f(sl.Uniform(Program::ScreenLine, Uniform::windowSize), float(canvasWidth),
                float(canvasHeight));
    glUniform4f(sl.Uniform(Program::ScreenLine, Uniform::vertColor4), list_.lineColor.r,
                list_.lineColor.g, list_.lineColor.b, 1);
    glBindVertexArray(lineVao_.id());
    // Two vertices per line, so 3 separators draw 6.
    glDrawArrays(GL_LINES, 0, 2 * list_.lineCount);
  }

  DrawShapes(ctx, list_.boxCount, list_.shapesBeforeText);

  // Every text lies on top of the controls drawn so far. The projected queue starts empty each
  // frame: left over, it would fill up and keep showing the texts of the first frames.
  ctx.text.projectedCount = 0;
  glUseProgram(sl.Get(Program::TextProjected));
  glUniform4f(sl.Uniform(Program::TextProjected, Uniform::projection), list_.projection[0],
              list_.projection[1], list_.projection[2], list_.projection[3]);
  for (int i = 0; i < list_.textCount; ++i) {
    const TextItem& t = list_.texts[i];
    ctx.text.QueueText(t.text, t.x, t.y, t.size, {t.color.r, t.color.g, t.color.b, 1});
  }
  // Flushed before the last shapes, which would otherwise end up beneath the texts.
  ctx.text.FlushText();

  // Set again so that the remaining shapes blend correctly whatever state the text drawing left.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  DrawShapes(ctx, list_.shapesBeforeText, list_.shapeCount);
  glBindVertexArray(0);
}

}  // namespace varnex
