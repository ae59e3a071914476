// `varnex measure IMAGE`: loads a pattern and its project as the program does and measures the
// band width of every trace (or of the traces given) with the band-profile fit the panel uses;
// optionally stores the good widths into the project as key S does.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/cli_common.h"
#include "app/cli_pc_option.h"
#include "io/backup.h"
#include "document/project_file.h"
#include "document/settings.h"
#include "model/band_measure.h"
#include "model/pipeline.h"
#include "crystal/band_reflections.h"
#include "document/editing.h"

namespace varnex::cli {
namespace {

// Loads one pattern, fits a band to each chosen trace and reports the fits as text or JSON, with
// two optional writes: good widths into the project and a fitted correction into Setup.ini.
// RegisterMeasureVerb binds the options; RunMeasure then works in a fixed order: load, rebuild the
// traces for another PC, read the settings, measure, store, calibrate, print. The results travel
// as Row values, which the store and calibrate steps and both printers read. Printing comes last,
// so a run that fails earlier gives an error and no report, though a write already made stays.
constexpr const char* kMeasureFooter = R"(The pattern and its project are read as "Load" reads them. For every trace (or each
--trace N) the band profile across the trace is taken from the pattern on the CPU (the same
circles as the "Band profile" panel) and a band model is fitted to it: a plateau between
edges at +-theta blurred by a Gaussian on a sloping background, with the edges of orders 2
and 3 allowed for. Each band gets theta of the order whose edges show most strongly, its
standard uncertainty sigma, that order, the band centre offset, the contrast and a verdict:
"good", "weak", "ambiguous order" or "no band", with the reason when not good.
When the project holds a cell (a, b, c not 1), the nearest reflection of that cell is shown
with its Bragg angle and the deviation of the measured theta from it.
A correction stored by --calibrate in Setup.ini (current folder) is applied unless --raw.
--pc X,Y,Z --pc-convention NAME measures with that pattern centre instead of the project's
(conventions as in "varnex pc convert --help"): the traces stay the lines drawn on the pattern,
their planes those lines make with that PC; with --store it is saved with the widths, which
were measured with it.

--store writes theta and the order of every good band into the project as key S does
(a copy of the previous project goes into backup/ first; the file is replaced atomically).
--calibrate compares the good bands with the Bragg angles of the project's cell, fits
theta_Bragg = factor * theta + offset and stores it in Setup.ini (keys "BAND_CAL_FACTOR=",
"BAND_CAL_OFFSET=", "BAND_CAL_FACTOR_SIGMA=", "BAND_CAL_OFFSET_SIGMA=", "BAND_CAL_CORRELATION=",
"BAND_CAL_BANDS=", "BAND_CAL_ON="); --calibration on|off switches a stored correction on or off.

With --json one object is printed:
  image, project   paths
  wavelength       [A]; braggRange [min, max] of theta the voltage allows [deg]
  calibration      {active, enabled, factor, offset [deg], factorSigma, offsetSigma,
                   correlation (of factor and offset), bands}
  traces           one object per measured trace:
     trace, verdict, reason, order, theta, sigma, firstOrderTheta, rawTheta [deg],
     centreOffset [deg], contrast (plateau over background), blur [deg],
     derivativeTheta (half width of the derivative peaks, 0 when not trusted) [deg],
     storedTheta (the project's width [deg], 0 for none),
     bragg (only with a cell): {hkl [h, k, l], theta [deg], deviation [fraction]}
  stored           with --store: traces whose width was written
Exit status: 0 on success, 2 when IMAGE is missing or not a decodable image, 3 when
--store or --calibrate could not write, other non-zero values for usage errors.)";

// Returned when the project, its backup copy or Setup.ini cannot be written, which keeps a failed
// write apart from unusable input (kExitInput).
constexpr int kExitWrite = 3;

// CLI11 fills these fields through references taken in RegisterMeasureVerb, so the object has to
// stay at one address until parsing is done. Empty `traces` means every trace; an empty
// `calibrationSwitch` leaves the stored switch alone.
struct MeasureOptions {
  std::string image;
  bool json = false;
  bool store = false;
  bool raw = false;
  bool calibrate = false;
  std::string calibrationSwitch;
  std::vector<int> traces;
  PcOptions pc;
};

// One measured trace. `bragg` holds a usable reflection only when `hasBragg` is set; the printers
// and the calibration test that flag before they divide by its angle or fit to it.
struct Row {
  int trace = 0;
  BandMeasurement m;
  bool hasBragg = false;
  NearestReflection bragg;
};

// `fmt` has to hold exactly one floating-point conversion, since `v` is the only argument; a
// result of more than 63 characters is cut.
std::string Fmt(const char* fmt, double v) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, v);
  return text;
}

