// `varnex bands export IMAGE [--format conograph|csv|json]` and `varnex bands import FILE
// --image IMAGE`: band lists out of a project and a project out of a band list.
#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/cli_common.h"
#include "app/cli_pc_option.h"
#include "crystal/bragg.h"
#include "document/project_file.h"
#include "document/band_import.h"
#include "model/pipeline.h"

namespace varnex::cli {
namespace {

// Turns a project's bands into text and a band list into a project. Both directions meet in
// BandRecord, which holds a plane normal and theta in radians, while the lists carry degrees.
// Export loads the image and its project, rebuilds the traces, derives the widths and hands the
// records to one of three writers. Import picks a reader from the start of the list, loads the
// image, settles PC and voltage, lets BuildProjectFromBands fill the engine, and saves last, so a
// refused list leaves the project as it was.
constexpr double kRadToDegD = 180 / 3.14159265358979323846;

// Equal angles give unequal distances on the screen. With phi = 0, sigma = 45 and theta = 1 the
// centre line is x = tan 45 = 1, the edges lie at tan 44 = 0.9657 and tan 46 = 1.0355, and the
// normal is (0.7071, 0, -0.7071). The names given here must stay in step with CsvText and
// ExportJson.
constexpr const char* kExportFooter = R"(Every trace with a band width is written, in trace order, after the construction has been
rebuilt and the widths derived as the window does.
The band geometry: the screen is the plane z = 1 with the PC at its origin, x to the right
and y down the image. A band's centre line is x cos(phi) + y sin(phi) = tan(sigma); its edges
cross the perpendicular from the PC at sigma_begin = sigma - theta and sigma_end = sigma +
theta, theta the Bragg angle. The unit plane normal is (cos phi cos sigma, sin phi cos sigma,
-sin sigma). Angles in degrees.
--format conograph (default): EBSD-CONOGRAPH's data.txt: first line "1 WAVELENGTH" (1: the
  lines give band edges; wavelength in A), then "phi sigma sigma_begin sigma_end" per band.
--format csv: one header line, then per band: trace, nx, ny, nz, theta, phi, sigma,
  sigma_begin, sigma_end, then the pattern points (pattern units) where the perpendicular
  from the PC meets the centre line and the two edges, and the trace x0, y0, a, b.
--format json: {image, pc [x, y, z] pattern units, accVolt, wavelength, bands [{trace,
  normal [x, y, z], theta, phi, sigma, sigmaBegin, sigmaEnd, centre [x, y],
  edges [[x, y], [x, y]], line {x0, y0, a, b}}]}.
--pc X,Y,Z --pc-convention NAME: the PC to use instead of the project's.
Exit status: 0 on success, 1 for an option that cannot be used or a failed write, 2 when
IMAGE is missing or not a decodable image.)";

// The default tolerance of 1 degree stands here, in ImportOptions and in the option's default_val;
// a change has to reach all three.
constexpr const char* kImportFooter = R"(Reads a band list (EBSD-CONOGRAPH's data.txt as 'varnex bands export' writes it, or its
--format json or csv) and builds the project of IMAGE from it, NAME.gpd beside the image:
four base traces of well-spread bands (no three in one zone, their smallest angle as large as
possible), the quadrilateral they seed, and every other band as the trace through two poles
of the construction whose plane lies within --tolerance of it (default 1 degree); new poles
are added where each new trace crosses the earlier ones, and passes repeat while a band can
still be placed. Each band's width becomes its trace's width.
The list's geometry is relative to the PC: give it with --pc X,Y,Z (--pc-convention NAME);
without --pc the PC of the project already beside the image is used.
The voltage comes from the list's wavelength unless --kv is given (a CSV list has none: then
the project's, or 20 kV).
A project that exists already is not replaced unless --force is given; it is then kept as
NAME.gpd.bak first.
The report gives for every band its trace and the angle between the band's plane and that
trace, or why it was left out. With --json: {project, pc, accVolt, baseBands [4],
bands [{band, trace (-1: left out), deviation [deg], reason}], placed, leftOut}.
Exit status: 0 when the project was written, 1 for a list or option that cannot be used,
2 when IMAGE is missing or not a decodable image.)";

struct ExportOptions {
  std::string image;
  std::string format = "conograph";
  std::string output;
  PcOptions pc;
};

