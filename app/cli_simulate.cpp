// `varnex simulate OUTPUT`: a kinematical Kikuchi pattern of a known crystal, with optionally its
// project (four base traces through the strongest zones, the true widths in a side file) and a
// stereographic master pattern.
#include <nlohmann/json.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <cctype>
#include <string>
#include <vector>

#include "app/cli_common.h"
#include "app/cli_pc_option.h"
#include "crystal/bragg.h"
#include "crystal/kikuchi_sim.h"
#include "io/png_writer.h"
#include "document/project_file.h"
#include "document/band_import.h"

namespace varnex::cli {
namespace {

// Turns command-line options into a simulated Kikuchi pattern and, on request, a master pattern, a
// project and a side file of band widths. RunSimulate drives the run: it parses the options, puts
// size, PC and wavelength into a temporary Engine, and computes one reflector list that the
// pattern, the master pattern, the band choice and the trace labels share. Intensities pass
// through ToFullScale into 0 to 1 before WriteGrey quantises them. The trace widths must be set
// before SaveProject runs, and the summary comes last.
constexpr double kDegD = 3.14159265358979323846 / 180;

// CLI11 prints this after the option list. Its ranges, defaults and JSON keys are plain text, so
// they must be changed by hand together with SimulateOptions, the add_option calls and
// PrintSimulation.
constexpr const char* kSimulateFooter = R"(The crystal: --cif FILE (cell, space group and atom sites; |F|^2 from electron scattering
factors, International Tables C 4.3.2.2, with Debye-Waller factors from the sites' U or B =
0.5 A^2), or --cell a,b,c,alpha,beta,gamma (or one length for a cubic cell) with --centring
P|I|F|A|B|C|R (the centring's reflection conditions, intensities falling off with |g|).
Each reflector (hkl) with |h|,|k|,|l| <= --max-index and |F|^2 at least --min-intensity of the
strongest is a band of half-width theta = asin(lambda |g| / 2) about its plane, of contrast
proportional to |F|, with an excess line along one edge and a deficiency line along the
other, on a smooth background brightest a little below the PC.
Orientation: Bunge Euler angles phi1,Phi,phi2 in degrees, passive, sample to crystal, in the
sample frame RD-TD-ND (as EDAX TSL and kikuchipy) with --sample-tilt (70) and
--detector-tilt (0); the PC in any convention (--pc, --pc-convention; default 0.5,0.5,0.5 in
pattern units). OUTPUT ending in .png is written as 8-bit PNG, anything else as a grey TIFF
of --bits 8 or 16, its grey scale spanning 5 to 95 % between the 0.2 and 99.8 percentiles
(brighter zone axes clip). --noise adds Gaussian noise of that standard deviation (fraction of full
scale), from --seed.
--project writes NAME.gpd beside OUTPUT: the strongest visible bands built by the zone law as
'varnex bands import' does (its four base traces lie on the strongest zones they share),
without band widths unless --with-widths; NAME_widths.json beside it gives each trace's
(hkl), true Bragg angle theta [rad] and relative |F|^2 for checking. An existing NAME.gpd is
replaced only with --force, and so are existing OUTPUT and master-pattern files.
--master FILE writes the stereographic master pattern of the upper hemisphere (square,
--master-size pixels, crystal frame: a along x), the image the "Master pattern" panel loads;
with --project the project names it ("MP_file=").
With --json a summary is printed: {image, width, height, accVolt, wavelength, pc, reflectors,
project, widths, master}.
Exit status: 0 on success, 1 for options or files that cannot be used.)";

// The options as typed: cell, euler and size stay text until ReadCrystal and RunSimulate parse
// them, so that a wrong count of numbers gets its own message. The initial values repeat those
// given to default_val in RegisterSimulateVerb; change both together.
struct SimulateOptions {
  std::string output;
  std::string cif;
  std::string cell;
  std::string centring = "P";
  double kv = 20;
  std::string euler = "0,0,0";
  double sampleTilt = 70, detectorTilt = 0;
  std::string size = "480,480";
  int bits = 8;
  double noise = 0;
  unsigned seed = 1;
  int maxIndex = 6;
  double minIntensity = 0.02;
  bool project = false, withWidths = false, force = false, json = false;
  std::string master;
  int masterSize = 1024;
  PcOptions pc;
};

// Reads a list of numbers with commas, blanks or an x between them, so "480,360" and "480x360"
// both give {480, 360}. The caller checks the count and the ranges. On false, out may still hold
// the numbers read before the bad one.
bool ParseNumbers(const std::string& text, std::vector<double>& out) {
  out.clear();
  std::string s = text;
  for (char& c : s)
    if (c == ',' || c == 'x' || c == 'X') c = ' ';
  std::istringstream in(s);
  double v;
  while (in >> v) out.push_back(v);
  // The loop ends at the first thing that is not a number. "1,2,q" stops at the q, before the end
  // of the text, so eof() is not set and the list is refused; an empty text is refused because
  // nothing was read.
  return in.eof() && !out.empty();
}

// Values scaled so that the 0.2 and 99.8 percentiles fall on 5 and 95 % of the full scale (the
// few brightest pixels, at the zone axes, would otherwise darken every band), with noise.
std::vector<double> ToFullScale(const std::vector<float>& image, double noise, unsigned seed, bool skipZeros) {
  std::vector<float> sorted;
  sorted.reserve(image.size());
  // With skipZeros a pixel of exactly 0 counts as blank. Leaving it out keeps a large blank area
  // from pulling the low percentile down to 0.
  for (float v : image)
    if (!(skipZeros && v == 0)) sorted.push_back(v);
  float lo = 0, hi = 0;
  if (!sorted.empty()) {
    // One value in 500 is cut at each end. For 480 x 480 pixels that is 230400 / 500 = 460, so a =
    // 460 and b = 230399 - 460 = 229939. With fewer than 500 values a is 0 and b the last index,
    // which gives the plain minimum and maximum.
    const size_t a = sorted.size() / 500, b = sorted.size() - 1 - sorted.size() / 500;
    // nth_element puts one element in its sorted place, which is cheaper than a full sort. lo is
    // copied before the second call, which reorders the vector again.
    std::nth_element(sorted.begin(), sorted.begin() + long(a), sorted.end());
    lo = sorted[a];
    std::nth_element(sorted.begin(), sorted.begin() + long(b), sorted.end());
    hi = sorted[b];
  }
  std::mt19937 rng(seed);
  // normal_distribution requires a positive deviation, so 1 is passed when there is no noise;
  // gauss is not drawn from in that case.
  std::normal_distribution<double> gauss(0, noise > 0 ? noise : 1);
  std::vector<double> out(image.size());
  for (size_t i = 0; i < image.size(); ++i) {
    // out starts at 0, so a blank pixel stays black and takes neither scaling nor noise.
    if (skipZeros && image[i] == 0) continue;
    // Maps lo to 0.05 and hi to 0.95. With lo = 10 and hi = 110, a pixel of 60 gives 0.05 + 0.9 *
    // 0.5 = 0.5, and one of 130 gives 1.13, which the clamp cuts to 1. An image of one value has
    // hi == lo and becomes mid-grey instead of dividing by zero.
    double v = hi > lo ? 0.05 + 0.9 * (image[i] - lo) / (hi - lo) : 0.5;
    if (noise > 0) v += gauss(rng);
    // WriteGrey multiplies by 255 or 65535 and narrows to unsigned integers, so values beyond 0 to
    // 1 would wrap round.
    out[i] = std::clamp(v, 0.0, 1.0);
  }
  return out;
}

// Expects w * h values, row by row and each from 0 to 1. The extension, in any case, picks the
// format; bits matters for TIFF alone. On failure it returns false with the reason in error.
bool WriteGrey(const std::filesystem::path& path, const std::vector<double>& v, int w, int h, int bits,
               std::string& error) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") {
    RgbImage rgb{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
    for (size_t i = 0; i < v.size(); ++i) rgb.pixels[i * 3] = rgb.pixels[i * 3 + 1] = rgb.pixels[i * 3 + 2] = uint8_t(std::lround(v[i] * 255));
    std::string bytes;
    if (!EncodePng(rgb, bytes)) {
      error = "cannot encode the PNG";
      return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) error = "cannot write " + path.string();
    return bool(out);
  }
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) {
    error = "cannot write " + path.string();
    return false;
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
  bool ok = true;
  // Both buffers are filled for each row, and the write picks the one whose sample size matches
  // TIFFTAG_BITSPERSAMPLE; a mismatch would make libtiff read the wrong number of bytes.
  std::vector<uint8_t> row8(static_cast<size_t>(w));
  std::vector<uint16_t> row16(static_cast<size_t>(w));
  for (int y = 0; y < h && ok; ++y) {
    for (int x = 0; x < w; ++x) {
      const double value = v[size_t(y) * size_t(w) + size_t(x)];
      row8[size_t(x)] = uint8_t(std::lround(value * 255));
      row16[size_t(x)] = uint16_t(std::lround(value * 65535));
    }
    ok = TIFFWriteScanline(tif, bits == 16 ? static_cast<void*>(row16.data()) : row8.data(), uint32_t(y), 0) == 1;
  }
  // Closing writes out the TIFF directory and frees the handle, so it also runs after a failed
  // row.
  TIFFClose(tif);
  if (!ok) error = "cannot write " + path.string();
  return ok;
}

