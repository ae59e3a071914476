// The pattern centre in the conventions of the EBSD programs, and conversions between them.
//
// Every convention describes the same point: the foot of the perpendicular from the source point
// (where the beam meets the sample) onto the screen, and the length of that perpendicular (the
// detector distance DD). They differ in the image edge they measure from, the direction of their
// y axis and the length they divide by. W and H are the pattern's width and height in pixels as
// recorded (after any binning), and a fraction is measured from the outer edge of the image, so
// the centre of pixel column j lies at (j + 0.5) / W.
//
//   name      x                         y                                   z
//   varnex    from the left edge / W    from the top edge, down / W         DD / W
//   bruker    from the left edge / W    from the top edge, down / H         DD / H
//   edax      from the left edge / W    from the bottom edge, up / min(W,H) DD / min(W,H)
//   oxford    from the left edge / W    from the bottom edge, up / W        DD / W
//   emsoft    xpc: pixels from the image centre, positive towards the left; ypc: pixels from the
//             image centre, positive upwards; L: DD in micrometres (detector pixel size needed).
//             xpc and ypc count unbinned pixels: W and H are multiplied by the binning.
//   emsoft4   as emsoft, but xpc positive towards the right (EMsoft before version 5).
//
// "kikuchipy" is another name for bruker (kikuchipy stores the PC in Bruker's convention), and
// "tsl" another name for edax.
//
// Sources of the formulas:
// - T. B. Britton et al., "Tutorial: Crystal orientations and EBSD - Or which way is up?",
//   Materials Characterization 117 (2016) 113-126: the Bruker, EDAX/TSL and Oxford definitions.
// - M. A. Jackson, E. Pascal, M. De Graef, "Dictionary indexing of electron back-scatter
//   diffraction patterns: a hands-on tutorial", Integrating Materials and Manufacturing Innovation
//   8 (2019) 226-246, doi:10.1007/s40192-019-00137-4, eq. 3: the EMsoft (xpc, ypc, L).
// - The kikuchipy documentation of EBSDDetector (conversions between these conventions), its
//   issue 449 (Oxford and EMsoft on a 160 x 120 detector, with worked values) and pull request
//   604 (EDAX y* and z* on rectangular detectors are fractions of the shorter side).
#pragma once

#include <string>
#include <string_view>

namespace varnex {

enum class PcConvention { Varnex, Bruker, Edax, Oxford, Emsoft, Emsoft4 };

constexpr PcConvention kPcConventions[] = {PcConvention::Varnex, PcConvention::Bruker,
                                           PcConvention::Edax,   PcConvention::Oxford,
                                           PcConvention::Emsoft, PcConvention::Emsoft4};

// What a conversion needs to know of the detector.
struct DetectorGeometry {
  double width = 1, height = 1;   // pattern pixels as recorded
  double pixelSize = 0;           // unbinned detector pixel [micrometres]; 0: unknown
  double binning = 1;             // detector pixels per pattern pixel along each side
};

struct PcValue {
  double x = 0, y = 0, z = 0;
};

// The convention's canonical name ("varnex", "bruker", "edax", "oxford", "emsoft", "emsoft4").
const char* PcConventionName(PcConvention c);
// Its name as the window shows it ("Varnex", "Bruker", "EDAX", "Oxford", "EMsoft", "EMsoft 4").
const char* PcConventionLabel(PcConvention c);
// Accepts the canonical names and "kikuchipy", "tsl", "emsoft5", in any case.
bool ParsePcConvention(std::string_view name, PcConvention& out);
// "varnex, bruker (kikuchipy), edax (tsl), oxford, emsoft (emsoft5), emsoft4"
std::string PcConventionList();

// EMsoft's L is a length: its conversions need the pixel size.
bool PcConventionNeedsPixelSize(PcConvention c);

// Conversions through Varnex's pattern units. Both are exact inverses of each other; they are
// defined for every geometry with positive width, height and binning (and pixel size where
// needed; without it the EMsoft L comes out as 0 and cannot be read back).
PcValue PcToVarnex(PcConvention from, const PcValue& pc, const DetectorGeometry& g);
PcValue PcFromVarnex(PcConvention to, const PcValue& pc, const DetectorGeometry& g);
PcValue ConvertPc(PcConvention from, PcConvention to, const PcValue& pc, const DetectorGeometry& g);

// Reads "X,Y,Z" (commas or blanks between the three numbers). False unless exactly three finite
// numbers are given.
bool ParsePcTriple(std::string_view text, PcValue& out);

}  // namespace varnex