struct ImportOptions {
  std::string list;
  std::string image;
  double toleranceDeg = 1;
  // In kilovolts; 0 means not given, which cannot collide with a real --kv because the option
  // takes positive numbers only.
  double kv = 0;
  bool force = false;
  bool json = false;
  PcOptions pc;
};

// Copies the file's bytes unaltered; false means it could not be opened. An empty file gives true
// and an empty text, which RunImport passes on to ReadConographList.
bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// ReadCsvList looks up nx, ny, nz and theta by name. Renaming one of these four breaks reading the
// list back, while moving a column does not, as long as header and arguments move together.
std::string CsvText(const std::vector<BandRecord>& bands, const Engine& e) {
  std::string out =
      "trace,nx,ny,nz,theta,phi,sigma,sigma_begin,sigma_end,centre_x,centre_y,begin_x,begin_y,end_x,end_y,"
      "x0,y0,a,b\n";
  const Vector3d& pc = e.model.pc;
  for (const BandRecord& b : bands) {
    const BandAngles a = AnglesOfBand(b);
    // The same perpendicular from the PC is followed to three angles: the centre line, the first
    // edge and the second edge.
    const Vector2f c = ScreenPointOfAngle(a, a.sigma, pc), s = ScreenPointOfAngle(a, a.sigmaBegin, pc),
                   t = ScreenPointOfAngle(a, a.sigmaEnd, pc);
    const Trace& line = e.model.traces[b.trace];
    char text[512];
    // Nineteen conversions match the nineteen header names. A row has to fit the buffer together
    // with its newline, or the next band would run on in the same line.
    std::snprintf(text, sizeof text,
                  "%d,%.9f,%.9f,%.9f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f\n",
                  b.trace, b.normal[0], b.normal[1], b.normal[2], b.theta * kRadToDegD, a.phi, a.sigma, a.sigmaBegin,
                  a.sigmaEnd, c.x, c.y, s.x, s.y, t.x, t.y, line.x0, line.y0, line.a, line.b);
    out += text;
  }
  return out;
}

// Carries the values of CsvText without rounding them to fixed decimals. ReadJsonList needs only
// normal and theta of each band, plus the wavelength.
nlohmann::json ExportJson(const std::vector<BandRecord>& bands, const LoadedPattern& p) {
  using nlohmann::json;
  const Engine& e = p.engine;
  const Vector3d& pc = e.model.pc;
  json list = json::array();
  for (const BandRecord& b : bands) {
    const BandAngles a = AnglesOfBand(b);
    const Vector2f c = ScreenPointOfAngle(a, a.sigma, pc), s = ScreenPointOfAngle(a, a.sigmaBegin, pc),
                   t = ScreenPointOfAngle(a, a.sigmaEnd, pc);
    const Trace& line = e.model.traces[b.trace];
    // A nested brace list becomes an object only when each element is a pair starting with a
    // string. The edges are pairs of numbers, so they come out as arrays.
    list.push_back({{"trace", b.trace},
                    {"normal", {b.normal[0], b.normal[1], b.normal[2]}},
                    {"theta", b.theta * kRadToDegD},
                    {"phi", a.phi},
                    {"sigma", a.sigma},
                    {"sigmaBegin", a.sigmaBegin},
                    {"sigmaEnd", a.sigmaEnd},
                    {"centre", {c.x, c.y}},
                    {"edges", {{s.x, s.y}, {t.x, t.y}}},
                    {"line", {{"x0", line.x0}, {"y0", line.y0}, {"a", line.a}, {"b", line.b}}}});
  }
  return {{"image", p.imagePath.string()},
          {"pc", {pc.x, pc.y, pc.z}},
          {"accVolt", e.accVolt},
          {"wavelength", e.model.wavelength},
          {"bands", list}};
}