// The crystal of --cif or --cell and --centring; false with the message when it cannot be used.
bool ReadCrystal(const SimulateOptions& o, CrystalModel& crystal, std::string& message) {
  auto fail = [&message](const std::string& text) {
    message = text;
    return false;
  };
  std::string error;
  // A CIF wins when both are given; --cell and --centring are then not looked at.
  if (!o.cif.empty()) {
    if (!ReadCifCrystal(o.cif, crystal, error)) return fail(o.cif + ": " + error);
  } else if (!o.cell.empty()) {
    std::vector<double> v;
    if (!ParseNumbers(o.cell, v) || (v.size() != 1 && v.size() != 6))
      return fail("--cell takes a,b,c,alpha,beta,gamma (A, degrees) or one length for a cubic cell");
    // A cubic cell is widened here so that the checks below see six values: "3.6" becomes 3.6,
    // 3.6, 3.6, 90, 90, 90.
    if (v.size() == 1) v = {v[0], v[0], v[0], 90, 90, 90};
    // The tests are written as "not inside the range", so a NaN, which fails both comparisons, is
    // refused too.
    for (int i = 0; i < 3; ++i)
      if (!(v[size_t(i)] > 0.5 && v[size_t(i)] < 100)) return fail("--cell lengths must lie between 0.5 and 100 A");
    for (int i = 3; i < 6; ++i)
      if (!(v[size_t(i)] > 10 && v[size_t(i)] < 170)) return fail("--cell angles must lie between 10 and 170 degrees");
    crystal.a = v[0], crystal.b = v[1], crystal.c = v[2], crystal.alpha = v[3], crystal.beta = v[4], crystal.gamma = v[5];
    if (o.centring.size() != 1 || std::string("PIFABCR").find(o.centring[0]) == std::string::npos)
      return fail("--centring takes one of P, I, F, A, B, C, R");
    crystal.centring = o.centring[0];
  } else {
    return fail("simulate needs the crystal: --cif FILE or --cell a,b,c,alpha,beta,gamma");
  }
  return true;
}

