// Opening a pattern in the engine: the image probe, the save of the current project, the reset,
// the working image and its texture numbers, then the project beside the image and its master
// pattern. The renderer refills its textures afterwards from Engine::workingImage and
// Engine::masterPatternStaging (see the *TexturePending flags); nothing here touches GL.
//
//   varnex::Engine engine;
//   varnex::PatternLoadResult r = varnex::LoadPatternFile(engine, "/data/scans", "grain7", "tif");
//   // r.loaded false: "grain7.tif is not valid image file" went to engine.dialogs, nothing changed.
#pragma once

#include <filesystem>
#include <string>

#include "document/project_file.h"
#include "document/engine.h"

namespace varnex {

struct PatternLoadOptions {
  // A damaged project is copied aside before the next save could overwrite it; read-only
  // inspection (varnex info) turns this off so that it writes nothing.
  bool keepDamagedProjectCopy = true;
};

struct PatternLoadResult {
  bool loaded = false;          // the image was decoded and is now the current pattern
  std::string imageProblem;     // why the image was refused, in a few words (empty when loaded)
  ProjectReadReport project;    // what the project reader found
};

// Folder (no trailing separator), base name and extension (no dot) of an image path.
PatternIdentity PatternIdentityFromPath(const std::filesystem::path& imagePath);

// Switches to the pattern folder/name.extension. An image that cannot be decoded shows
// "<name>.<extension> is not valid image file" and leaves the current pattern, its project and the
// model untouched. Otherwise: the current project is saved, the model reset, the new pattern
// loaded by initDrawing and the tables checked.
PatternLoadResult LoadPatternFile(Engine& engine, const std::string& folder, const std::string& name,
                                  const std::string& extension,
                                  const PatternLoadOptions& options = {});

// Reloads the current pattern (image, then project) when patternLoaded is true. An image that
// cannot be decoded here clears patternLoaded silently and the project is not read. True when
// the pattern was loaded.
bool initDrawing(Engine& engine, const PatternLoadOptions& options = {});

// Loads the master pattern engine.mpFile names into masterPatternStaging and sets
// masterPatternLoaded and showMasterPattern to the outcome. A relative path that does not exist
// as given is looked up beside the pattern image. A failure keeps the previous texels.
bool LoadMasterPatternFile(Engine& engine);

}  // namespace varnex
