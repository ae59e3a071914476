// Help and About texts: their lines, places, and the Bazinga readout.
#include "gui/help_about.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/window_manager.h"

using namespace varnex;

// Checks the text that the About and Help panels show, line by line. AboutPanelLines() hands back
// a fixed list, while BuildHelpPanelText() fills a HelpPanelText of the caller, whose count says
// how many of its lines are in use; the flag given first picks the normal or the Bazinga face.
// Places and sizes are in units of 800 px, which is why the fit test divides the pixel limits by
// 800.
TEST(AboutPanel, FixedLinesInPlace) {
  const auto lines = AboutPanelLines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kAboutLineCount));
  struct Case {
    size_t index;
    const char* text;
    float y;
    float size;
  };
  const float y0 = 0.025f;
  const Case cases[] = {
      {0, "Varnex", y0 + 0.02f, 0.045f},
      {1, "Varnex", y0 + 0.09f, 0.06f},
      {2, "relese version 1.4", y0 + 0.165f, 0.01625f},
      {5, "Acknowledgments:", y0 + 0.304f, 0.0185714f},
      {7, "References:", y0 + 0.3872f, 0.0185714f},
      {15, "External libraries:", y0 + 0.642f, 0.0185714f},
      {16, "The OpenGL Extension Wrangler Library", y0 + 0.6576f, 0.01625f},
      {20, "All rights reserved.", y0 + 0.7356f, 0.01625f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(lines[c.index].text, c.text);
    EXPECT_NEAR(lines[c.index].y, c.y, 1e-6f);
    EXPECT_FLOAT_EQ(lines[c.index].size, c.size);
  }
  EXPECT_FLOAT_EQ(lines[2].color[0], 0.6f);
  EXPECT_FLOAT_EQ(lines[0].color[2], 0.7f);
}

TEST(AboutPanel, EveryLineFitsTheMinimumWidthAndTheLinesGoDown) {
  WindowManager wm;
  const float width = static_cast<float>(wm.Find(kAboutPanel)->minWidth) / 800.0f;
  const float height = static_cast<float>(AboutTextExtentPx()) / 800;
  float lastY = 0;
  for (const PanelTextLine& l : AboutPanelLines()) {
    SCOPED_TRACE(l.text);
    // An advance of half the text size per character.
    EXPECT_LT(l.x + static_cast<float>(std::strlen(l.text)) * 0.5f * l.size, width);
    // At size 0.01625, 125 characters take 125 * 0.5 * 0.01625 = 1.016, just under the panel width
    // of 860 / 800 = 1.075.
    EXPECT_LE(std::strlen(l.text), 125u);
    // Equal y passes, so lines may share a row, but none may go back up.
    EXPECT_GE(l.y, lastY);
    EXPECT_LT(l.y + l.size, height);
    lastY = l.y;
  }
}

TEST(AboutPanel, NamesTheLibrariesAndTheLicence) {
  std::string all;
  // The newline keeps a name from being matched across the end of one line and the start of the
  // next.
  for (const PanelTextLine& l : AboutPanelLines()) all += std::string(l.text) + "\n";
  for (const char* name : {"SDL2", "GLEW", "FreeType", "fontconfig", "libtiff", "stb", "libpng",
                           "nlohmann-json", "CLI11", "Mesa", "MIT License"})
    EXPECT_NE(all.find(name), std::string::npos) << name;
  EXPECT_EQ(all.find('@'), std::string::npos);   // no address
}

TEST(HelpPanel, NormalFaceIsTheNoticeAndTheDrawing) {
  HelpPanelText text;
  BuildHelpPanelText(false, {}, {}, 0, 0, text);
  ASSERT_EQ(text.count, kHelpLineCount);
  EXPECT_STREQ(text.lines[0].text, "Under construction !!!");
  EXPECT_FLOAT_EQ(text.lines[0].size, 0.045f);
  EXPECT_FLOAT_EQ(text.lines[0].color[2], 1);   // passed (0, 0, 1): shown red
  EXPECT_FLOAT_EQ(text.lines[0].color[0], 0);
  for (int i = 1; i < text.count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(std::strlen(text.lines[i].text), 51u);
    EXPECT_NEAR(text.lines[i].y, 0.025f + 0.1f + 0.026f * static_cast<float>(i - 1), 1e-6f);
    EXPECT_FLOAT_EQ(text.lines[i].size, 0.0225f);
  }
}

TEST(HelpPanel, BazingaFaceShowsThePcAndTheUntouchedReadouts) {
  HelpPanelText text;
  // 0.6 wide; y and z shown in pattern heights of a 400 x 300 working image.
  BuildHelpPanelText(true, {}, {0.6f, 0.375f, 0.45f}, 400, 300, text);
  ASSERT_EQ(text.count, kBazingaLineCount);
  const char* expected[] = {"Bazinga mode",   "-1",
                            "0.600 0.500 0.600", "Exec time 0.000",
                            "Amplitude 0.000", "Amp. max 0.000000",
                            "0.000 0.000 0.000", "nbr of matches 0",
                            "Deviation 0.000000000", "Amplitude 0.0000000"};
  const float ys[] = {0.025f, 0.052f, 0.097f, 0.142f, 0.187f, 0.232f, 0.277f, 0.322f, 0.367f, 0.412f};
  // Both tables are indexed up to this count, so a line added to the face needs an entry in each.
  for (int i = 0; i < kBazingaLineCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(text.lines[i].text, expected[i]);
    EXPECT_FLOAT_EQ(text.lines[i].y, ys[i]);
    EXPECT_FLOAT_EQ(text.lines[i].size, i == 0 ? 0.0225f : 0.045f);
  }
}