bool HoldsCell(const LatticeParams& p) { return !(p.a == 1 && p.b == 1 && p.c == 1); }

// A copy of the project as it is now into backup/, then the new project atomically.
bool StoreProject(LoadedPattern& p, std::string& error) {
  const Engine& e = p.engine;
  std::error_code ec;
  // Without an earlier project file there is nothing to copy, and the save below runs with no
  // backup.
  if (p.projectExists) {
    const std::filesystem::path folder = BackupFolder(e.pattern.folder, e.pattern.name);
    // A folder that already exists is not an error for create_directories, so `ec` set here means
    // that the folder could not be made.
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path copy =
        BackupFilePath(e.pattern.folder, e.pattern.name, BackupStamp(std::time(nullptr)));
    // `ec` is tested first because it still holds the result of create_directories, which
    // copy_file would overwrite. overwrite_existing lets a second store whose stamp gives the same
    // file name replace the earlier copy instead of failing. Any failure leaves before
    // SaveProject, so an existing project is not replaced unless its copy was made.
    if (ec || !std::filesystem::copy_file(p.projectPath, copy,
                                          std::filesystem::copy_options::overwrite_existing, ec) ||
        ec) {
      error = "varnex: could not copy " + p.projectPath.string() + " into " + folder.string() +
              "; the project was not changed";
      return false;
    }
  }
  if (!SaveProject(e, p.projectPath)) {
    error = "varnex: could not write " + p.projectPath.string() + "; the project was not changed";
    return false;
  }
  return true;
}

nlohmann::json CalibrationJson(const BandCalibration& c) {
  return {{"active", c.Active()}, {"enabled", c.enabled}, {"factor", c.factor},
          {"offset", c.offsetDeg}, {"factorSigma", c.factorSigma},
          {"offsetSigma", c.offsetSigmaDeg}, {"correlation", c.correlation}, {"bands", c.bands}};
}

