// `varnex info IMAGE [--json]`: decodes a pattern image, reads the project beside it as the
// program does when it opens the pattern, and prints what was read.
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "app/cli_common.h"
#include "app/cli_pc_option.h"
#include "model/pipeline.h"

namespace varnex::cli {
namespace {

// Loads a pattern with its project and prints the engine's state, as one JSON object or as text.
// The run loads, applies a PC from the options, rebuilds and derives again if one was given,
// computes the crossings and only then prints, so both printers see the finished construction and
// change nothing in it. List counts are printed as stored, while the loops over the lists clamp
// them to the array capacity. The JSON printer passes its floats through a shortest-decimal
// conversion; the text printer rounds with printf formats.
constexpr const char* kInfoFooter = R"(The default output is readable text. With --json one object is printed:
  image            {path, width, height, enlargement, textureSide, textureScale, yToX}
                   width, height: the file's pixels; enlargement: factor k of the working
                   image; textureSide, textureScale, yToX: the pattern texture's numbers
  project          {path, exists}: the .gpd beside the image and whether it exists
  accVolt          accelerating voltage [kV]
  wavelength       relativistic electron wavelength [A]
  mpFile           master-pattern path from the project ("" when none)
  pc, pcShown      pattern centre [x, y, z] in pattern widths; as the panel shows it
                   (y and z in pattern heights)
  pcConvention     {name, value [x, y, z]}: the PC in --pc-convention (varnex by default)
  rotMx            orientation matrix, 9 numbers, row-major
  lattice          {a, b, c, alpha, beta, gamma} of the PC determination, angles in degrees
  traceCount       number of traces
  traces           [{x0, y0, a, b, theta, orders}]: point and unit direction in pattern
                   units, Bragg angle [rad] (0: no band width), orders of reflection
  connections      [[kind, first, second]]: kind 2 = pole where traces first and second
                   cross, kind 1 = trace through poles first and second
  bandConnections  [[reference, direction, target]] traces
  poles            [{direction, position}]: the declared poles after the rebuild, unit
                   direction [x, y, z] and pattern position [x, y] where the views draw
                   it (null when parallel to the pattern; directions nearer the horizon
                   than z = 0.02 are drawn at that limit)
  intersections    [{direction, position, traces}]: every crossing of the traces with the
                   traces through it
  (each trace's theta is the value after the band derivation; derived: true when it comes
   from a band connection rather than a measurement)
  warnings         every message the program would show while loading
Numbers that are not finite print as null.
--pc X,Y,Z (in --pc-convention) replaces the project's PC for this run; the file is not
changed. 'varnex pc convert --help' describes the conventions.
Exit status: 0 on success, 1 for a --pc or --pc-convention that cannot be used, 2 when
IMAGE is missing or is not a decodable image.)";

// The shortest decimal that reads back as the same float, so 0.5192f prints as 0.5192.
double Tidy(float v) {
  // A plain widening to double would make the JSON show the float's binary rounding as a tail of
  // extra digits. The shortest form of a float is far shorter than 32 characters, which leaves
  // room for the terminator that strtod needs.
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  if (ec != std::errc()) return double(v);
  *end = '\0';
  // NaN and infinity survive the trip through text as well, and the JSON library then prints them
  // as null.
  return std::strtod(text, nullptr);
}

// True when the trace's width is the target of a band connection.
bool IsDerivedBand(const Engine& e, int trace) {
  // The clamp keeps the index inside the array when the stored count is negative or too large; the
  // printing loops below do the same.
  for (int i = 0; i < std::clamp(e.bandConnectionCount, 0, kMaxBandConnections); ++i)
    if (e.bandConnections[size_t(i)].target == trace) return true;
  return false;
}

// The engine holds the PC in the varnex convention, so this converts outward only. GeometryOf
// takes the pattern's geometry from the engine and the options, which is why the options are
// passed along with the convention.
PcValue PcInConvention(const LoadedPattern& p, const PcOptions& o, PcConvention c) {
  const Vector3d& pc = p.engine.model.pc;
  return PcFromVarnex(c, {pc.x, pc.y, pc.z}, GeometryOf(p.engine, o));
}

// Reads poles, positions and crossings straight from the engine, so RunInfo must have called
// ComputeIntersections before. The key names are those listed in kInfoFooter and have to change
// together with it.
nlohmann::json InfoJson(const LoadedPattern& p, const PcOptions& pcOptions, PcConvention convention) {
  using nlohmann::json;
  const Engine& e = p.engine;
  const PatternModel& m = e.model;
  json out;
  out["image"] = {{"path", p.imagePath.string()},
                  {"width", e.patternWidth},
                  {"height", e.patternHeight},
                  {"enlargement", EnlargementFactor(e.patternWidth)},
                  {"textureSide", m.patternTextureSide},
                  {"textureScale", Tidy(m.textureScale)},
                  {"yToX", Tidy(m.y_to_x)}};
  out["project"] = {{"path", p.projectPath.string()}, {"exists", p.projectExists}};
  out["accVolt"] = Tidy(e.accVolt);
  out["wavelength"] = Tidy(m.wavelength);
  out["mpFile"] = e.mpFile;
  out["pc"] = {Tidy(m.pc.x), Tidy(m.pc.y), Tidy(m.pc.z)};
  out["pcShown"] = {Tidy(m.pcShown.x), Tidy(m.pcShown.y), Tidy(m.pcShown.z)};
  const PcValue converted = PcInConvention(p, pcOptions, convention);
  out["pcConvention"] = {{"name", PcConventionName(convention)},
                         {"value", {converted.x, converted.y, converted.z}}};
  // Pushed one by one so that each of the floats goes through Tidy.
  json rot = json::array();
  for (float v : m.rotMx.m) rot.push_back(Tidy(v));
  out["rotMx"] = rot;
  const LatticeParams& l = e.latticeParams;
  // The engine keeps the three angles in radians; the output is in degrees.
  out["lattice"] = {{"a", Tidy(l.a)},
                    {"b", Tidy(l.b)},
                    {"c", Tidy(l.c)},
                    {"alpha", Tidy(RadToDeg(l.alpha))},
                    {"beta", Tidy(RadToDeg(l.beta))},
                    {"gamma", Tidy(RadToDeg(l.gamma))}};
  // The clamped count drives the loop, but traceCount is reported as stored. A stored -1 would
  // print as -1 beside an empty traces array, so a reader should go by the array's length.
  const int traceCount = std::clamp(m.traceCount, 0, kMaxTraces);
  out["traceCount"] = m.traceCount;
  json traces = json::array();
  for (int i = 0; i < traceCount; ++i) {
    const Trace& t = m.traces[size_t(i)];
    traces.push_back({{"x0", Tidy(t.x0)},
                      {"y0", Tidy(t.y0)},
                      {"a", Tidy(t.a)},
                      {"b", Tidy(t.b)},
                      {"theta", Tidy(m.theta[size_t(i)])},
                      {"orders", m.ordersOfReflection[size_t(i)]},
                      {"derived", IsDerivedBand(e, i)}});
  }
  out["traces"] = traces;
  json connections = json::array();
  for (int i = 0; i < std::clamp(e.connectionCount, 0, kMaxConnections); ++i) {
    const Connection& c = e.connections[size_t(i)];
    // Three numbers in braces make a JSON array: a pole where traces 0 and 1 cross becomes [2, 0,
    // 1].
    connections.push_back({c.kind, c.first, c.second});
  }
  out["connections"] = connections;
  json bands = json::array();
  for (int i = 0; i < std::clamp(e.bandConnectionCount, 0, kMaxBandConnections); ++i) {
    const BandConnection& b = e.bandConnections[size_t(i)];
    bands.push_back({b.reference, b.direction, b.target});
  }
  out["bandConnections"] = bands;
  auto direction = [](const Vector3d& v) { return json::array({Tidy(v.x), Tidy(v.y), Tidy(v.z)}); };
  // A direction with z near 0 runs parallel to the pattern and meets it nowhere, so its stored
  // position has no meaning and null is given instead. PrintText leaves the position out by the
  // same limit, and the two should stay equal.
  auto position = [](const Vector3d& v, const Vector2f& at) {
    return std::fabs(v.z) > 1e-6f ? json::array({Tidy(at.x), Tidy(at.y)}) : json();
  };
  json poles = json::array();
  for (int i = 0; i < std::clamp(e.poleCount, 0, kMaxPoles); ++i)
    poles.push_back({{"direction", direction(e.poles[size_t(i)])},
                     {"position", position(e.poles[size_t(i)], e.polePositions[size_t(i)])}});
  out["poles"] = poles;
  json crossings = json::array();
  for (int i = 0; i < std::clamp(e.intersectionCount, 0, kMaxIntersections); ++i) {
    // Entry i here, in intersections and in intersectionPositions describes the same crossing, so
    // the three arrays share one index.
    const IntersectionTraces& through = m.intersectionTraces[size_t(i)];
    json list = json::array();
    for (int k = 0; k < std::clamp(through.count, 0, kMaxTracesPerIntersection); ++k) list.push_back(through.traces[k]);
    crossings.push_back({{"direction", direction(m.intersections[size_t(i)])},
                         {"position", position(m.intersections[size_t(i)], e.intersectionPositions[size_t(i)])},
                         {"traces", list}});
  }
  out["intersections"] = crossings;
  out["warnings"] = p.Warnings();
  return out;
}

// All six doubles are passed whatever the format uses, and printf ignores those left over. The
// format may therefore hold at most six conversions, all for floating point: integers arrive
// converted to double and need %.0f, because %d would read the wrong type. Text beyond 255
// characters is cut.
std::string Format(const char* fmt, double a = 0, double b = 0, double c = 0, double d = 0,
                   double e = 0, double f = 0) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, a, b, c, d, e, f);
  return text;
}