// The strongest visible plane of each direction, at most 24 of them.
std::vector<BandRecord> StrongestVisibleBands(const std::vector<Reflector>& reflectors, const double O[9],
                                              const PatternModel& m) {
  std::vector<BandRecord> bands;
  // Tells whether the plane's trace properly crosses the pattern, which is 1 wide and 1 / y_to_x
  // high (0.75 for 640 x 480). s is a corner's signed offset from the line through (x0, y0) along
  // (a, b); corners on both sides mean a crossing, and the 0.1 margin drops traces that just clip
  // the pattern. On a square pattern a level trace (a = 1, b = 0) at y0 = 0.05 gives s from -0.05
  // to 0.95 and is dropped; at 0.5 it is kept.
  auto visible = [&](const double n[3]) {
    bool parallel = false;
    const Trace t = TraceFromNormal({float(n[0]), float(n[1]), float(n[2])}, m.pc, &parallel);
    if (parallel) return false;
    const float hh = 1 / m.y_to_x;
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, hh}, {1, hh}};
    float lo = 1e9f, hi = -1e9f;
    for (auto& c : corners) {
      const float s = (c[1] - t.y0) * t.a - (c[0] - t.x0) * t.b;
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
    return lo < -0.1f && hi > 0.1f;
  };
  // Bands are taken in list order, so "strongest" rests on ReflectorsOf handing over the strongest
  // reflector first.
  for (const Reflector& r : reflectors) {
    if (bands.size() >= 24) break;
    BandRecord b;
    // O is stored row by row. Dividing by the length gives a unit normal, which the dot products
    // below need.
    for (int i = 0; i < 3; ++i)
      b.normal[i] = (O[i * 3] * r.g[0] + O[i * 3 + 1] * r.g[1] + O[i * 3 + 2] * r.g[2]) / r.length;
    // A plane has two opposite normals. Turning them to z <= 0 gives (hkl) and (-h-k-l) the same
    // one, unless z is 0.
    if (b.normal[2] > 0)
      for (double& v : b.normal) v = -v;
    b.theta = r.theta;
    // A cosine above 0.99999 means within about 0.26 degrees, so higher orders of a plane already
    // taken are dropped: (220) after (110) has cosine 1. The first one keeps its theta. fabs
    // covers normals with z = 0, whose sign is not settled above.
    bool known = false;
    for (const BandRecord& k : bands)
      known = known || std::fabs(k.normal[0] * b.normal[0] + k.normal[1] * b.normal[1] + k.normal[2] * b.normal[2]) > 0.99999;
    if (known || !visible(b.normal)) continue;
    bands.push_back(b);
  }
  return bands;
}

