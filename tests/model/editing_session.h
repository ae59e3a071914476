// A session for the editing tests: an engine whose messages go to scripted dialogs, seeded with
// four base traces from double clicks in the Funk transform panel.
#pragma once

#include <string>
#include <vector>

#include "document/editing.h"
#include "document/engine.h"
#include "model/pipeline.h"

namespace varnex {
namespace testediting {

using Texts = std::vector<std::string>;

// Four double clicks in the Funk transform panel, away from its centre (the pattern normal).
inline constexpr float kClicks[4][2] = {{0.8f, 0.5f}, {0.5f, 0.82f}, {0.22f, 0.35f}, {0.7f, 0.2f}};

struct Session {
  ScriptedDialogs dialogs;
  Engine e;
  Session() {
    e.dialogs = &dialogs;
    e.patternLoaded = 1;
  }
  void Seed() {
    for (const auto& c : kClicks) DoubleClickConstruction(e, kFunkPanelId, c[0], c[1], 0, nullptr);
    RebuildTraces(e.model, e);
  }
  Texts Log() const {
    Texts t;
    for (const auto& entry : dialogs.log) t.push_back(entry.text);
    return t;
  }
};


}  // namespace testediting
}  // namespace varnex
