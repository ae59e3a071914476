// `varnex solve IMAGE`: loads a pattern and its project as the program does, runs one frame's
// compute stages with the lattice search switched on and prints the "Lattice solutions" table;
// optionally chooses a row as a double-click on it does and prints the indexing it gives.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/cli_common.h"
#include "app/cli_pc_option.h"
#include "app/cli_pc_refine.h"
#include "document/editing.h"
#include "document/frame.h"
#include "model/pipeline.h"

namespace varnex::cli {
namespace {

// Runs the compute stages on a loaded pattern with the lattice search switched on and reports the
// solution table as text or JSON. RunSolve loads the pattern into a LoadedPattern, Solve sets the
// search options on its Engine and runs the stages, and SolveJson or PrintText then read the
// results straight from that Engine. SolveRun carries beside it what belongs to an earlier moment:
// the first frame's timings and the outcome of the band check. The printers therefore have to run
// after Solve, on the same LoadedPattern.
constexpr double kDefaultAngleTolDeg = 1.0;
constexpr double kDefaultLengthTolPercent = 2.0;
// Degrees per radian, the factor the solution table uses.
constexpr double kRadToDeg = 57.29577791868205;

// CLI11 prints this after the options, followed by kRefinePcHelp, which is the "below" of the
// pcRefinement entry. The keys and limits in it are plain text and must be changed by hand
// together with SolveJson and SolutionJson.
constexpr const char* kSolveFooter = R"(The pattern and its project are read as "Load" reads them; nothing is written. One frame
of the compute stages runs (rebuild, crossings, band derivation, shortest vectors, lattice
search) and the 14 rows of the lattice-solution table are printed in row order:
   0 cP   1 cI   2 cF   3 hP   4 hR   5 tP   6 tI   7 oP   8 oC   9 oI  10 oF  11 mP
  12 mC (its symbol is mA, mB, mC or err after the search)  13 aP
A found row reads as the panel shows it (angles in degrees, phi the angle deviation in
degrees, delta the relative length deviation; a ranked row ends with "#rank", the p-value
and sigma(a)); refined solutions add rank, p, consistent or worse, fom, rms, indexed and
the standard uncertainties sigma. A row not found reads "not found".
Ranking: every found row's cell is refined under that row's metric (cubic: a; hexagonal,
rhombohedral, tetragonal: two parameters; ... triclinic: all six) and tested against the
free cell by chi^2 at the data's scatter, with the PC's sigma (0.005 pattern widths) as a
systematic part; p is the test's p-value. Rank 1 is the highest-symmetry row with
p >= 0.01 ("consistent"); rows below are "worse" and follow by p. "Best:" names rank 1.
With fewer than seven band widths, the seven traces of the first quadrilateral get widths
derived along its zones from the first measured one among them (or, with none measured there,
from an arbitrary width): the shape is then found from the directions and zones alone, and the
scale from every measured width, or with none is unknown ("Scale: unknown"; the rows show
a:b:c). Whenever widths are derived (so also with band connections), the scale is the one most
measured widths agree with, each taken as order 1, 2 or 3 of its plane, averaged over them;
the others are rejected and counted ("Scale: from N measured band widths (+-S %), M rejected").
Cells are in their conventional settings: monoclinic b unique, beta >= 90, centring C;
orthorhombic C with the C face; the triclinic cell Niggli-reduced.

--select ROW chooses that row as a double-click on it does: the bands are checked against
the solution (the text output prints the check's message) and the next frame indexes the
drawn poles [uvw] and every trace (hkl).
--timings prints each stage of the first frame with its own duration ("%.2f ms").
--pc X,Y,Z (in --pc-convention, default varnex) replaces the project's PC for the run; the
file is not changed. 'varnex pc convert --help' describes the conventions.

With --json one object is printed:
  image            absolute path of the pattern image
  project          the .gpd beside the image
  angleTolerance   angle tolerance used [deg]
  lengthTolerance  length tolerance used [percent]
  traces           number of traces after the rebuild
  bands            number of traces with a band width (measured or derived)
  bandConnections  number of band connections
  shortestVectors  number of shortest reciprocal vectors (0: fewer than 5 bands)
  poles            number of drawn poles
  intersections    number of trace crossings
  solutions        14 objects in row order:
     row, system, symbol, found (false: nothing else follows), a, b, c [A],
     ratios {b/a, c/a}, alpha, beta, gamma [deg], volume [A^3], angleDeviation [deg],
     lengthDeviation [fraction], sigma {a, b, c [A], alpha, beta, gamma [deg]},
     rms [fraction of |g|], indexed (bands), fom, rank (1 = best; 0 = not refined),
     freeParameters (cell parameters the row's metric leaves free), chi2Rise
     (chi^2 of the row's metric over the free cell), pValue, consistent (pValue >= 0.01);
     row 4 (hR) also hexagonal {a, c [A], c/a}, the same lattice on hexagonal axes
  best             row index of rank 1, null when no row was ranked
  dataSigma        relative scatter of the band vectors along their normals (the widths'),
                   estimated from the free fit's residuals (at least 0.1 degree in radians)
  directionSigma   their scatter across the normals [rad] (at least the PC's sigma / z)
  selected         only with --select: {row, found, incorrectBands, message,
                   poles [[u, v, w]] one per drawn pole, traces [[h, k, l]] one per trace}
                   (found false: the row has no solution; the lists are then empty)
  scaleKnown       false when no band has a measured width (or none lies along a lattice
                   vector of the shape found): the shape is found from widths
                   derived along zones from an arbitrary one, a, b, c, volume, sigma a, b, c
                   and hexagonal a, c are then null and only ratios and angles hold
  provisionalWidths  widths derived along zones because fewer than seven bands had one
  derivedWidthBands  bands of the search whose widths were derived along zones
                   (by band connections or provisionally)
  scaleWidths      measured widths that set the scale: with derived widths, those that agree
                   on one scale (each as order 1, 2 or 3 of its plane); with every width
                   measured, the bands the free fit indexed
  scaleOutliers    measured widths rejected (not fitted): they agree with no common scale,
                   or no lattice vector lies along their normal (or, every width measured,
                   bands the free fit left out)
  scaleSigma       relative standard uncertainty of the scale from the measured widths: 3 %
                   (or their scatter) over the square root of their number, and 2 % that all
                   widths share in quadrature; 0 with every width measured, whose scale's
                   uncertainty is part of each cell's sigma
  notes            texts printed under the table (such as the note on derived widths)
  timings          only with --timings: [{label, ms}]
  warnings         every message the program would show while loading
  pc               the PC used [x, y, z] in pattern units
  pcRefinement     only with --refine-pc (below)
Exit status: 0 on success, 2 when IMAGE is missing or is not a decodable image, 1 for a
--pc or --pc-convention that cannot be used, other non-zero values for usage errors (such
as a ROW outside 0..13).)";

// An empty select means no row was asked for, which keeps row 0 a valid choice. The tolerances are
// in the units the user types; Solve converts where the engine differs.
struct SolveOptions {
  std::string image;
  bool json = false;
  double angleTolDeg = kDefaultAngleTolDeg;
  double lengthTolPercent = kDefaultLengthTolPercent;
  std::optional<int> select;
  bool timings = false;
  bool refinePc = false;
  PcOptions pc;
};

// One stage's duration, copied out of the engine's clock so that a second frame cannot change it.
struct StageTime {
  std::string label;
  double ms = 0;
};

// The outcome of --select, taken between the two frames. With found false the count stays 0 and
// the printers give no indices.
struct Selection {
  int row = -1;
  bool found = false;
  int incorrectBands = 0;
  std::string message;   // the band check's message, "" when every band is explained
};

// What the printers need beyond the engine's own state; selection is empty without --select.
struct SolveRun {
  std::vector<StageTime> timings;   // of the first frame
  std::optional<Selection> selection;
};

// fmt must hold exactly one conversion for a double, since nothing checks it here: Format(",%.2f",
// 90) gives ",90.00". Text beyond 63 characters is cut off.
std::string Format(const char* fmt, double v) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, v);
  return text;
}

// A trace has a band when its theta is above 0. The trace count is held between 0 and kMaxTraces
// before it bounds the array index.
int BandsWithWidth(const PatternModel& m) {
  int n = 0;
  for (int t = 0; t < std::clamp(m.traceCount, 0, kMaxTraces); ++t) n += m.theta[t] > 0;
  return n;
}

// Runs one frame and, with --select, the choice and a second frame. The results stay in p.engine,
// so with --select the table shown is the second frame's while the timings are the first's.
SolveRun Solve(LoadedPattern& p, const SolveOptions& o) {
  Engine& e = p.engine;
  SolveRun run;
  e.latticeSearchEnabled = 1;
  e.refinePcWithLattice = o.refinePc ? 1 : 0;
  e.angleTolerance = o.angleTolDeg;
  // The engine takes a fraction where the option is in percent: 2 becomes 0.02. The angle
  // tolerance stays in degrees.
  e.lengthTolerance = o.lengthTolPercent / 100;
  e.requests.SetAll();
  // RunComputeStages gets nothing but the engine, so the switches, tolerances and requests must be
  // in place by now.
  RunComputeStages(e);
  for (int i = 0; i < e.clock.timings.count; ++i)
    run.timings.push_back({e.clock.timings.entries[i].label, StageMilliseconds(e, i)});

  if (o.select) {
    // A double-click on the row: choose it and check the bands; the next frame re-runs the
    // search and indexes poles and traces with the chosen solution.
    const size_t before = p.dialogs.log.size();
    ChooseLatticeSolution(e, *o.select, e.lattice.solutions);
    Selection s;
    s.row = *o.select;
    // A null pointer after the choice means that the row has no solution.
    s.found = e.model.selectedSolution != nullptr;
    for (size_t i = before; i < p.dialogs.log.size(); ++i) s.message += p.dialogs.log[i].text;
    const PatternModel& m = e.model;
    // Adds 1 for each trace that has a width and is marked incorrect. s.found is part of the test,
    // so a row without a solution counts no bands, whatever the marks hold.
    for (int t = 0; t < std::clamp(m.traceCount, 0, kMaxTraces); ++t)
      s.incorrectBands += s.found && m.theta[t] > 0 && m.incorrectBand[t];
    RunComputeStages(e);
    run.selection = s;
  }
  return run;
}

// Gives the array [h, k, l]. For a pole the same three fields hold u, v, w.
nlohmann::json Triple(const MillerIndex& i) { return {i.h, i.k, i.l}; }

// Angles and their sigmas are held in radians and turned into degrees here, while angleDeviation
// is passed on unchanged because it is in degrees already.
nlohmann::json SolutionJson(const BravaisSolution& s, int row) {
  using nlohmann::json;
  nlohmann::json j = {{"row", row},
                      {"system", CrystalSystemName(row)},
                      {"symbol", s.found ? std::string(s.symbol) : std::string(DefaultLatticeSymbol(row))},
                      {"found", s.found != 0}};
  // A row without a solution ends here with four keys, so a reader must test "found" before asking
  // for the cell.
  if (!s.found) return j;
  // Without a measured width the lengths are in an arbitrary unit: null, the ratios hold.
  const bool scale = !s.scaleUnknown;
  // Both branches are wrapped in json because ?: needs one common type for a number and null.
  j["a"] = scale ? json(s.a) : json(nullptr);
  j["b"] = scale ? json(s.b) : json(nullptr);
  j["c"] = scale ? json(s.c) : json(nullptr);
  // The unknown unit cancels in a ratio, so these are given with or without a scale. The test on a
  // avoids a division by zero.
  j["ratios"] = {{"b/a", s.a > 0 ? s.b / s.a : 0.0}, {"c/a", s.a > 0 ? s.c / s.a : 0.0}};
  j["alpha"] = s.alpha * kRadToDeg;
  j["beta"] = s.beta * kRadToDeg;
  j["gamma"] = s.gamma * kRadToDeg;
  j["volume"] = scale ? json(s.volume) : json(nullptr);
  j["angleDeviation"] = s.angleDeviation;
  j["lengthDeviation"] = s.lengthDeviation;
  // The length uncertainties become null together with the lengths; those of the angles hold
  // either way.
  j["sigma"] = {{"a", scale ? json(s.sigma.a) : json(nullptr)},
                {"b", scale ? json(s.sigma.b) : json(nullptr)},
                {"c", scale ? json(s.sigma.c) : json(nullptr)},
                {"alpha", s.sigma.alpha * kRadToDeg},
                {"beta", s.sigma.beta * kRadToDeg},
                {"gamma", s.sigma.gamma * kRadToDeg}};
  j["rms"] = s.rms;
  j["indexed"] = s.indexed;
  j["fom"] = s.fom;
  j["rank"] = s.rank;
  j["freeParameters"] = s.freeParameters;
  j["chi2Rise"] = s.chi2Rise;
  j["pValue"] = s.pValue;
  j["consistent"] = s.consistent != 0;
  // For a = 1, alpha = 90 degrees gives a_h = 1.414, c_h = 1.732 and c/a = 1.225; alpha = 60
  // degrees gives 1, 2.449 and 2.449.
  if (row == kRhombohedral) {
    // The same lattice on hexagonal axes: a_h = 2 a sin(alpha / 2), c_h = a sqrt(3 (1 + 2 cos alpha)).
    const double ah = 2 * s.a * std::sin(s.alpha / 2);
    // At alpha = 120 degrees the bracket is 0, and rounding can take it just below; max keeps sqrt
    // from returning NaN.
    const double ch = s.a * std::sqrt(std::max(0.0, 3 * (1 + 2 * std::cos(s.alpha))));
    j["hexagonal"] = {{"a", scale ? json(ah) : json(nullptr)}, {"c", scale ? json(ch) : json(nullptr)},
                      {"c/a", ah > 0 ? ch / ah : 0.0}};
  }
  return j;
}

// Reads the engine as the last frame left it. The objects "selected", "timings" and "pcRefinement"
// are present only when their options were given, so their absence is no sign of a failure.
nlohmann::json SolveJson(const LoadedPattern& p, const SolveOptions& o, const SolveRun& run) {
  using nlohmann::json;
  const Engine& e = p.engine;
  const PatternModel& m = e.model;
  json out;
  out["image"] = p.imagePath.string();
  out["project"] = p.projectPath.string();
  out["angleTolerance"] = o.angleTolDeg;
  out["lengthTolerance"] = o.lengthTolPercent;
  out["traces"] = m.traceCount;
  out["bands"] = BandsWithWidth(m);
  out["bandConnections"] = e.bandConnectionCount;
  out["shortestVectors"] = e.clock.shortestVectorCount;
  out["poles"] = m.drawnPoleCount;
  out["intersections"] = e.intersectionCount;
  out["pc"] = {m.pc.x, m.pc.y, m.pc.z};
  json solutions = json::array();
  // A row is added whether it was found or not, so the position in the array is the row number.
  for (int row = 0; row < kBravaisTypes; ++row) solutions.push_back(SolutionJson(e.lattice.solutions[row], row));
  out["solutions"] = solutions;
  const int best = e.lattice.bestRow;
  // bestRow is checked against the table's range and the row's found flag before it is reported;
  // null stands for no ranked row.
  out["best"] = best >= 0 && best < kBravaisTypes && e.lattice.solutions[best].found ? json(best) : json(nullptr);
  out["scaleKnown"] = e.lattice.ScaleKnown();
  out["provisionalWidths"] = e.provisionalWidthCount;
  out["dataSigma"] = e.lattice.dataSigma;
  out["directionSigma"] = e.lattice.directionScatter;
  out["derivedWidthBands"] = e.lattice.derivedWidthBands;
  out["scaleWidths"] = e.lattice.scale.widths;
  out["scaleOutliers"] = e.lattice.scale.outliers;
  out["scaleSigma"] = e.lattice.scale.sigma;
  // LatticeNotes fills the array and returns how many entries it set. The array is not
  // initialised, so entries from n on must not be read.
  const char* notes[kMaxLatticeNotes];
  json noteList = json::array();
  for (int i = 0, n = LatticeNotes(e.lattice, notes); i < n; ++i) noteList.push_back(notes[i]);
  out["notes"] = noteList;
  if (run.selection) {
    const Selection& s = *run.selection;
    json poles = json::array(), traces = json::array();
    // The indices belong to the chosen solution, so without one both lists stay empty. The counts
    // are clamped to the array sizes before they bound the loops.
    if (s.found) {
      for (int i = 0; i < std::clamp(m.drawnPoleCount, 0, kMaxPoles); ++i) poles.push_back(Triple(m.poleIndices[i]));
      for (int t = 0; t < std::clamp(m.traceCount, 0, kMaxTraces); ++t) traces.push_back(Triple(m.traceIndices[t]));
    }
    out["selected"] = {{"row", s.row},
                       {"found", s.found},
                       {"incorrectBands", s.incorrectBands},
                       {"message", s.message},
                       {"poles", poles},
                       {"traces", traces}};
  }
  if (o.timings) {
    json timings = json::array();
    for (const StageTime& t : run.timings) timings.push_back({{"label", t.label}, {"ms", t.ms}});
    out["timings"] = timings;
  }
  if (o.refinePc) out["pcRefinement"] = PcRefinementJson(e);
  out["warnings"] = p.Warnings();
  return out;
}

// The part of a table line that follows SolutionRowText. A row with neither indexed bands nor a
// rank gets "", so its line ends after the cell.
std::string RefinementText(const BravaisSolution& s) {
  if (s.indexed <= 0 && s.rank <= 0) return "";
  std::string text = "  rank=" + std::to_string(s.rank) + Format("  p=%.3g", s.pValue) +
                     (s.consistent ? "  consistent" : "  worse") + Format("  fom=%.1f", s.fom) +
                     Format("  rms=%.5f", s.rms) + "  indexed=" + std::to_string(s.indexed);
  // Without a scale the length uncertainties have no unit and are left out; the angle ones below
  // do not depend on it.
  if (!s.scaleUnknown)
    text += Format("  \xCF\x83(a,b,c)=%.4f", s.sigma.a) + Format(",%.4f", s.sigma.b) + Format(",%.4f", s.sigma.c);
  text += Format("  \xCF\x83(\xCE\xB1,\xCE\xB2,\xCE\xB3)=%.2f", s.sigma.alpha * kRadToDeg) +
          Format(",%.2f", s.sigma.beta * kRadToDeg) + Format(",%.2f", s.sigma.gamma * kRadToDeg);
  return text;
}

// The caller picks the brackets: square ones for a direction and round ones for a plane, as in [1
// 1 0] and (1 1 0).
std::string IndexText(const char* open, const MillerIndex& i, const char* close) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%d %d %d%s", open, i.h, i.k, i.l, close);
  return text;
}

// The text counterpart of SolveJson. Both read the same engine state, so a change to what one
// reports usually concerns the other.
void PrintText(const LoadedPattern& p, const SolveOptions& o, const SolveRun& run, std::ostream& os) {
  const Engine& e = p.engine;
  const PatternModel& m = e.model;
  os << "Image:            " << p.imagePath.string() << "\n";
  os << "Project:          " << p.projectPath.string() << (p.projectExists ? "\n" : " (none: an empty project)\n");
  os << "Traces:           " << m.traceCount << " (" << BandsWithWidth(m) << " with a band width), "
     << e.bandConnectionCount << " band connections\n";
  os << "Poles:            " << m.drawnPoleCount << ", intersections " << e.intersectionCount << "\n";
  os << "Shortest vectors: " << e.clock.shortestVectorCount << "\n";
  for (const std::string& w : p.Warnings()) {
    // Each warning takes one line. The newlines at its end are removed first, so that they do not
    // become trailing blanks: a message of "a", newline, "b", newline prints as "a b".
    std::string line = w;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    for (char& c : line)
      if (c == '\n') c = ' ';
    os << "Warning:          " << line << "\n";
  }
  os << "Lattice solutions" << Format(" (angle tolerance %g\xC2\xB0,", o.angleTolDeg)
     << Format(" length tolerance %g %%)", o.lengthTolPercent);
  // A cell needs three independent vectors, so with two or fewer the heading itself says why the
  // rows below stay empty.
  if (e.clock.shortestVectorCount <= 2) os << ": the search needs at least five bands with a width";
  os << "\n";
  // The line appears when widths were derived or the scale was fitted from measured ones;
  // otherwise there is nothing to add about the scale.
  if (e.provisionalWidthCount > 0 || e.lattice.scale.fromWidths) {
    os << "Scale:            ";
    // The scaleKnown field and the ScaleKnown() method are two different tests. The field is asked
    // first, for no measured width at all; the method then catches measured widths that lie along
    // no lattice vector. With the branches swapped, the first case could get the second message.
    if (!e.lattice.scaleKnown)
      os << "unknown (no measured band width)";
    else if (!e.lattice.ScaleKnown())
      os << "unknown (no measured band width lies along a lattice vector of the shape)";
    else if (e.lattice.scale.fromWidths)
      os << "from " << e.lattice.scale.widths << " measured band width" << (e.lattice.scale.widths == 1 ? "" : "s")
         << Format(" (\xC2\xB1%.1f %%)", 100 * e.lattice.scale.sigma) << ", " << e.lattice.scale.outliers
         << " rejected";
    else
      os << "from the measured band widths";
    if (e.provisionalWidthCount > 0) os << "; " << e.provisionalWidthCount << " widths derived along zones for the shape";
    os << "\n";
  }
  for (int row = 0; row < kBravaisTypes; ++row) {
    const BravaisSolution& s = e.lattice.solutions[row];
    // One-digit rows get a blank in front so that the columns line up with rows 10 to 13.
    os << (row < 10 ? " " : "") << row << "  ";
    if (s.found)
      os << SolutionRowText(s, row) << RefinementText(s) << "\n";
    else
      os << CrystalSystemName(row) << ", " << DefaultLatticeSymbol(row) << ": not found\n";
  }
  const int best = e.lattice.bestRow;
  if (best >= 0 && best < kBravaisTypes && e.lattice.solutions[best].found)
    os << "Best: row " << best << " (" << CrystalSystemName(best) << ", " << e.lattice.solutions[best].symbol
       << Format("), p=%.3g", e.lattice.solutions[best].pValue) << "\n";
  const char* notes[kMaxLatticeNotes];
  for (int i = 0, n = LatticeNotes(e.lattice, notes); i < n; ++i) os << "Note: " << notes[i] << "\n";
  if (o.refinePc) os << PcRefinementText(e);
  if (run.selection) {
    const Selection& s = *run.selection;
    os << "Selected row " << s.row << ": ";
    if (!s.found) {
      os << "no solution; the band marks are cleared\n";
    } else {
      // An empty message means that the check had no complaint. Trailing newlines are cut first,
      // so a message of newlines alone counts as empty too.
      std::string message = s.message;
      while (!message.empty() && message.back() == '\n') message.pop_back();
      os << (message.empty() ? "every band with a width is explained" : message) << "\n";
      os << "Poles [uvw]:\n";
      // Format takes a double, so "%4.0f" is used to print the integer index, right-aligned in
      // four places.
      for (int i = 0; i < std::clamp(m.drawnPoleCount, 0, kMaxPoles); ++i)
        os << Format("  %4.0f  ", i) << IndexText("[", m.poleIndices[i], "]") << "\n";
      os << "Traces (hkl):\n";
      // The "incorrect" mark needs a width as well as the flag, the same rule by which Solve
      // counts incorrectBands.
      for (int t = 0; t < std::clamp(m.traceCount, 0, kMaxTraces); ++t)
        os << Format("  %4.0f  ", t) << IndexText("(", m.traceIndices[t], ")")
           << (m.theta[t] > 0 && m.incorrectBand[t] ? "  incorrect" : "") << "\n";
    }
  }
  if (o.timings)
    for (const StageTime& t : run.timings) os << t.label << Format("%.2f ms", t.ms) << "\n";
}

// LoadedPattern contains the whole Engine, so it is put on the heap rather than the stack. A
// failed load returns its own exit code before Solve runs or a table is printed.
int RunSolve(const SolveOptions& o) {
  auto pattern = std::make_unique<LoadedPattern>();
  if (const int rc = LoadPatternWithPcOptions(o.image, o.pc, *pattern); rc != kExitOk) return rc;
  const SolveRun run = Solve(*pattern, o);
  if (o.json)
    std::cout << SolveJson(*pattern, o, run).dump(2) << "\n";
  else
    PrintText(*pattern, o, run, std::cout);
  return kExitOk;
}

}  // namespace

// The parser writes into *options after this function has returned, and the callback reads it
// later still; the callback's copy of the shared pointer keeps the object alive for both.
void RegisterSolveVerb(CLI::App& app, VerbRegistry& verbs) {
  auto options = std::make_shared<SolveOptions>();
  CLI::App* solve = app.add_subcommand(
      "solve", "Run the lattice search on a pattern's project and print the lattice-solution table");
  solve->add_option("IMAGE", options->image, "Pattern image (its project NAME.gpd lies beside it)")->required();
  solve->add_flag("--json", options->json, "Print one JSON object instead of text");
  solve->add_option("--angle-tol", options->angleTolDeg, "Angle tolerance of the search [deg]")
      ->default_val(kDefaultAngleTolDeg)
      ->check(CLI::Range(0.0, 90.0));
  solve->add_option("--length-tol", options->lengthTolPercent, "Length tolerance of the search [percent]")
      ->default_val(kDefaultLengthTolPercent)
      ->check(CLI::Range(0.0, 100.0));
  // There is no default_val here, so the optional stays empty unless --select is typed. The upper
  // limit follows kBravaisTypes, which keeps the row within the solution table.
  solve->add_option("--select", options->select,
                    "Choose solution ROW (0..13) as a double-click on its row does")
      ->check(CLI::Range(0, kBravaisTypes - 1));
  solve->add_flag("--timings", options->timings, "Print each compute stage's duration");
  solve->add_flag("--refine-pc", options->refinePc, "Refine the PC with the lattice (the file is not changed)");
  AddPcOptions(solve, options->pc);
  solve->footer(std::string(kSolveFooter) + "\n\n" + kRefinePcHelp);
  verbs.Add(solve, [options] { return RunSolve(*options); });
}

}  // namespace varnex::cli
