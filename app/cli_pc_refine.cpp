// The output of `varnex solve --refine-pc`.
#include "app/cli_pc_refine.h"

#include <cstdio>

#include "crystal/lattice_calculator.h"

namespace varnex::cli {

const char kRefinePcHelp[] = R"(--refine-pc refines the PC with the lattice: the PC (x, y and, when the data allow, z)
is fitted together with the orientation and the cell of the chosen row (--select) or else of
the row ranked first, from every trace's direction and every measured width (widths derived
along zones are not measurements); the row's metric (cubic, hexagonal ... orthorhombic) is
what fixes the PC, monoclinic and triclinic cells need measured widths too. A component whose
sigma would exceed 0.01 is not determinable: z then keeps the declared value, and without x
and y there is no refined PC. The project's PC is not changed. Text: the line "PC refined:";
JSON: pcRefinement {row, symbol, determined, zRefined, declared [x, y, z], pc [x, y, z] or
null, sigma [x, y, z] (z null when kept) or null, bands, widths, rmsAngle [deg], widthRms
[fraction]}, PCs in pattern units like "pc".)";

namespace {

// 180 / pi. The refinement keeps its rms angle in radians and both reports give degrees: 0.01 is
// printed as 0.573.
constexpr double kRadToDeg = 57.29577951308232;

nlohmann::json Triple(const Vector3d& v) { return {v.x, v.y, v.z}; }

}  // namespace

// The same keys are written in each case, and a value that is not available becomes null instead
// of going missing.
nlohmann::json PcRefinementJson(const Engine& e) {
  using nlohmann::json;
  const PcRefinement& r = e.pcRefinement;
  const bool hasRow = r.row >= 0 && r.row < kBravaisTypes;
  json j;
  j["row"] = hasRow ? json(r.row) : json(nullptr);
  j["symbol"] = hasRow ? json(e.lattice.solutions[r.row].symbol) : json(nullptr);
  j["determined"] = r.determined;
  // `zDetermined` is heeded only together with `determined`.
  j["zRefined"] = r.determined && r.zDetermined;
  j["declared"] = Triple(e.model.pc);
  j["pc"] = r.determined ? Triple(r.pc) : json(nullptr);
  // When x and y were determined but z was kept, this is [sx, sy, null], while `pc` still holds
  // three numbers.
  j["sigma"] = r.determined ? json{r.sigma.x, r.sigma.y, r.zDetermined ? json(r.sigma.z) : json(nullptr)}
                            : json(nullptr);
  j["bands"] = r.bands;
  j["widths"] = r.widths;
  j["rmsAngle"] = r.rmsAngle * kRadToDeg;
  j["widthRms"] = r.widthRms;
  return j;
}

// Returns one of three texts, each a single line with its newline: no usable row, a row that could
// not fix the PC, or the refined PC with its uncertainties.
std::string PcRefinementText(const Engine& e) {
  const PcRefinement& r = e.pcRefinement;
  const Vector3d& d = e.model.pc;
  char text[400];
  if (r.row < 0 || r.row >= kBravaisTypes) {
    std::snprintf(text, sizeof text, "PC refined:       no lattice solution to refine it with\n");
    return text;
  }
  const char* symbol = e.lattice.solutions[r.row].symbol;
  if (!r.determined) {
    std::snprintf(text, sizeof text,
                  "PC refined:       not determinable with row %d (%s) from %d bands, %d widths; the declared "
                  "%.4f %.4f %.4f stays\n",
                  r.row, symbol, r.bands, r.widths, d.x, d.y, d.z);
    return text;
  }
  // Formatted apart because this place in the line holds either a number or the words "(z kept)";
  // the line below takes both as a string.
  char sigmaZ[32];
  if (r.zDetermined)
    std::snprintf(sigmaZ, sizeof sigmaZ, "%.4f", r.sigma.z);
  else
    std::snprintf(sigmaZ, sizeof sigmaZ, "(z kept)");
  std::snprintf(text, sizeof text,
                "PC refined:       %.4f %.4f %.4f \xCF\x83 %.4f %.4f %s with row %d (%s), %d bands, %d widths, "
                "rms %.3f\xC2\xB0; declared %.4f %.4f %.4f\n",
                r.pc.x, r.pc.y, r.pc.z, r.sigma.x, r.sigma.y, sigmaZ, r.row, symbol, r.bands, r.widths,
                r.rmsAngle * kRadToDeg, d.x, d.y, d.z);
  return text;
}

}  // namespace varnex::cli