// Follows the order of InfoJson for most of its lines and relies on the same finished engine
// state. It leaves out which widths are derived, which InfoJson reports per trace.
void PrintText(const LoadedPattern& p, const PcOptions& pcOptions, PcConvention convention,
               std::ostream& os) {
  const Engine& e = p.engine;
  const PatternModel& m = e.model;
  const int k = EnlargementFactor(e.patternWidth);
  os << "Image:            " << p.imagePath.string() << "\n";
  os << "Size:             " << e.patternWidth << " x " << e.patternHeight << " px, enlargement "
     << k << " (working image " << e.workingImage.width << " x " << e.workingImage.height << ")\n";
  os << "Texture:          side " << m.patternTextureSide
     << Format(", textureScale %g, y_to_x %g\n", m.textureScale, m.y_to_x);
  os << "Project:          " << p.projectPath.string()
     << (p.projectExists ? "\n" : " (none: an empty project)\n");
  os << "Voltage:          " << Format("%g kV (wavelength %.5f A)\n", e.accVolt, m.wavelength);
  os << "Master pattern:   " << (e.mpFile.empty() ? "(none)" : e.mpFile)
     << (e.mpFile.empty() ? "" : e.masterPatternLoaded ? " (loaded)" : " (not loaded)") << "\n";
  os << "PC:               " << Format("%.6f %.6f %.6f", m.pc.x, m.pc.y, m.pc.z)
     << Format("  (shown %.6f %.6f %.6f)\n", m.pcShown.x, m.pcShown.y, m.pcShown.z);
  // In the varnex convention this line would only repeat the PC above.
  if (convention != PcConvention::Varnex) {
    const PcValue v = PcInConvention(p, pcOptions, convention);
    // The padding lines the values up with the other labels, which take 18 columns: 4 for the
    // opening, the name, 2 for the closing and 12 minus the name's length in blanks. A name of 5
    // characters gets 7 blanks. The subtraction is unsigned, so a convention name must not be
    // longer than 12 characters.
    os << "PC (" << PcConventionName(convention) << "):" << std::string(12 - std::string(PcConventionName(convention)).size(), ' ')
       << Format("%.6f %.6f %.6f\n", v.x, v.y, v.z);
  }
  for (int r = 0; r < 3; ++r)
    os << (r == 0 ? "rotMx:            " : "                  ")
       << Format("%9.6f %9.6f %9.6f\n", m.rotMx(r, 0), m.rotMx(r, 1), m.rotMx(r, 2));
  const LatticeParams& l = e.latticeParams;
  os << "Lattice:          "
     << Format("a %g  b %g  c %g  alpha %g  beta %g  gamma %g\n", l.a, l.b, l.c, RadToDeg(l.alpha),
               RadToDeg(l.beta), RadToDeg(l.gamma));
  os << "Traces:           " << m.traceCount << "\n";
  if (m.traceCount > 0)
    os << "    #         x0         y0          a          b  theta [deg]  orders\n";
  for (int i = 0; i < std::clamp(m.traceCount, 0, kMaxTraces); ++i) {
    const Trace& t = m.traces[size_t(i)];
    // Index and orders pass through Format as doubles, hence the %3.0f and %6.0f. Two calls are
    // needed because the row has seven values and Format takes six.
    os << Format("  %3.0f %10.6f %10.6f %10.6f %10.6f", i, t.x0, t.y0, t.a, t.b)
       << Format(" %12.4f  %6.0f\n", RadToDeg(m.theta[size_t(i)]), m.ordersOfReflection[size_t(i)]);
  }
  os << "Connections:      " << e.connectionCount << "\n";
  for (int i = 0; i < std::clamp(e.connectionCount, 0, kMaxConnections); ++i) {
    const Connection& c = e.connections[size_t(i)];
    // A kind that is neither of the two known ones is still printed with its numbers, so a project
    // with unexpected entries can be inspected.
    if (c.kind == kPoleAtCrossing)
      os << Format("  %4.0f  pole at the crossing of traces %.0f and %.0f\n", i, c.first, c.second);
    else if (c.kind == kTraceThroughPoles)
      os << Format("  %4.0f  trace through poles %.0f and %.0f\n", i, c.first, c.second);
    else
      os << Format("  %4.0f  kind %.0f (unknown): %.0f, %.0f\n", i, c.kind, c.first, c.second);
  }
  os << "Band connections: " << e.bandConnectionCount << "\n";
  for (int i = 0; i < std::clamp(e.bandConnectionCount, 0, kMaxBandConnections); ++i) {
    const BandConnection& b = e.bandConnections[size_t(i)];
    os << Format("  %4.0f  width of trace %.0f from trace %.0f through the zone with trace %.0f\n", i,
                 b.target, b.reference, b.direction);
  }
  os << "Poles:            " << e.poleCount << "\n";
  for (int i = 0; i < std::clamp(e.poleCount, 0, kMaxPoles); ++i) {
    const Vector3d& v = e.poles[size_t(i)];
    // The direction is printed in any case; the position follows only when the direction meets the
    // pattern.
    os << Format("  %4.0f  direction %9.6f %9.6f %9.6f", i, v.x, v.y, v.z)
       << (std::fabs(v.z) > 1e-6f ? Format("  at %.6f %.6f\n", e.polePositions[size_t(i)].x, e.polePositions[size_t(i)].y)
                   : std::string("\n"));
  }
  os << "Intersections:    " << e.intersectionCount << "\n";
  for (int i = 0; i < std::clamp(e.intersectionCount, 0, kMaxIntersections); ++i) {
    const IntersectionTraces& through = m.intersectionTraces[size_t(i)];
    os << Format("  %4.0f  traces", i);
    // The traces through the crossing are printed as indices into the trace table above, counted
    // from 0.
    for (int j = 0; j < std::clamp(through.count, 0, kMaxTracesPerIntersection); ++j) os << " " << through.traces[j];
    if (std::fabs(m.intersections[size_t(i)].z) > 1e-6f)
      os << Format("  at %.6f %.6f", e.intersectionPositions[size_t(i)].x, e.intersectionPositions[size_t(i)].y);
    os << "\n";
  }
  const std::vector<std::string> warnings = p.Warnings();
  os << "Warnings:         " << (warnings.empty() ? "none" : std::to_string(warnings.size())) << "\n";
  for (const std::string& w : warnings) {
    std::string line = w;
    // Indents the further lines of a message under its bullet. The replacement is 5 characters
    // long, a newline and four blanks, and the search goes on behind it; otherwise it would find
    // the same newline again without end. In "a\nb" the newline at 1 is replaced and the search
    // resumes at 6, on the b.
    for (size_t at = 0; (at = line.find('\n', at)) != std::string::npos; at += 5) line.replace(at, 1, "\n    ");
    os << "  - " << line << "\n";
  }
}

