// `varnex pc convert X,Y,Z --from NAME [--to NAME] (--image IMAGE | --size W,H)`: a pattern
// centre in one program's convention, in the others'.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "app/cli_common.h"
#include "app/cli_pc_option.h"
#include "io/pattern_image.h"

namespace varnex::cli {
namespace {

// Converts one pattern centre between conventions without loading a project. RunConvert checks the
// source convention, the target, the three numbers and the pattern size in that order and returns
// at the first that fails; then one loop calls ConvertPc for each wanted convention and collects
// both the text and the JSON values, of which one is printed at the end. The convention check is
// the one the --pc options use, reached through a temporary PcOptions.
constexpr const char* kPcFooter = R"(Conventions (W, H: the pattern's width and height in pixels; fractions are measured from
the outer edge of the image; DD: the detector distance from the source point to the screen):
  varnex   x from the left edge / W, y from the top edge (down) / W, z = DD / W
  bruker   x from the left edge / W, y from the top edge (down) / H, z = DD / H  (= kikuchipy)
  edax     x* from the left edge / W, y* from the bottom edge (up) / min(W,H),
           z* = DD / min(W,H)  (= tsl)
  oxford   x from the left edge / W, y from the bottom edge (up) / W, z = DD / W
  emsoft   xpc, ypc: pixels from the image centre, xpc positive to the left, ypc positive
           up, counted in unbinned pixels (W and H times --binning); L = DD in micrometres
           (needs --pixel-size, the unbinned pixel)  (= emsoft5)
  emsoft4  as emsoft with xpc positive to the right
The size comes from --image (its pixels) or --size W,H.
Without --to every convention is printed (the EMsoft ones only with --pixel-size).
With --json one object is printed:
  from, input [x, y, z], width, height, pixelSize, binning,
  values {NAME: [x, y, z]} for every convention printed
Exit status: 0 on success, 1 for a value or option that cannot be used, 2 when IMAGE is
missing or not a decodable image.)";

// A `pixelSize` of 0 means not given. An empty `to`, like the word "all", asks for every
// convention.
struct ConvertOptions {
  std::string value;
  std::string from = "varnex";
  std::string to;
  std::string image;
  std::string size;
  double pixelSize = 0;
  double binning = 1;
  bool json = false;
};

// Borrows the PC parser by adding a third number: "640x480" becomes "640,480,1" and gives w = 640,
// h = 480. `w` and `h` are written only on success.
bool ParseSize(const std::string& text, double& w, double& h) {
  PcValue v;
  std::string spaced = text;
  for (char& c : spaced)
    if (c == 'x' || c == 'X') c = ',';
  spaced += ",1";
  // Written as !(x >= 1) so that a NaN is refused too; x < 1 would let it through.
  if (!ParsePcTriple(spaced, v) || !(v.x >= 1) || !(v.y >= 1)) return false;
  w = v.x;
  h = v.y;
  return true;
}