int RunExport(const ExportOptions& o) {
  // Tested before the load, so a mistyped format costs no image decoding.
  if (o.format != "conograph" && o.format != "csv" && o.format != "json") {
    std::cerr << "varnex: --format takes conograph, csv or json, not '" << o.format << "'\n";
    return 1;
  }
  auto pattern = std::make_unique<LoadedPattern>();
  if (const int rc = LoadPatternWithPcOptions(o.image, o.pc, *pattern); rc != kExitOk) return rc;
  Engine& e = pattern->engine;
  // A PC given with --pc moves the plane normals, so the construction is rebuilt first and the
  // widths are derived on the new traces. BandsOfProject then reads the outcome from the model.
  RebuildTraces(e.model, e);
  DeriveBandWidths(e.model, e);
  const std::vector<BandRecord> bands = BandsOfProject(e.model);
  std::string text;
  if (o.format == "conograph")
    text = WriteConographList(bands, e.model.wavelength);
  else if (o.format == "csv")
    text = CsvText(bands, e);
  else
    text = ExportJson(bands, *pattern).dump(2) + "\n";
  if (o.output.empty() || o.output == "-") {
    std::cout << text;
    return kExitOk;
  }
  std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing brings a late write error, such as a full disk, to the test below; the destructor
  // would drop it. A file that failed to open ends at the same test, because writing to a failed
  // stream does nothing.
  out.flush();
  if (!out) {
    std::cerr << "varnex: cannot write " << o.output << "\n";
    return 1;
  }
  return kExitOk;
}

// Appends one record per entry and stops at the first bad one with error set. Records read before
// it stay in the vector, so the result counts only when true is returned.
bool ReadJsonList(const std::string& text, std::vector<BandRecord>& bands, double& wavelength, std::string& error) {
  // The false turns exceptions off: malformed text comes back as a discarded value and ends in the
  // message below.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("bands") || !j["bands"].is_array()) {
    error = "not a band list in JSON (an object with a \"bands\" array)";
    return false;
  }
  // 0 stands for a list without a wavelength and makes RunImport look elsewhere for the voltage.
  wavelength = j.value("wavelength", 0.0);
  for (const nlohmann::json& b : j["bands"]) {
    BandRecord r;
    if (b.contains("normal") && b["normal"].is_array() && b["normal"].size() == 3) {
      for (int k = 0; k < 3; ++k) r.normal[k] = b["normal"][size_t(k)].get<double>();
      r.theta = b.value("theta", 0.0) / kRadToDegD;
    } else if (b.contains("phi") && b.contains("sigma")) {
      // These angles stay in degrees. The flag tells BandFromAngles whether both edges were really
      // given, because the 0.0 defaults look like ordinary values.
      BandAngles a{b["phi"].get<double>(), b["sigma"].get<double>(), b.value("sigmaBegin", 0.0), b.value("sigmaEnd", 0.0)};
      r = BandFromAngles(a, b.contains("sigmaBegin") && b.contains("sigmaEnd"));
    } else {
      error = "a band needs \"normal\" or \"phi\" and \"sigma\"";
      return false;
    }
    const double len = std::sqrt(r.normal[0] * r.normal[0] + r.normal[1] * r.normal[1] + r.normal[2] * r.normal[2]);
    // Rounded normals are accepted and scaled to length 1: (0.71, 0, -0.71) has length 1.0041 and
    // becomes (0.7071, 0, -0.7071), while (0, 0, 2) is refused. The negated form also refuses NaN,
    // for which both comparisons are false.
    if (!(len > 0.5 && len < 1.5)) {
      error = "a band normal is not a unit vector";
      return false;
    }
    for (double& v : r.normal) v /= len;
    bands.push_back(r);
  }
  return true;
}

// The CSV that --format csv writes: a header naming the columns, then one band a line; the
// normal (nx, ny, nz) and theta [deg] are read, the other columns are for the reader.
bool ReadCsvList(const std::string& text, std::vector<BandRecord>& bands, std::string& error) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  // The stream h holds its own copy of the header, so line can serve as the buffer for each name.
  // Trimming drops the carriage return that a Windows file leaves on the last name.
  for (std::istringstream h(line); std::getline(h, line, ',');) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    names.push_back(line);
  }
  auto column = [&](const char* name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return int(i);
    return -1;
  };
  const int cols[4] = {column("nx"), column("ny"), column("nz"), column("theta")};
  for (int c : cols)
    if (c < 0) {
      error = "a CSV band list needs the columns nx, ny, nz and theta";
      return false;
    }
  int number = 1;
  while (std::getline(in, line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::vector<double> values;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, ',');) {
      char* end = nullptr;
      values.push_back(std::strtod(f.c_str(), &end));
      // strtod leaves end at the start when it finds no number. The NaN keeps later fields at
      // their index and matters only if a needed column holds it.
      if (end == f.c_str()) values.back() = std::nan("");
    }
    BandRecord r;
    double len = 0;
    for (int k = 0; k < 3; ++k) {
      r.normal[k] = size_t(cols[k]) < values.size() ? values[size_t(cols[k])] : std::nan("");
      len += r.normal[k] * r.normal[k];
    }
    r.theta = size_t(cols[3]) < values.size() ? values[size_t(cols[3])] / kRadToDegD : std::nan("");
    len = std::sqrt(len);
    // Theta is in radians by now, so the limit 0.5 is about 28.6 degrees: 1.2 degrees gives 0.0209
    // and passes, 30 gives 0.5236 and is refused. NaN from a missing or unreadable field fails
    // here too.
    if (!(len > 0.5 && len < 1.5) || !(r.theta >= 0 && r.theta < 0.5)) {
      error = "line " + std::to_string(number) + ": not a band (unit normal, theta in degrees)";
      return false;
    }
    for (double& v : r.normal) v /= len;
    bands.push_back(r);
  }
  return true;
}