// What was written, as text or as one JSON object.
void PrintSimulation(const SimulateOptions& o, const CrystalModel& crystal, const Vector3d& pc,
                     double wavelength, size_t reflectorCount, int w, int h,
                     const std::filesystem::path& image, const std::filesystem::path& projectPath,
                     const std::filesystem::path& widthsPath, const std::filesystem::path& master) {
  if (o.json) {
    nlohmann::json out = {{"image", image.string()},
                          {"width", w},
                          {"height", h},
                          {"accVolt", o.kv},
                          {"wavelength", wavelength},
                          {"pc", {pc.x, pc.y, pc.z}},
                          {"reflectors", reflectorCount},
                          {"project", o.project ? projectPath.string() : std::string()},
                          {"widths", o.project ? widthsPath.string() : std::string()},
                          {"master", master.string()}};
    std::cout << out.dump(2) << "\n";
  } else {
    std::printf("Image:      %s (%d x %d, %d-bit)\n", image.c_str(), w, h, image.extension() == ".png" ? 8 : o.bits);
    // An empty atom list is taken as a crystal given by --cell, and its centring is shown. The
    // temporary string behind c_str() lives until printf returns.
    std::printf("Crystal:    a %g b %g c %g  alpha %g beta %g gamma %g, %s, %zu reflectors\n", crystal.a, crystal.b,
                crystal.c, crystal.alpha, crystal.beta, crystal.gamma,
                crystal.atoms.empty() ? (std::string(1, crystal.centring) + " lattice").c_str() : "atoms from the CIF",
                reflectorCount);
    std::printf("PC:         %.6f %.6f %.6f (pattern units), %g kV\n", pc.x, pc.y, pc.z, o.kv);
    if (o.project) std::printf("Project:    %s (widths in %s)\n", projectPath.c_str(), widthsPath.c_str());
    if (!master.empty()) std::printf("Master:     %s\n", master.c_str());
  }
}