int RunConvert(const ConvertOptions& o) {
  // ResolvePcConvention takes PcOptions, so the fields are copied into one; its `pc` stays empty
  // because the check does not read it.
  PcOptions from;
  from.convention = o.from;
  from.pixelSize = o.pixelSize;
  from.binning = o.binning;
  std::string error;
  PcConvention source;
  if (!ResolvePcConvention(from, source, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  bool all = o.to.empty() || o.to == "all";
  PcConvention target = PcConvention::Varnex;
  if (!all) {
    // The same pixel size under another name. A target named outright that lacks its --pixel-size
    // is an error, whereas the loop below just leaves such a convention out when all are wanted.
    PcOptions to = from;
    to.convention = o.to;
    if (!ResolvePcConvention(to, target, error)) {
      std::cerr << error << "\n";
      return 1;
    }
  }
  PcValue value;
  if (!ParsePcTriple(o.value, value)) {
    std::cerr << "varnex: the PC takes three numbers X,Y,Z, not '" << o.value << "'\n";
    return 1;
  }
  DetectorGeometry g;
  g.pixelSize = o.pixelSize;
  g.binning = o.binning;
  // --image wins when --size is given as well. The file is decoded only for its width and height.
  if (!o.image.empty()) {
    ArgbImage image;
    std::string why;
    if (!DecodeImageFile(o.image, image, &why)) {
      std::cerr << "varnex: " << o.image << ": not a decodable image" << (why.empty() ? "" : " (" + why + ")")
                << "\n";
      return kExitInput;
    }
    g.width = image.width;
    g.height = image.height;
  } else if (!o.size.empty()) {
    if (!ParseSize(o.size, g.width, g.height)) {
      std::cerr << "varnex: --size takes the pattern's width and height in pixels, W,H\n";
      return 1;
    }
  } else {
    std::cerr << "varnex: pc convert needs the pattern size: --image IMAGE or --size W,H\n";
    return 1;
  }

  nlohmann::json values = nlohmann::json::object();
  std::string text;
  for (PcConvention c : kPcConventions) {
    // With all conventions wanted, this skips those that need a pixel size when none was given;
    // otherwise it skips everything but the target. The source convention is not left out, so its
    // own row appears among the others.
    if (all ? PcConventionNeedsPixelSize(c) && !(o.pixelSize > 0) : c != target) continue;
    const PcValue v = ConvertPc(source, c, value, g);
    values[PcConventionName(c)] = {v.x, v.y, v.z};
    char line[160];
    // These values are pixels and micrometres, so fewer decimals serve than for the fractions
    // below, where one step in the sixth decimal is 0.001 pixel on a pattern 1000 pixels wide.
    if (PcConventionNeedsPixelSize(c))
      std::snprintf(line, sizeof line, "%-8s xpc %.4f  ypc %.4f  L %.2f um\n", PcConventionName(c), v.x, v.y, v.z);
    else
      std::snprintf(line, sizeof line, "%-8s %.6f %.6f %.6f\n", PcConventionName(c), v.x, v.y, v.z);
    text += line;
  }
  if (o.json) {
    nlohmann::json out = {{"from", PcConventionName(source)},
                          {"input", {value.x, value.y, value.z}},
                          {"width", g.width},
                          {"height", g.height},
                          {"pixelSize", g.pixelSize},
                          {"binning", g.binning},
                          {"values", values}};
    std::cout << out.dump(2) << "\n";
  } else {
    std::cout << text;
    // Only the text says that rows were left out; in the JSON they are simply absent from
    // `values`.
    if (all && !(o.pixelSize > 0)) std::cout << "(emsoft, emsoft4: give --pixel-size to convert)\n";
  }
  return kExitOk;
}

}  // namespace

// `pc` does nothing by itself and demands exactly one subcommand, so only `convert` gets an action
// in the registry. The lambda shares ownership of the options, which CLI11 fills after this
// function has returned.
void RegisterPcVerb(CLI::App& app, VerbRegistry& verbs) {
  CLI::App* pc = app.add_subcommand("pc", "Pattern-centre tools");
  pc->require_subcommand(1, 1);
  pc->footer("'varnex pc convert --help' describes the conventions.");
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* convert = pc->add_subcommand(
      "convert", "Convert a pattern centre between the conventions of the EBSD programs");
  convert->add_option("PC", options->value, "The pattern centre X,Y,Z")->required();
  convert->add_option("--from", options->from, "Its convention: " + PcConventionList())->default_val("varnex");
  convert->add_option("--to", options->to, "Convention to convert to (default: all)");
  convert->add_option("--image", options->image, "Pattern image whose size in pixels to use");
  convert->add_option("--size", options->size, "Pattern size W,H in pixels (instead of --image)");
  // The check refuses 0 on the command line, so a `pixelSize` of 0 in the options can only mean
  // that it was not given.
  convert->add_option("--pixel-size", options->pixelSize, "Unbinned detector pixel size [micrometres]")
      ->check(CLI::PositiveNumber);
  convert->add_option("--binning", options->binning, "Detector binning")->default_val(1)->check(CLI::PositiveNumber);
  convert->add_flag("--json", options->json, "Print one JSON object instead of text");
  convert->footer(kPcFooter);
  verbs.Add(convert, [options] { return RunConvert(*options); });
}

}  // namespace varnex::cli
