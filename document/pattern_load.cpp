// LoadPatternFile and initDrawing: the engine half of opening a pattern image and its project.
#include "document/pattern_load.h"

#include <new>
#include <system_error>
#include <utility>

#include "document/editing.h"
#include "model/pipeline.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;

// folder/name.extension; a file without extension is folder/name (not "name.").
fs::path PatternImagePath(const PatternIdentity& p) {
  if (p.extension.empty()) return fs::path(p.folder) / p.name;
  return ImagePath(p);
}

void ClearSelections(PatternModel& m) {
  m.selectedTrace = m.previousTrace = -1;
  m.selectedPole = m.previousPole = -1;
}

// The decoded image and its working copy, made before anything of the current pattern changes;
// false (with the reason) when memory runs out on the way.
struct PreparedImage {
  int32_t width = 0, height = 0;
  ArgbImage working;
};

bool DecodeAndEnlarge(const fs::path& path, PreparedImage& out, std::string* why) {
  ArgbImage decoded;
  if (!DecodePatternImage(path, decoded, why)) return false;
  out.width = decoded.width;
  out.height = decoded.height;
  const int32_t k = EnlargementFactor(decoded.width);
  try {
    out.working = k == 1 ? std::move(decoded) : EnlargeBilinear(decoded, k);
  } catch (const std::bad_alloc&) {
    if (why) *why = "there is not enough memory for the working copy of the image";
    return false;
  }
  return true;
}

// The image half of initDrawing on an image already decoded and enlarged, then the project half.
void InstallPattern(Engine& engine, PreparedImage image, const PatternLoadOptions& options,
                    PatternLoadResult& result) {
  ClearSelections(engine.model);
  engine.patternWidth = image.width;
  engine.patternHeight = image.height;
  engine.workingImage = std::move(image.working);
  const PatternTextureLayout layout =
      PatternTextureLayoutFor(engine.workingImage.width, engine.workingImage.height);
  engine.model.patternTextureSide = layout.side;
  engine.model.textureScale = layout.textureScale;
  engine.model.y_to_x = layout.y_to_x;
  engine.patternTexturePending = 1;

  result.project = ReadProject(engine, options.keepDamagedProjectCopy);
  engine.projectUnread = 0;
  LoadMasterPatternFile(engine);
  // The file's traces from the fifth on and the derived band widths are rebuilt from the
  // construction log and the band connections.
  RebuildTraces(engine.model, engine);
  DeriveBandWidths(engine.model, engine);
  engine.requests.SetAll();
  result.loaded = true;
}

}  // namespace

PatternIdentity PatternIdentityFromPath(const fs::path& imagePath) {
  std::error_code ec;
  fs::path full = fs::absolute(imagePath, ec);
  if (ec) full = imagePath;
  full = full.lexically_normal();
  PatternIdentity id;
  id.folder = full.parent_path().string();
  id.name = full.stem().string();
  std::string ext = full.extension().string();
  id.extension = ext.empty() ? ext : ext.substr(1);
  return id;
}

PatternLoadResult LoadPatternFile(Engine& engine, const std::string& folder, const std::string& name,
                                  const std::string& extension, const PatternLoadOptions& options) {
  PatternLoadResult result;
  const PatternIdentity next{folder, name, extension};
  PreparedImage probe;
  if (!DecodeAndEnlarge(PatternImagePath(next), probe, &result.imageProblem)) {
    engine.dialogs->ShowMessage(NotValidImageMessage(name, extension));
    return result;
  }

  SaveProjectTelling(engine, SaveMoment::kLoad);   // does nothing while no pattern is loaded
  engine.ResetProject();
  engine.patternLoaded = 1;
  engine.pattern = next;
  engine.requests.SetAll();
  InstallPattern(engine, std::move(probe), options, result);
  ValidateTables(engine.model, engine, *engine.dialogs);   // warns about connections or tables the project left corrupted
  return result;
}

bool initDrawing(Engine& engine, const PatternLoadOptions& options) {
  if (!engine.patternLoaded) return false;
  engine.requests.SetAll();
  PreparedImage decoded;
  PatternLoadResult result;
  if (!DecodeAndEnlarge(PatternImagePath(engine.pattern), decoded, &result.imageProblem)) {
    engine.patternLoaded = 0;   // silent: the previous working image stays, idle
    return false;
  }
  InstallPattern(engine, std::move(decoded), options, result);
  return true;
}

bool LoadMasterPatternFile(Engine& engine) {
  fs::path path(engine.mpFile);
  std::error_code ec;
  if (!path.empty() && path.is_relative() && !fs::exists(path, ec))
    path = fs::path(engine.pattern.folder) / path;
  const bool loaded = !engine.mpFile.empty() &&
                      LoadMasterPatternImage(path, engine.masterPatternStaging.data());
  engine.masterPatternLoaded = loaded;
  engine.view.showMasterPattern = loaded;
  if (loaded) engine.masterPatternTexturePending = 1;
  return loaded;
}

}  // namespace varnex
