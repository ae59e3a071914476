// Command-line front: parses the verb and hands over to it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

int VarnexCommandLine(int argc, char** argv) {
  CLI::App app{"Varnex: measure one Kikuchi pattern and determine its crystal lattice"};
  app.set_version_flag("--version", std::string("varnex ") + VARNEX_VERSION);
  app.require_subcommand(0, 1);
  CLI11_PARSE(app, argc, argv);
  return 0;
}