// The list is read before the image is loaded, and nothing is written before the backup copy. An
// image failure passes on the load's own exit code; the other failures give 1.
int RunImport(const ImportOptions& o) {
  std::string text;
  if (!ReadWholeFile(o.list, text)) {
    std::cerr << "varnex: cannot read " << o.list << "\n";
    return 1;
  }
  std::vector<BandRecord> bands;
  double wavelength = 0;
  bool withWidths = true;
  std::string error;
  const size_t first = text.find_first_not_of(" \t\r\n");
  // The first character that is not blank chooses the reader: { means JSON, a letter the CSV
  // header (trace,nx,...), and anything else, such as the digit of a data.txt or an empty text,
  // goes to ReadConographList.
  const bool json = first != std::string::npos && text[first] == '{';
  const bool csv = !json && first != std::string::npos && std::isalpha(static_cast<unsigned char>(text[first]));
  const bool ok = json  ? ReadJsonList(text, bands, wavelength, error)
                  : csv ? ReadCsvList(text, bands, error)
                        : ReadConographList(text, bands, wavelength, withWidths, error);
  if (!ok) {
    std::cerr << "varnex: " << o.list << ": " << error << "\n";
    return 1;
  }
  auto pattern = std::make_unique<LoadedPattern>();
  if (const int rc = LoadPatternWithPcOptions(o.image, o.pc, *pattern); rc != kExitOk) return rc;
  Engine& e = pattern->engine;
  // Has to follow the load, which is what sets projectExists.
  if (o.pc.pc.empty() && !pattern->projectExists) {
    std::cerr << "varnex: the list's geometry is relative to the PC: give it with --pc X,Y,Z (there is no "
                 "project beside the image to take it from)\n";
    return 1;
  }
  if (pattern->projectExists && !o.force) {
    std::cerr << "varnex: " << pattern->projectPath.string()
              << " exists; give --force to replace it (it is then kept as .gpd.bak)\n";
    return 1;
  }
  // --kv wins, then the list's wavelength, then the voltage the load left in the engine. The
  // wavelength is computed again from the stored float, so the two agree when the bands are built.
  const double kv = o.kv > 0 ? o.kv : wavelength > 0 ? VoltageForWavelength(wavelength) : e.accVolt;
  e.accVolt = float(kv);
  e.model.wavelength = ElectronWavelength(e.accVolt);
  const BandImportResult r = BuildProjectFromBands(e, bands, o.toleranceDeg);
  if (!r.ok) {
    std::cerr << "varnex: " << o.list << ": " << r.error << "\n";
    return 1;
  }
  e.model.pcShown = PcToShown(e.model.pc, e.model.y_to_x);
  if (pattern->projectExists) {
    std::error_code ec;
    std::filesystem::path kept = pattern->projectPath;
    kept += ".bak";
    // Copied, not renamed, so the project stays in place until SaveProject replaces it; an older
    // .bak is overwritten. If the copy fails, the run ends before saving.
    std::filesystem::copy_file(pattern->projectPath, kept, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::cerr << "varnex: cannot keep " << pattern->projectPath.string() << " as " << kept.string()
                << "; nothing was written\n";
      return 1;
    }
  }
  if (!SaveProject(e, pattern->projectPath)) {
    std::cerr << "varnex: cannot write " << pattern->projectPath.string() << "\n";
    return 1;
  }

  int placed = 0;
  // A band left out has trace -1 and adds 0. With 12 bands and 10 placed, leftOut below becomes 2.
  for (const PlacedBand& b : r.bands) placed += b.trace >= 0;
  if (o.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const PlacedBand& b : r.bands)
      list.push_back({{"band", b.band}, {"trace", b.trace}, {"deviation", b.deviationDeg}, {"reason", b.why}});
    const Vector3d& pc = e.model.pc;
    nlohmann::json out = {{"project", pattern->projectPath.string()},
                          {"pc", {pc.x, pc.y, pc.z}},
                          {"accVolt", e.accVolt},
                          {"baseBands", {r.baseBands[0], r.baseBands[1], r.baseBands[2], r.baseBands[3]}},
                          {"bands", list},
                          {"placed", placed},
                          {"leftOut", int(r.bands.size()) - placed}};
    std::cout << out.dump(2) << "\n";
    return kExitOk;
  }
  std::cout << "Project:     " << pattern->projectPath.string() << "\n";
  std::cout << "Base traces: bands " << r.baseBands[0] << ", " << r.baseBands[1] << ", " << r.baseBands[2] << ", "
            << r.baseBands[3] << "\n";
  std::cout << "Placed:      " << placed << " of " << r.bands.size() << " bands, " << e.model.traceCount
            << " traces, " << e.connectionCount << " construction steps\n";
  for (const PlacedBand& b : r.bands) {
    char line[256];
    if (b.trace >= 0)
      std::snprintf(line, sizeof line, "  band %3d  trace %3d  deviation %.4f deg\n", b.band, b.trace, b.deviationDeg);
    else
      std::snprintf(line, sizeof line, "  band %3d  left out: %s\n", b.band, b.why.c_str());
    std::cout << line;
  }
  return kExitOk;
}

}  // namespace

