// The "Lattice solutions" table: crystal system and symbol, cell, angles, volume, axial ratios
// and the deviations from the ideal metric of each found solution.
#include "render/solution_table.h"

#include <GL/glew.h>

#include <cstring>
#include <string_view>

#include "crystal/lattice_calculator.h"
#include "render/shader_library.h"
#include "render/text.h"

namespace varnex {

// Turns the lattice solutions into lines of glyph codes and draws them as text over the panel, one
// line per found solution. DrawSolutionTable formats each record through SolutionRowGlyphs, passes
// over those that come back empty, queues the rest and draws them with one flush. A skipped record
// leaves its gap, so a row's place depends on its index alone, as the picking rule in the header
// needs.
int SolutionRowGlyphs(const BravaisSolution& solution, int row, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  SolutionRowPiece pieces[kMaxRowPieces];
  const int n = SolutionRowPieces(solution, row, pieces);
  size_t len = 0;
  auto put = [&](char c) {
    // Keeps one byte for the terminator: text that is too long is cut, not written past the
    // buffer.
    if (len + 1 < capacity) out[len++] = c;
  };
  for (int i = 0; i < n; ++i) {
    if (i) put(' ');
    if (pieces[i].glyph) put(static_cast<char>(static_cast<unsigned char>(pieces[i].glyph)));
    for (const char* c = pieces[i].text; *c; ++c) put(*c);
  }
  out[len] = 0;
  return static_cast<int>(len);
}

int DrawSolutionTable(TextRenderer& text, const ShaderLibrary& shaders, int panelWidth,
                      int panelHeight, int barHeight, const BravaisSolution* solutions,
                      int selectedRow, float textScale, const char* note) {
  if (!solutions || panelWidth <= 0 || panelHeight <= 0) return 0;
  const float scale = textScale > 0 ? textScale : 1;
  const GLuint program = shaders.Get(Program::TextProjected);
  glUseProgram(program);
  // One unit is 800 pixels, so a panel 400 pixels wide spans 0 to 0.5 and text keeps its pixel
  // size when the panel is resized.
  glUniform4f(shaders.Uniform(Program::TextProjected, Uniform::projection), 0, float(panelWidth) / 800,
              0, float(panelHeight + barHeight) / 800);
  const Colour grey{0.7f, 0.7f, 0.7f, 1};
  const Colour chosen{0.5f, 0.5f, 1.0f, 1};
  // The viewport includes the bar, so the rows start below it.
  const float top = float(barHeight) / 800 + kSolutionTableTop;
  int drawn = 0;
  char line[kMaxRowPieces * 34];
  text.projectedCount = 0;
  for (int row = 0; row < kBravaisTypes; ++row) {
    const int len = SolutionRowGlyphs(solutions[row], row, line, sizeof line);
    if (len == 0) continue;
    text.QueueText(std::string_view(line, size_t(len)), 0.006f, top + float(row) / 14 * scale,
                   kSolutionTableCharSize * scale, row == selectedRow ? chosen : grey);
    ++drawn;
  }
  if (note && *note) {
    const Colour noteColour{0.9f, 0.9f, 0.9f, 1};
    // Under the rows; alone at the top when there is no row to read.
    const float noteRow = drawn > 0 ? float(kBravaisTypes) : 0.0f;
    text.QueueText(note, 0.006f, top + noteRow / 14 * scale,
                   kSolutionTableCharSize * scale, noteColour);
  }
  text.FlushText();
  // Leaves no projected text behind for the next user of the shared renderer.
  text.projectedCount = 0;
  return drawn;
}

}  // namespace varnex