// The report as JSON: the pattern, the calibration and one object per measured trace.
void PrintMeasureJson(const MeasureOptions& o, const LoadedPattern& pattern, const BandCalibration& calibration,
                      const std::vector<Row>& rows, const std::vector<int>& stored) {
  const PatternModel& m = pattern.engine.model;
  float braggMin = 0, braggMax = 0;
  BraggAngleRange(m.wavelength, braggMin, braggMax);
  nlohmann::json out;
  out["image"] = pattern.imagePath.string();
  out["project"] = pattern.projectPath.string();
  out["wavelength"] = m.wavelength;
  out["braggRange"] = {braggMin, braggMax};
  // This is the correction the settings hold, not a sign that this run applied it: with --raw the
  // object looks the same although the widths were measured without it. After --calibrate it is
  // the new fit.
  out["calibration"] = CalibrationJson(calibration);
  nlohmann::json list = nlohmann::json::array();
  for (const Row& r : rows) {
    // `storedTheta` is converted from the radians of the model, and it is read after the --store
    // step, so it shows the model as that step left it. The index is in range because RunMeasure
    // has refused unknown trace numbers.
    nlohmann::json j = {{"trace", r.trace},
                        {"verdict", BandVerdictText(r.m.verdict)},
                        {"reason", r.m.reason},
                        {"order", r.m.order},
                        {"theta", r.m.thetaDeg},
                        {"sigma", r.m.thetaSigmaDeg},
                        {"firstOrderTheta", r.m.firstOrderThetaDeg},
                        {"rawTheta", r.m.rawThetaDeg},
                        {"centreOffset", r.m.centreOffsetDeg},
                        {"contrast", r.m.contrast},
                        {"blur", r.m.blurDeg},
                        {"derivativeTheta", r.m.derivativeThetaDeg},
                        {"storedTheta", RadToDeg(m.theta[size_t(r.trace)])}};
    // The deviation is a fraction: a measured 1.02 deg against a Bragg angle of 1.00 deg gives
    // 0.02. `hasBragg` implies an angle above 0, so the division is defined.
    if (r.hasBragg)
      j["bragg"] = {{"hkl", {r.bragg.h, r.bragg.k, r.bragg.l}},
                    {"theta", r.bragg.thetaDeg},
                    {"deviation", r.m.thetaDeg / r.bragg.thetaDeg - 1}};
    list.push_back(j);
  }
  out["traces"] = list;
  // The key is present only with --store; an empty array then means that no width was written.
  if (o.store) out["stored"] = stored;
  std::cout << out.dump(2) << "\n";
}

// The report as a table, one line per measured trace with its reason below.
void PrintMeasureText(const MeasureOptions& o, const LoadedPattern& pattern, const BandCalibration& calibration,
                      const BandCalibration* applied, bool cell, const std::vector<Row>& rows,
                      const std::vector<int>& stored) {
  const PatternModel& m = pattern.engine.model;
  float braggMin = 0, braggMax = 0;
  BraggAngleRange(m.wavelength, braggMin, braggMax);
  std::cout << "Image:       " << pattern.imagePath.string() << "\n"
            << "Wavelength:  " << Fmt("%.5f A", m.wavelength) << ", Bragg range "
            << Fmt("%.3f", braggMin) << Fmt(" .. %.3f deg\n", braggMax);
  // Two conditions are needed here: the correction in the settings must be active, and the fits
  // must have been given it. `applied` is null when they were not.
  if (calibration.Active() && applied)
    std::cout << "Calibration: theta = " << Fmt("%.4f", calibration.factor) << Fmt(" x theta %+.4f deg", calibration.offsetDeg)
              << " (" << calibration.bands << " bands)\n";
  else if (calibration.bands > 0)
    std::cout << "Calibration: stored, " << (calibration.enabled ? "not applied (--raw)" : "switched off") << "\n";
  std::cout << "trace  verdict           order  theta [deg]   sigma   centre  contrast  derivative"
            << (cell ? "  nearest (hkl)  Bragg   dev" : "") << "\n";
  for (const Row& r : rows) {
    char line[256];
    // The field widths match the heading printed above (82 characters up to "derivative"), so a
    // change to one needs the same change in the other.
    std::snprintf(line, sizeof line, "%5d  %-16s  %5d  %11.4f  %6.4f  %+7.3f  %8.3f  %10.4f", r.trace,
                  BandVerdictText(r.m.verdict), r.m.order, r.m.thetaDeg, r.m.thetaSigmaDeg,
                  r.m.centreOffsetDeg, r.m.contrast, r.m.derivativeThetaDeg);
    std::cout << line;
    if (r.hasBragg) {
      // The empty string printed with a variable width pads the indices so that the Bragg column
      // lines up: (1 1 1) has 3 characters and gets 6 spaces, (-1 1 3) has 4 and gets 5. The
      // maximum with 0 matters because printf takes a negative width as left alignment and would
      // pad again. The deviation is in percent here, but a fraction in the JSON.
      std::snprintf(line, sizeof line, "  (%d %d %d)%*s %6.3f  %+5.1f %%", r.bragg.h, r.bragg.k, r.bragg.l,
                    std::max(0, 9 - int(std::to_string(r.bragg.h).size() + std::to_string(r.bragg.k).size() +
                                        std::to_string(r.bragg.l).size())),
                    "", r.bragg.thetaDeg, 100 * (r.m.thetaDeg / r.bragg.thetaDeg - 1));
      std::cout << line;
    }
    std::cout << "\n";
    if (r.m.reason[0]) std::cout << "       " << r.m.reason << "\n";
  }
  if (o.store) std::cout << "Stored " << stored.size() << " good widths into " << pattern.projectPath.string() << "\n";
  // RunMeasure has replaced `calibration` by the new fit before printing, so these are the new
  // numbers.
  if (o.calibrate)
    std::cout << "Calibration stored in Setup.ini: theta_Bragg = " << Fmt("%.4f", calibration.factor)
              << Fmt(" (+- %.4f)", calibration.factorSigma) << Fmt(" x theta %+.4f", calibration.offsetDeg)
              << Fmt(" (+- %.4f) deg", calibration.offsetSigmaDeg) << ", from " << calibration.bands << " bands\n";
}

