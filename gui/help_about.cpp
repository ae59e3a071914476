// Texts of the "Help" and "About" panels.
#include "gui/help_about.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "gui/key_reference.h"

namespace varnex {

namespace {

// Produces the text of three panels as lines that carry their own position, size and colour. The
// About and key reference lines are built once, on first use, and handed out as spans over static
// tables; the height functions measure those same lines, so they follow changes of the text. The
// help panel shows current readings, so its lines are written afresh into the caller's buffer on
// each call. Positions and sizes are fractions that become pixels when multiplied by 800.
constexpr float kY0 = kPanelTextTop;
// Taken with the colours they are said to show, the triples run blue, green, red; the help text's
// (0, 0, 1) for red follows the same order.
constexpr float kPale[3] = {0.9f, 0.9f, 0.7f};   // shown pale cyan
constexpr float kDull[3] = {0.6f, 0.6f, 0.4f};   // shown dull cyan
constexpr float kNote = 0.0185714f;
constexpr float kSmall = 0.01625f;
// Rows of small print lie 12.48 pixels apart, slightly less than the 13 pixels of kSmall.
constexpr float kSmallStep = 0.0156f;

struct AboutDef {
  const char* text;
  float x, y, size;
  const float* color;
};

// Each y is fixed by hand, so a row put in between means moving the rows below it. The closing
// line is not here; AboutTable appends it.
const AboutDef kAbout[] = {
    // text                                                             x      y                       size
    {"Varnex",                                                          0.01f, kY0 + 0.02f,            0.045f,  kPale},
    {"Varnex",                                                          0.45f, kY0 + 0.09f,            0.06f,   kPale},
    {"relese version 1.4",                                              0.45f, kY0 + 0.165f,           kSmall,  kDull},
    {"The Varnex developers",                                           0.41f, kY0 + 0.2f,             0.0325f, kPale},
    {"Free software under the MIT License",                             0.41f, kY0 + 0.252f,           0.026f,  kPale},
    {"Acknowledgments:",                                                0.01f, kY0 + 0.304f,           kNote,   kPale},
    {"Thanks to everyone who measured patterns with Varnex and reported what they found.",
                                                                        0.04f, kY0 + 0.33f,            kNote,   kPale},
    {"References:",                                                     0.01f, kY0 + 0.3872f,          kNote,   kPale},
    {"Band geometry: gnomonic and stereographic projections of the Kikuchi bands.",
                                                                        0.01f, kY0 + 0.4132f,          kNote,   kPale},
    {"Plane spacings: Bragg's law with the relativistic electron wavelength.",
                                                                        0.01f, kY0 + 0.4392f,          kNote,   kPale},
    {"Varnex is released under the MIT License. Use, copying, modification and distribution are permitted under its terms.",
                                                                        0.01f, kY0 + 0.4912f,          kSmall,  kPale},
    {"THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE",
                                                                        0.01f, kY0 + 0.4912f + 1 * kSmallStep, kSmall, kPale},
    {"WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR",
                                                                        0.01f, kY0 + 0.4912f + 2 * kSmallStep, kSmall, kPale},
    {"COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE,",
                                                                        0.01f, kY0 + 0.4912f + 3 * kSmallStep, kSmall, kPale},
    {"ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.",
                                                                        0.01f, kY0 + 0.4912f + 4 * kSmallStep, kSmall, kPale},
    {"External libraries:",                                             0.01f, kY0 + 0.642f,           kNote,   kPale},
    {"The OpenGL Extension Wrangler Library",                           0.01f, kY0 + 0.6576f,          kSmall,  kPale},
    {"GLEW: Modified BSD License and MIT License. SDL2: zlib License. OpenGL through Mesa: MIT License.",
                                                                        0.01f, kY0 + 0.6732f,          kSmall,  kPale},
    {"FreeType: FreeType License (BSD style). fontconfig: MIT style License. libpng: PNG Reference Library License.",
                                                                        0.01f, kY0 + 0.6732f + 1 * kSmallStep, kSmall, kPale},
    {"libtiff: libtiff License (BSD style). stb: MIT or public domain. nlohmann-json: MIT License. CLI11: BSD 3-Clause License.",
                                                                        0.01f, kY0 + 0.6732f + 2 * kSmallStep, kSmall, kPale},
};

const char* const kHelpArt[] = {
    "  .     .     .     .     .     .     .     .",
    "            +-----------------------+",
    "           /|                      /|",
    "          / |                     / |",
    "         /  |                    /  |",
    "        /   |                   /   |",
    "       /    |                  /    |",
    "      /     |                 /     |",
    "     +-----------------------+      |",
    "     |      |                |      |",
    "     |      |     (h k l)    |      |",
    "     |      |                |      |",
    "     |      +----------------|------+",
    "     |     /                 |     /",
    "     |    /                  |    /",
    "     |   /      [u v w]      |   /",
    "     |  /                    |  /",
    "     | /                     | /",
    "     |/                      |/",
    "     +-----------------------+",
    "  .     .     .     .     .     .     .     .",
    "   a : b : c     alpha  beta  gamma",
    "  ===========================================",
    "     measure the bands, find the lattice",
    "  .     .     .     .     .     .     .     .",
};
// BuildHelpPanelText loops to kHelpArtLines, so a drawing with fewer rows would be read past its
// end.
static_assert(std::size(kHelpArt) == kHelpArtLines);

// Copies text and colour into the line, so callers may pass a temporary buffer. Text longer than
// the line's array is cut, and going through "%s" keeps percent signs in the text literal.
void SetLine(PanelTextLine& l, const char* text, float x, float y, float size, const float* c) {
  std::snprintf(l.text, sizeof l.text, "%s", text);
  l.x = x;
  l.y = y;
  l.size = size;
  for (int i = 0; i < 3; ++i) l.color[i] = c[i];
}

struct AboutTable {
  PanelTextLine lines[std::size(kAbout) + 1];
  AboutTable() {
    size_t i = 0;
    for (const AboutDef& d : kAbout) SetLine(lines[i++], d.text, d.x, d.y, d.size, d.color);
    // Here i equals the size of kAbout, the one extra slot reserved above.
    SetLine(lines[i], "All rights reserved.", 0.01f, kY0 + 0.7356f, kSmall, kPale);
  }
};

}  // namespace

static_assert(std::size(kAbout) + 1 == kAboutLineCount);

std::span<const PanelTextLine> AboutPanelLines() {
  // Built on the first call and kept for the rest of the program, so the returned span does not
  // dangle.
  static const AboutTable table;
  return table.lines;
}

int32_t AboutTextExtentPx() {
  float bottom = 0;
  // Takes the lowest edge of any line rather than trusting the table's order. At present the
  // closing line decides: its edge is kY0 + 0.7356 + 0.01625.
  for (const PanelTextLine& l : AboutPanelLines()) bottom = l.y + l.size > bottom ? l.y + l.size : bottom;
  return static_cast<int32_t>(bottom * 800.0f) + 12;   // a small margin below the last line
}

namespace {

constexpr float kReferenceSize = 0.016f;   // 6.4-pixel advance
constexpr float kReferenceStep = 0.021f;
constexpr float kReferenceTop = kY0 + 0.012f;
// A character advances by half the text size, and 0.02 is added as a gap: a width of 50 characters
// would give 0.02 + 50 * 0.008 = 0.42.
constexpr float kReferenceColumn = 0.02f + kKeyReferenceWidth * 0.5f * kReferenceSize;

struct ReferenceTable {
  std::vector<PanelTextLine> lines;
  float bottom = 0;
  ReferenceTable() {
    constexpr float kWhite[3] = {1, 1, 1};
    const std::span<const std::string_view> text = KeyReferenceLines();
    const int split = KeyReferenceSecondColumn();
    lines.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const bool second = static_cast<int>(i) >= split;
      const int row = static_cast<int>(i) - (second ? split : 0);
      // A string_view need not end in a zero, which SetLine's "%s" needs, hence the copy.
      const std::string line(text[i]);
      // A line that starts without a space is a heading; indented and empty lines are not.
      const bool heading = !line.empty() && line[0] != ' ';
      const float y = kReferenceTop + kReferenceStep * static_cast<float>(row);
      SetLine(lines[i], line.c_str(), 0.01f + (second ? kReferenceColumn : 0.0f), y,
              kReferenceSize, heading ? kPale : kWhite);
      // The columns may differ in length, so the lower of the two ends counts.
      bottom = std::max(bottom, y + kReferenceSize);
    }
  }
};

const ReferenceTable& Reference() {
  static const ReferenceTable table;
  return table;
}

}  // namespace

