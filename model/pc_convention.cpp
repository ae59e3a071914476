// Pattern-centre conventions: every conversion goes through Bruker's (PCx, PCy, PCz), the one the
// published formulas start from (see the header for the sources).
#include "model/pc_convention.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace varnex {

namespace {

struct ConventionName {
  const char* name;
  PcConvention convention;
};

const ConventionName kNames[] = {
    {"varnex", PcConvention::Varnex}, {"bruker", PcConvention::Bruker},
    {"kikuchipy", PcConvention::Bruker}, {"edax", PcConvention::Edax},
    {"tsl", PcConvention::Edax},        {"oxford", PcConvention::Oxford},
    {"emsoft", PcConvention::Emsoft},   {"emsoft5", PcConvention::Emsoft},
    {"emsoft4", PcConvention::Emsoft4},
};

// Varnex (fractions of the width, y down) -> Bruker (PCy and PCz fractions of the height).
PcValue VarnexToBruker(const PcValue& v, const DetectorGeometry& g) {
  const double k = g.width / g.height;
  return {v.x, v.y * k, v.z * k};
}
PcValue BrukerToVarnex(const PcValue& b, const DetectorGeometry& g) {
  const double k = g.height / g.width;
  return {b.x, b.y * k, b.z * k};
}

// Britton et al. 2016 and kikuchipy PR 604: x* = PCx, y* = (1 - PCy) H / min(W, H),
// z* = PCz H / min(W, H).
PcValue BrukerToEdax(const PcValue& b, const DetectorGeometry& g) {
  const double k = g.height / std::min(g.width, g.height);
  return {b.x, (1 - b.y) * k, b.z * k};
}
PcValue EdaxToBruker(const PcValue& t, const DetectorGeometry& g) {
  const double k = std::min(g.width, g.height) / g.height;
  return {t.x, 1 - t.y * k, t.z * k};
}

// Britton et al. 2016, kikuchipy issue 449: Oxford divides every coordinate by the width and
// measures y from the bottom edge: x = PCx, y = (1 - PCy) H / W, z = PCz H / W.
PcValue BrukerToOxford(const PcValue& b, const DetectorGeometry& g) {
  const double k = g.height / g.width;
  return {b.x, (1 - b.y) * k, b.z * k};
}
PcValue OxfordToBruker(const PcValue& o, const DetectorGeometry& g) {
  const double k = g.width / g.height;
  return {o.x, 1 - o.y * k, o.z * k};
}

// Jackson, Pascal and De Graef 2019, eq. 3, with Nx = b W and Ny = b H unbinned pixels and the
// pixel size delta: xpc = Nx (0.5 - PCx) (EMsoft 5; EMsoft 4 has the opposite sign),
// ypc = Ny (0.5 - PCy), L = Ny delta PCz.
PcValue BrukerToEmsoft(const PcValue& b, const DetectorGeometry& g, double xSign) {
  const double nx = g.width * g.binning, ny = g.height * g.binning;
  return {xSign * nx * (0.5 - b.x), ny * (0.5 - b.y), ny * g.pixelSize * b.z};
}
PcValue EmsoftToBruker(const PcValue& e, const DetectorGeometry& g, double xSign) {
  const double nx = g.width * g.binning, ny = g.height * g.binning;
  const double lengthPerPcz = ny * g.pixelSize;
  return {0.5 - xSign * e.x / nx, 0.5 - e.y / ny, lengthPerPcz > 0 ? e.z / lengthPerPcz : 0};
}

PcValue ToBruker(PcConvention from, const PcValue& pc, const DetectorGeometry& g) {
  switch (from) {
    case PcConvention::Varnex: return VarnexToBruker(pc, g);
    case PcConvention::Bruker: return pc;
    case PcConvention::Edax: return EdaxToBruker(pc, g);
    case PcConvention::Oxford: return OxfordToBruker(pc, g);
    case PcConvention::Emsoft: return EmsoftToBruker(pc, g, +1);
    case PcConvention::Emsoft4: return EmsoftToBruker(pc, g, -1);
  }
  return pc;
}

PcValue FromBruker(PcConvention to, const PcValue& b, const DetectorGeometry& g) {
  switch (to) {
    case PcConvention::Varnex: return BrukerToVarnex(b, g);
    case PcConvention::Bruker: return b;
    case PcConvention::Edax: return BrukerToEdax(b, g);
    case PcConvention::Oxford: return BrukerToOxford(b, g);
    case PcConvention::Emsoft: return BrukerToEmsoft(b, g, +1);
    case PcConvention::Emsoft4: return BrukerToEmsoft(b, g, -1);
  }
  return b;
}

}  // namespace

const char* PcConventionName(PcConvention c) {
  switch (c) {
    case PcConvention::Varnex: return "varnex";
    case PcConvention::Bruker: return "bruker";
    case PcConvention::Edax: return "edax";
    case PcConvention::Oxford: return "oxford";
    case PcConvention::Emsoft: return "emsoft";
    case PcConvention::Emsoft4: return "emsoft4";
  }
  return "varnex";
}

const char* PcConventionLabel(PcConvention c) {
  switch (c) {
    case PcConvention::Varnex: return "Varnex";
    case PcConvention::Bruker: return "Bruker";
    case PcConvention::Edax: return "EDAX";
    case PcConvention::Oxford: return "Oxford";
    case PcConvention::Emsoft: return "EMsoft";
    case PcConvention::Emsoft4: return "EMsoft 4";
  }
  return "Varnex";
}

bool ParsePcConvention(std::string_view name, PcConvention& out) {
  std::string lower(name);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const ConventionName& n : kNames)
    if (lower == n.name) {
      out = n.convention;
      return true;
    }
  return false;
}

std::string PcConventionList() {
  return "varnex, bruker (kikuchipy), edax (tsl), oxford, emsoft (emsoft5), emsoft4";
}

bool PcConventionNeedsPixelSize(PcConvention c) {
  return c == PcConvention::Emsoft || c == PcConvention::Emsoft4;
}

PcValue PcToVarnex(PcConvention from, const PcValue& pc, const DetectorGeometry& g) {
  return BrukerToVarnex(ToBruker(from, pc, g), g);
}

PcValue PcFromVarnex(PcConvention to, const PcValue& pc, const DetectorGeometry& g) {
  return FromBruker(to, VarnexToBruker(pc, g), g);
}

PcValue ConvertPc(PcConvention from, PcConvention to, const PcValue& pc, const DetectorGeometry& g) {
  return FromBruker(to, ToBruker(from, pc, g), g);
}

bool ParsePcTriple(std::string_view text, PcValue& out) {
  double v[3];
  int n = 0;
  size_t i = 0;
  auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == ';'; };
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    if (i == text.size()) break;
    if (n == 3) return false;
    size_t start = i;
    if (text[i] == '+') ++start, ++i;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, v[n]);
    if (ec != std::errc() || !std::isfinite(v[n])) return false;
    i = size_t(end - text.data());
    if (i < text.size() && !separator(text[i])) return false;
    ++n;
  }
  if (n != 3) return false;
  out = {v[0], v[1], v[2]};
  return true;
}

}  // namespace varnex