// Runs the verb and returns the exit code. The --calibration switch is written to Setup.ini before
// the trace numbers are checked, so it stays changed even when the run then ends on an unknown
// trace.
int RunMeasure(const MeasureOptions& o) {
  auto pattern = std::make_unique<LoadedPattern>();
  std::string error;
  if (const int rc = LoadPatternWithPcOptions(o.image, o.pc, *pattern); rc != kExitOk) return rc;
  Engine& e = pattern->engine;
  PatternModel& m = e.model;
  // Another PC moves every plane normal of the traces drawn on the pattern: the circles measured
  // across must be those of the lines on the screen under that PC, as the window would rebuild them.
  if (!o.pc.pc.empty()) RebuildTraces(m, e);

  // The settings as the window reads them; rewriting "Setup.ini" keeps every key it knows.
  auto settings = std::make_unique<Engine>();
  ReadSettings(*settings);
  // A reference into `settings`, not a copy: what is assigned to it below is what WriteSetupFile
  // writes.
  BandCalibration& calibration = settings->bandCalibration;
  if (!o.calibrationSwitch.empty()) {
    // The option check admits only "on" and "off", so whatever is not "on" here is "off".
    calibration.enabled = o.calibrationSwitch == "on";
    if (!WriteSetupFile(*settings)) {
      std::cerr << "varnex: could not write Setup.ini\n";
      return kExitWrite;
    }
  }
  // Measuring for --calibrate leaves the stored correction out, as --raw does; otherwise the new
  // fit would be built on top of the old one.
  const BandCalibration* applied = (o.raw || o.calibrate) ? nullptr : &calibration;

  std::vector<int> which = o.traces;
  // The count is clamped to 0..kMaxTraces, so a project without traces gives an empty list and a
  // report without rows.
  if (which.empty())
    for (int t = 0; t < std::clamp(m.traceCount, 0, kMaxTraces); ++t) which.push_back(t);
  // Numbers start at 0: with 5 traces, 0 to 4 pass and 5 is refused. The whole list is checked
  // before the first fit, so a wrong number ends the run before any width is measured or stored. A
  // number given twice passes and gives two rows.
  for (int t : which)
    if (t < 0 || t >= m.traceCount) {
      std::cerr << "varnex: trace " << t << " does not exist (the project has " << m.traceCount
                << " traces)\n";
      return kExitInput;
    }

  // Allocated once and handed to each fit of the loop in turn.
  auto scratch = std::make_unique<BandMeasureScratch>();
  const bool cell = HoldsCell(e.latticeParams);
  std::vector<Row> rows;
  for (int t : which) {
    Row r;
    r.trace = t;
    r.m = MeasureTraceBand(e.workingImage, m.planeNormal[size_t(t)], m.pc, m.wavelength, applied,
                           *scratch, e.patternWidth);
    // A measurement without an order above 0 is not compared with the cell. A Bragg angle that is
    // not positive counts as no match, which keeps the later divisions by it defined.
    if (cell && r.m.order > 0) {
      r.bragg = NearestCellReflection(e.latticeParams, m.wavelength, r.m.thetaDeg, r.m.order);
      r.hasBragg = r.bragg.thetaDeg > 0;
    }
    rows.push_back(r);
  }

  std::vector<int> stored;
  if (o.store) {
    // A trace is listed only when its verdict is good and StoreMeasuredWidth has accepted it.
    for (const Row& r : rows)
      if (r.m.verdict == BandVerdict::kGood && StoreMeasuredWidth(e.model, e, r.trace, r.m)) stored.push_back(r.trace);
    // With nothing accepted, neither the project nor its backup folder is touched.
    if (!stored.empty() && !StoreProject(*pattern, error)) {
      std::cerr << error << "\n";
      return kExitWrite;
    }
  }

  // This follows the store step, so widths stored by the same run were measured without the
  // correction fitted here.
  if (o.calibrate) {
    // Without a cell no row has a reflection, and the fit would fail for want of points; this test
    // names the real reason instead.
    if (!cell) {
      std::cerr << "varnex: the project holds no cell (a, b, c); --calibrate needs a known phase\n";
      return kExitInput;
    }
    std::vector<CalibrationPoint> points;
    // The raw width is paired with the Bragg angle because the correction maps the one to the
    // other; the sigma of the width goes along as the third value.
    for (const Row& r : rows)
      if (r.m.verdict == BandVerdict::kGood && r.hasBragg)
        points.push_back({r.m.rawThetaDeg, r.bragg.thetaDeg, r.m.thetaSigmaDeg});
    // The fit goes into a separate object, so when it fails the stored correction stays as it was,
    // in memory and in Setup.ini.
    BandCalibration found;
    if (!FitBandCalibration(points.data(), int(points.size()), found)) {
      std::cerr << "varnex: too few good bands to calibrate (" << points.size() << ", at least 3)\n";
      return kExitInput;
    }
    // A new correction is switched on at once, even when the old one was off or the same command
    // gave --calibration off.
    found.enabled = true;
    calibration = found;
    if (!WriteSetupFile(*settings)) {
      std::cerr << "varnex: could not write Setup.ini\n";
      return kExitWrite;
    }
  }

  if (o.json)
    PrintMeasureJson(o, *pattern, calibration, rows, stored);
  else
    PrintMeasureText(o, *pattern, calibration, applied, cell, rows, stored);
  return kExitOk;
}

}  // namespace