// Filled by the parser and read by RunInfo after parsing; pc stays empty inside when the project's
// PC is to be used.
struct InfoOptions {
  std::string image;
  bool json = false;
  PcOptions pc;
};

// The order matters: the load decodes and applies the PC options, the rebuild and the band
// derivation renew what depends on a new PC, and the crossings are computed from the traces that
// result. Any failure of the load ends the run with its exit code before anything is printed to
// standard output here.
int RunInfo(const InfoOptions& o) {
  auto pattern = std::make_unique<LoadedPattern>();
  if (const int rc = LoadPatternWithPcOptions(o.image, o.pc, *pattern); rc != kExitOk) return rc;
  PcConvention convention = PcConvention::Varnex;
  std::string error;
  ResolvePcConvention(o.pc, convention, error);   // checked by the load
  // Without --pc this step is skipped, because the load has already left the construction rebuilt
  // for the project's own PC.
  if (!o.pc.pc.empty()) {
    // Another PC moves every plane normal: rebuild and derive again as the window would.
    RebuildTraces(pattern->engine.model, pattern->engine);
    DeriveBandWidths(pattern->engine.model, pattern->engine);
  }
  // The load rebuilt the construction and derived the band widths; the crossings come next.
  ComputeIntersections(pattern->engine.model, pattern->engine, pattern->engine.crossingGrid);
  if (o.json)
    std::cout << InfoJson(*pattern, o.pc, convention).dump(2) << "\n";
  else
    PrintText(*pattern, o.pc, convention, std::cout);
  return kExitOk;
}

}  // namespace

// The options live in a shared pointer that the registered action holds, because the parser fills
// them and the action reads them after this function has returned.
void RegisterInfoVerb(CLI::App& app, VerbRegistry& verbs) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand(
      "info", "Decode a pattern image, read the project beside it and print what was read");
  info->add_option("IMAGE", options->image, "Pattern image (TIFF, BMP, PNG, JPEG or GIF)")->required();
  info->add_flag("--json", options->json, "Print one JSON object instead of text");
  AddPcOptions(info, options->pc);
  info->footer(kInfoFooter);
  verbs.Add(info, [options] { return RunInfo(*options); });
}

}  // namespace varnex::cli
