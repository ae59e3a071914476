// Command-line front: parses the verb and hands over to it; without a verb, the window.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/cli_common.h"
#include "gui/key_reference.h"

// Opens the window, on `imagePath` when it is not empty (otherwise on the last pattern), and runs
// it until it is closed; returns the exit code. The window code (app/window_*.cpp) defines it in
// builds with the window; this weak stand-in is used only until it does.
int RunWindow(const std::string& imagePath);

#ifdef VARNEX_WITH_WINDOW
__attribute__((weak)) int RunWindow(const std::string&) {
  std::cerr << "varnex: this build has no window yet; try 'varnex info IMAGE'\n";
  return 1;
}
#endif

namespace {

// Every verb, each registered from its own file.
void RegisterVerbs(CLI::App& app, varnex::cli::VerbRegistry& verbs) {
  varnex::cli::RegisterInfoVerb(app, verbs);
  varnex::cli::RegisterSolveVerb(app, verbs);
  varnex::cli::RegisterMeasureVerb(app, verbs);
  varnex::cli::RegisterPcVerb(app, verbs);
  varnex::cli::RegisterBandsVerb(app, verbs);
  varnex::cli::RegisterSimulateVerb(app, verbs);
#ifdef VARNEX_WITH_WINDOW
  varnex::cli::RegisterBenchWindowVerb(app, verbs);
#endif
}

}  // namespace

int VarnexCommandLine(int argc, char** argv) {
  CLI::App app{"Varnex: measure one Kikuchi pattern and determine its crystal lattice"};
  app.name("varnex");
  app.set_version_flag("--version", std::string("varnex ") + VARNEX_VERSION);
  std::string image;
#ifdef VARNEX_WITH_WINDOW
  app.add_option("IMAGE", image, "Pattern image to open in the window (default: the last one)");
  app.footer("IMAGE without a verb opens the window on it; 'varnex VERB --help' describes each verb.");
#else
  app.add_option("IMAGE", image, "Pattern image (this build has no window: use a verb)");
  app.footer("This build has no window. 'varnex VERB --help' describes each verb.");
#endif
  bool helpKeys = false;
  app.add_flag("--help-keys", helpKeys,
               "Print every key command and mouse gesture of the window (as on its Help panel)");
  varnex::cli::VerbRegistry verbs;
  RegisterVerbs(app, verbs);
  app.require_subcommand(0, 1);
  CLI11_PARSE(app, argc, argv);

  if (helpKeys) {
    for (std::string_view line : varnex::KeyReferenceLines()) std::cout << line << '\n';
    return varnex::cli::kExitOk;
  }

  if (const varnex::cli::VerbAction* action = verbs.Chosen()) return (*action)();
#ifdef VARNEX_WITH_WINDOW
  return RunWindow(image);
#else
  if (image.empty()) {
    std::cout << app.help();
    return varnex::cli::kExitOk;
  }
  std::cerr << "varnex: this build has no window; try 'varnex info " << image << "'\n";
  return varnex::cli::kExitInput;
#endif
}