// The parser writes into the option structs by reference and the actions read them later, both
// after this function has returned. The shared pointers captured in verbs keep the structs alive,
// so verbs must outlive the parse.
void RegisterBandsVerb(CLI::App& app, VerbRegistry& verbs) {
  CLI::App* bands = app.add_subcommand("bands", "Band lists in and out (EBSD-CONOGRAPH's data.txt, CSV, JSON)");
  bands->require_subcommand(1, 1);
  bands->footer("'varnex bands export --help' and 'varnex bands import --help' describe the formats.");

  auto ex = std::make_shared<ExportOptions>();
  CLI::App* exportVerb = bands->add_subcommand("export", "Write every band with a width of a pattern's project");
  exportVerb->add_option("IMAGE", ex->image, "Pattern image (its project NAME.gpd lies beside it)")->required();
  exportVerb->add_option("--format", ex->format, "conograph (data.txt), csv or json")->default_val("conograph");
  exportVerb->add_option("--output,-o", ex->output, "File to write (default: standard output)");
  AddPcOptions(exportVerb, ex->pc);
  exportVerb->footer(kExportFooter);
  // Registered on the subcommand, not on bands: VerbRegistry returns the first parsed command, and
  // bands itself counts as parsed for export and import alike.
  verbs.Add(exportVerb, [ex] { return RunExport(*ex); });

  auto im = std::make_shared<ImportOptions>();
  CLI::App* importVerb = bands->add_subcommand("import", "Build a pattern's project from a band list");
  importVerb->add_option("FILE", im->list, "Band list (data.txt or JSON)")->required();
  importVerb->add_option("--image", im->image, "Pattern image whose project to build")->required();
  importVerb->add_option("--tolerance", im->toleranceDeg, "Largest angle between a band and its constructed trace [deg]")
      ->default_val(1.0)
      ->check(CLI::Range(0.0, 45.0));
  importVerb->add_option("--kv", im->kv, "Accelerating voltage [kV] (default: from the list's wavelength)")
      ->check(CLI::PositiveNumber);
  importVerb->add_flag("--force", im->force, "Replace an existing project (kept as NAME.gpd.bak)");
  importVerb->add_flag("--json", im->json, "Print the report as one JSON object");
  AddPcOptions(importVerb, im->pc);
  importVerb->footer(kImportFooter);
  verbs.Add(importVerb, [im] { return RunImport(*im); });
}

}  // namespace varnex::cli