std::span<const PanelTextLine> KeyReferencePanelLines() { return Reference().lines; }

int32_t KeyReferenceWidthPx() {
  // Depends only on the constant column width, not on the lines: two columns of 0.42 would give
  // 0.86 * 800, about 688 pixels.
  return static_cast<int32_t>((0.02f + 2 * kReferenceColumn) * 800.0f);
}

int32_t KeyReferenceHeightPx() {
  // A bottom edge at 0.8 gives 640 + 12 - 20 = 632 pixels. AboutTextExtentPx does not take off the
  // title bar.
  return static_cast<int32_t>(Reference().bottom * 800.0f) + 12 - 20;   // less the title bar
}

void BuildHelpPanelText(bool bazingaMode, const BazingaReadout& r, const Vector3d& pc,
                        int32_t imageWidth, int32_t imageHeight, HelpPanelText& out) {
  // Starting from zero lets the same buffer be filled again on each call; count tells how many
  // lines are valid.
  out.count = 0;
  if (!bazingaMode) {
    constexpr float kRed[3] = {0, 0, 1};   // passed (0, 0, 1), shown red
    SetLine(out.lines[out.count++], "Under construction !!!", 0.01f, kY0, 0.045f, kRed);
    for (int i = 0; i < kHelpArtLines; ++i)
      SetLine(out.lines[out.count++], kHelpArt[i], 0.01f, kY0 + 0.1f + 0.026f * static_cast<float>(i),
              0.0225f, kRed);
    return;
  }
  constexpr float kWhite[3] = {1, 1, 1};
  SetLine(out.lines[out.count++], "Bazinga mode", 0.01f, kY0, 0.0225f, kWhite);
  // Each number is formatted into at most 30 characters.
  char buf[31];
  // Copies buf into the next line at once, so buf is free for the next reading. The rows are 0.045
  // apart, equal to the text size, and their y values do not include kY0.
  auto add = [&](float y) { SetLine(out.lines[out.count++], buf, 0.01f, y, 0.045f, kWhite); };
  // Width over height scales the second and third PC values: for 640 x 480 it is 1.333, so 0.6
  // shows as 0.800. Without an image height it is 0 and both show as zero.
  const float wh = imageHeight > 0 ? static_cast<float>(imageWidth) / static_cast<float>(imageHeight) : 0.0f;
  std::snprintf(buf, sizeof buf, "%d", r.counter);
  add(0.052f);
  std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f", pc.x, pc.y * wh, pc.z * wh);
  add(0.097f);
  // The time arrives in milliseconds and is shown in seconds: 1500 reads "1.500".
  std::snprintf(buf, sizeof buf, "Exec time %.3f", r.execTimeMs / 1000.0f);
  add(0.142f);
  std::snprintf(buf, sizeof buf, "Amplitude %.3f", r.amplitude);
  add(0.187f);
  std::snprintf(buf, sizeof buf, "Amp. max %.6f", r.amplitudeMax);
  add(0.232f);
  // The three numbers share the 30 characters of buf with two spaces; anything longer loses its
  // last digits.
  std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f", r.vector.x, r.vector.y, r.vector.z);
  add(0.277f);
  std::snprintf(buf, sizeof buf, "nbr of matches %d", r.matches);
  add(0.322f);
  std::snprintf(buf, sizeof buf, "Deviation %.9f", r.deviation);
  add(0.367f);
  std::snprintf(buf, sizeof buf, "Amplitude %.7f", r.amplitude2);
  add(0.412f);
}

}  // namespace varnex
