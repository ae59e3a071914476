// The key and mouse reference is one text: `varnex --help-keys` prints it line for line, and
// docs/USAGE.md holds it between its two markers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/key_reference.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> Reference() {
  std::vector<std::string> out;
  for (std::string_view l : varnex::KeyReferenceLines()) out.emplace_back(l);
  return out;
}

TEST(HelpKeys, TheCommandLinePrintsTheReference) {
  const testsupport::CommandResult r =
      testsupport::RunCommand("'" + testsupport::VarnexBinary().string() + "' --help-keys");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(r.out), Reference());
  // The reference names the modifiers of the picks, the other way round in the Funk panel.
  EXPECT_NE(r.out.find("Shift+click       select a trace"), std::string::npos);
  EXPECT_NE(r.out.find("Ctrl+click: trace; Shift+click: pole"), std::string::npos);
  const testsupport::CommandResult help =
      testsupport::RunCommand("'" + testsupport::VarnexBinary().string() + "' --help");
  EXPECT_NE(help.out.find("--help-keys"), std::string::npos);
}

TEST(HelpKeys, UsageDocumentHoldsTheSameText) {
  std::ifstream in(testsupport::SourceDir() / "docs" / "USAGE.md");
  ASSERT_TRUE(in) << "docs/USAGE.md";
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> doc = Lines(text.str());
  std::vector<std::string> block;
  bool inside = false;
  for (const std::string& l : doc) {
    if (l == "<!-- key reference: the text of `varnex --help-keys` -->") {
      inside = true;
    } else if (l == "<!-- end of key reference -->") {
      inside = false;
    } else if (inside && l.rfind("```", 0) != 0) {
      block.push_back(l);
    }
  }
  EXPECT_EQ(block, Reference());
}

}  // namespace
