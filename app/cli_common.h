// What the command-line verbs share: their registration with the parser, the exit codes, and
// loading a pattern image with its project into an engine exactly as opening it in the window does.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "document/pattern_load.h"
#include "model/dialogs.h"
#include "document/engine.h"

namespace varnex::cli {

constexpr int kExitOk = 0;
constexpr int kExitInput = 2;   // the image is missing or cannot be decoded

// What a chosen verb runs after parsing; its result is the exit code.
using VerbAction = std::function<int()>;

class VerbRegistry {
 public:
  void Add(CLI::App* command, VerbAction action) { verbs_.emplace_back(command, std::move(action)); }
  // The action of the verb given on the command line, or null when none was given.
  const VerbAction* Chosen() const {
    for (const auto& [command, action] : verbs_)
      if (command->parsed()) return &action;
    return nullptr;
  }

 private:
  std::vector<std::pair<CLI::App*, VerbAction>> verbs_;
};

// Each verb adds its subcommand (options, help) to `app` from its own file (app/cli_<verb>.cpp)
// and registers what it runs; app/cli_main.cpp calls every one of these.
void RegisterInfoVerb(CLI::App& app, VerbRegistry& verbs);
void RegisterSolveVerb(CLI::App& app, VerbRegistry& verbs);
void RegisterMeasureVerb(CLI::App& app, VerbRegistry& verbs);
void RegisterPcVerb(CLI::App& app, VerbRegistry& verbs);
void RegisterBandsVerb(CLI::App& app, VerbRegistry& verbs);
void RegisterSimulateVerb(CLI::App& app, VerbRegistry& verbs);
// Builds with the window only (app/window_bench.cpp).
void RegisterBenchWindowVerb(CLI::App& app, VerbRegistry& verbs);

// One pattern loaded for a verb. Messages the window would show in boxes are recorded in
// `dialogs` instead. Not copyable: the engine points at the recorder.
struct LoadedPattern {
  LoadedPattern() { engine.dialogs = &dialogs; }
  LoadedPattern(const LoadedPattern&) = delete;
  LoadedPattern& operator=(const LoadedPattern&) = delete;

  ScriptedDialogs dialogs;
  Engine engine;
  PatternLoadResult result;
  std::filesystem::path imagePath;     // absolute
  std::filesystem::path projectPath;   // the .gpd beside the image
  bool projectExists = false;

  // Every text shown in a message box or asked as a question during the load, in order.
  std::vector<std::string> Warnings() const;
};

// Loads the image at `imagePath` and the project beside it as "Load" does, without writing any
// file. False when the image is missing or cannot be decoded; `error` is then one line for stderr.
bool LoadPatternForCli(const std::string& imagePath, LoadedPattern& out, std::string& error);

}  // namespace varnex::cli
