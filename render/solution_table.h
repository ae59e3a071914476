// The text of the "Lattice solutions" panel: one row per Bravais type, drawn over the panel's
// frame in the window target.
#pragma once

#include <cstddef>

#include "crystal/lattice_types.h"

namespace varnex {

class ShaderLibrary;
class TextRenderer;

// Row placement in GUI units below the top of the panel's content: row i starts at
// kSolutionTableTop + i / 14 x textScale, so that a double click at content height h (pixels)
// picks row int(h / 800 / textScale x 14), as the editing code does.
constexpr float kSolutionTableTop = 0.004f;
constexpr float kSolutionTableCharSize = 0.017f;

// The text of one row as glyph codes (128 alpha, 129 beta, 134 gamma, 133 phi, 131 delta), the
// pieces separated by one blank; empty when the solution is not found. Returns the length.
int SolutionRowGlyphs(const BravaisSolution& solution, int row, char* out, size_t capacity);

// Draws the table into the bound target; the viewport must be the panel (x, y, width,
// height + barHeight) as for its frame. `solutions` holds 14 records; `selectedRow` -1 for none.
// `note` (may be null) is drawn as one more line under the rows, or on the first row when no row is
// drawn. Returns the number of rows drawn.
int DrawSolutionTable(TextRenderer& text, const ShaderLibrary& shaders, int panelWidth,
                      int panelHeight, int barHeight, const BravaisSolution* solutions,
                      int selectedRow, float textScale, const char* note = nullptr);

}  // namespace varnex