// CLI11 keeps references to the fields of `options` and writes to them while parsing, after this
// function has returned. The copy of the shared pointer in the lambda keeps the object alive until
// the verb runs.
void RegisterMeasureVerb(CLI::App& app, VerbRegistry& verbs) {
  auto options = std::make_shared<MeasureOptions>();
  CLI::App* measure = app.add_subcommand(
      "measure", "Measure the band width of every trace on the pattern (the band-profile fit)");
  measure->add_option("IMAGE", options->image, "Pattern image (its project NAME.gpd lies beside it)")->required();
  measure->add_flag("--json", options->json, "Print one JSON object instead of text");
  measure->add_flag("--store", options->store,
                    "Write the good widths into the project as key S does (backup first)");
  measure->add_option("--trace", options->traces, "Measure only trace N (repeatable)");
  measure->add_flag("--raw", options->raw, "Do not apply the stored calibration");
  measure->add_flag("--calibrate", options->calibrate,
                    "Fit and store a correction against the project's cell (a known phase)");
  measure->add_option("--calibration", options->calibrationSwitch,
                      "Switch the stored correction on or off")
      ->check(CLI::IsMember({"on", "off"}));
  measure->footer(kMeasureFooter);
  AddPcOptions(measure, options->pc);
  verbs.Add(measure, [options] { return RunMeasure(*options); });
}

}  // namespace varnex::cli
