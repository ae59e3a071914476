// Loading a pattern and its project for the command-line verbs.
#include "app/cli_common.h"

#include <system_error>

namespace varnex::cli {

// Fills a LoadedPattern for one command-line verb, paths first and then the load, whose messages
// collect in the dialog log and are handed out here as warnings.
std::vector<std::string> LoadedPattern::Warnings() const {
  std::vector<std::string> texts;
  for (const ScriptedDialogs::Entry& e : dialogs.log) texts.push_back(e.text);
  return texts;
}

bool LoadPatternForCli(const std::string& imagePath, LoadedPattern& out, std::string& error) {
  const PatternIdentity id = PatternIdentityFromPath(imagePath);
  // Without an extension the path is put together from folder and name alone.
  out.imagePath = id.extension.empty() ? std::filesystem::path(id.folder) / id.name : ImagePath(id);
  out.projectPath = ProjectPath(id);
  std::error_code ec;
  // With an error code exists does not throw; a failed query counts as no project.
  out.projectExists = std::filesystem::exists(out.projectPath, ec);

  PatternLoadOptions options;
  options.keepDamagedProjectCopy = false;   // inspection writes nothing
  out.result = LoadPatternFile(out.engine, id.folder, id.name, id.extension, options);
  if (out.result.loaded) return true;
  error = "varnex: " + imagePath + ": " + NotValidImageMessage(id.name, id.extension);
  if (!out.result.imageProblem.empty()) error += " (" + out.result.imageProblem + ")";
  // Message texts may hold line breaks, and error must stay one line.
  for (char& c : error)
    if (c == '\n' || c == '\r') c = ' ';
  return false;
}

}  // namespace varnex::cli