// Returns 1 with a message on stderr at the first problem, else kExitOk. The image is written
// first, then the master pattern, the project and the widths file.
int RunSimulate(const SimulateOptions& o) {
  auto fail = [](const std::string& message) {
    std::cerr << "varnex: " << message << "\n";
    return 1;
  };
  CrystalModel crystal;
  std::string error;
  if (!ReadCrystal(o, crystal, error)) return fail(error);
  std::vector<double> euler, size;
  if (!ParseNumbers(o.euler, euler) || euler.size() != 3) return fail("--euler takes phi1,Phi,phi2 in degrees");
  if (!ParseNumbers(o.size, size) || size.size() != 2 || !(size[0] >= 8 && size[0] <= 8192 && size[1] >= 8 && size[1] <= 8192))
    return fail("--size takes W,H in pixels, 8 to 8192 each");
  const int w = int(size[0]), h = int(size[1]);
  if (o.bits != 8 && o.bits != 16) return fail("--bits takes 8 or 16");

  // The PC through a throwaway engine of the pattern's size.
  auto e = std::make_unique<Engine>();
  e->patternWidth = w;
  e->patternHeight = h;
  // PC conventions can measure against the width or the height, so the engine gets the pattern's
  // size and aspect before ApplyPcOptions is called.
  e->model.y_to_x = float(w) / float(h);
  e->patternLoaded = 1;
  PcOptions pcOptions = o.pc;
  // The default is in pattern units, so the convention is replaced along with it; a
  // --pc-convention given without --pc does not change the result.
  if (pcOptions.pc.empty()) {
    pcOptions.pc = "0.5,0.5,0.5";
    pcOptions.convention = "varnex";
  }
  if (!ApplyPcOptions(pcOptions, *e, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  e->accVolt = float(o.kv);
  e->model.wavelength = ElectronWavelength(e->accVolt);
  const double wavelength = e->model.wavelength;
  const std::vector<Reflector> reflectors = ReflectorsOf(crystal, wavelength, o.maxIndex, o.minIntensity);
  if (reflectors.empty()) return fail("the crystal has no reflector within --max-index");
  double O[9];
  OrientationFromEuler(euler[0], euler[1], euler[2], o.sampleTilt, o.detectorTilt, O);
  const BandLook look;

  // Made absolute first, so that the paths derived from it and the paths printed do not depend on
  // the working directory.
  const std::filesystem::path image = std::filesystem::absolute(o.output);
  const PatternIdentity id = PatternIdentityFromPath(image);
  const std::filesystem::path projectPath = ProjectPath(id);
  const std::filesystem::path widthsPath = image.parent_path() / (id.name + "_widths.json");
  // With an error_code exists() does not throw; a path that cannot be examined counts as absent,
  // and the run goes on to the write.
  std::error_code ec;
  if (o.project && std::filesystem::exists(projectPath, ec) && !o.force)
    return fail(projectPath.string() + " exists; give --force to replace it");
  if (std::filesystem::exists(image, ec) && !o.force) return fail(image.string() + " exists; give --force to replace it");
  if (!o.master.empty() && std::filesystem::exists(std::filesystem::absolute(o.master), ec) && !o.force)
    return fail(std::filesystem::absolute(o.master).string() + " exists; give --force to replace it");

  const std::vector<float> pattern = SimulatePattern(reflectors, O, e->model.pc, w, h, look);
  if (!WriteGrey(image, ToFullScale(pattern, o.noise, o.seed, false), w, h, o.bits, error)) return fail(error);
  std::filesystem::path master;
  if (!o.master.empty()) {
    if (o.masterSize < 16 || o.masterSize > 8192) return fail("--master-size takes 16 to 8192 pixels");
    master = std::filesystem::absolute(o.master);
    const std::vector<float> mp = SimulateMasterPattern(reflectors, o.masterSize, look);
    // The master pattern gets no noise and 8 bits, whatever --noise and --bits say.
    if (!WriteGrey(master, ToFullScale(mp, 0, o.seed, true), o.masterSize, o.masterSize, 8, error)) return fail(error);
  }

  nlohmann::json widths = nlohmann::json::array();
  if (o.project) {
    const std::vector<BandRecord> bands = StrongestVisibleBands(reflectors, O, e->model);
    e->pattern = id;
    const BandImportResult built = BuildProjectFromBands(*e, bands, 0.5);
    if (!built.ok) return fail("the pattern shows too few bands for a project: " + built.error);
    e->mpFile = master.empty() ? std::string() : master.string();
    PatternModel& m = e->model;
    m.pcShown = PcToShown(m.pc, m.y_to_x);
    // Every trace of the construction with its reflector: the strongest one along its normal.
    for (int t = 0; t < m.traceCount; ++t) {
      const Vector3d& n = m.planeNormal[t];
      const Reflector* best = nullptr;
      // The search stops at the first reflector within 0.05 degrees of the trace's normal, so the
      // list's order decides between orders of one plane such as (110) and (220). fabs is needed
      // because the two normals may point opposite ways.
      for (const Reflector& r : reflectors) {
        double d[3];
        for (int i = 0; i < 3; ++i) d[i] = (O[i * 3] * r.g[0] + O[i * 3 + 1] * r.g[1] + O[i * 3 + 2] * r.g[2]) / r.length;
        if (std::fabs(d[0] * n.x + d[1] * n.y + d[2] * n.z) > std::cos(0.05 * kDegD)) {
          best = &r;
          break;
        }
      }
      // When no reflector fits, the trace still gets an entry, with nulls, so that entry t of the
      // side file describes trace t throughout.
      if (!best) {
        m.theta[t] = 0;
        widths.push_back({{"trace", t}, {"hkl", nullptr}, {"theta", nullptr}});
        continue;
      }
      // A theta of 0 stands for no width. The side file gets the true angle either way, so the
      // project can be checked against it.
      m.theta[t] = o.withWidths ? float(best->theta) : 0.0f;
      widths.push_back({{"trace", t},
                        {"hkl", {best->h, best->k, best->l}},
                        {"theta", best->theta},
                        {"thetaDeg", best->theta / kDegD},
                        {"intensity", best->intensity}});
    }
    if (!SaveProject(*e, projectPath)) return fail("cannot write " + projectPath.string());
    std::ofstream side(widthsPath, std::ios::binary | std::ios::trunc);
    side << nlohmann::json({{"image", image.string()}, {"traces", widths}}).dump(2) << "\n";
    if (!side) return fail("cannot write " + widthsPath.string());
  }

  PrintSimulation(o, crystal, e->model.pc, wavelength, reflectors.size(), w, h, image, projectPath,
                  widthsPath, master);
  return kExitOk;
}

}  // namespace

// CLI11 keeps references to the fields of *o and fills them while parsing, after this function has
// returned. The shared pointer captured by the verb's callback keeps them alive until then.
void RegisterSimulateVerb(CLI::App& app, VerbRegistry& verbs) {
  auto o = std::make_shared<SimulateOptions>();
  CLI::App* sim = app.add_subcommand("simulate", "Write a kinematical Kikuchi pattern of a known crystal");
  sim->add_option("OUTPUT", o->output, "Pattern image to write (.tif or .png)")->required();
  sim->add_option("--cif", o->cif, "Crystal structure (CIF)");
  sim->add_option("--cell", o->cell, "Cell a,b,c,alpha,beta,gamma [A, deg], or one length (cubic)");
  sim->add_option("--centring", o->centring, "Centring of --cell: P, I, F, A, B, C or R")->default_val("P");
  sim->add_option("--kv", o->kv, "Accelerating voltage [kV]")->default_val(20)->check(CLI::Range(1.0, 300.0));
  sim->add_option("--euler", o->euler, "Orientation phi1,Phi,phi2 [deg], Bunge")->default_val("0,0,0");
  sim->add_option("--sample-tilt", o->sampleTilt, "Sample tilt [deg]")->default_val(70);
  sim->add_option("--detector-tilt", o->detectorTilt, "Detector tilt [deg]")->default_val(0);
  sim->add_option("--size", o->size, "Pattern size W,H [pixels]")->default_val("480,480");
  sim->add_option("--bits", o->bits, "Bit depth of a TIFF: 8 or 16")->default_val(8);
  sim->add_option("--noise", o->noise, "Gaussian noise, fraction of full scale")->default_val(0)->check(CLI::Range(0.0, 1.0));
  sim->add_option("--seed", o->seed, "Seed of the noise")->default_val(1);
  sim->add_option("--max-index", o->maxIndex, "Largest |h|, |k|, |l|")->default_val(6)->check(CLI::Range(1, 12));
  sim->add_option("--min-intensity", o->minIntensity, "Weakest |F|^2 kept, fraction of the strongest")
      ->default_val(0.02)
      ->check(CLI::Range(0.0, 1.0));
  sim->add_flag("--project", o->project, "Write NAME.gpd and NAME_widths.json beside the image");
  sim->add_flag("--with-widths", o->withWidths, "Store the true band widths in the project");
  sim->add_flag("--force", o->force, "Replace an existing image, master pattern or project");
  sim->add_option("--master", o->master, "Also write the stereographic master pattern to this file");
  sim->add_option("--master-size", o->masterSize, "Side of the master pattern [pixels]")->default_val(1024);
  sim->add_flag("--json", o->json, "Print a JSON summary");
  AddPcOptions(sim, o->pc);
  sim->footer(kSimulateFooter);
  verbs.Add(sim, [o] { return RunSimulate(*o); });
}

}  // namespace varnex::cli
