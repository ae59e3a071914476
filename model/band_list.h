// Band lists in and out: every trace with a band width as its plane normal, band centre and band
// edges, in the data.txt format of EBSD-CONOGRAPH (R. Oishi-Tomiyasu et al.), and the construction
// of a project from such a list.
//
// The band geometry of that format: the screen is the plane z = 1 with the PC at its origin, x to
// the right and y down the image (the pattern as the camera records it). A band's centre line is
// the trace of its lattice plane, x cos(phi) + y sin(phi) = tan(sigma): phi is the direction of the
// perpendicular from the PC to the line and sigma its angle as seen from the source point. The
// band edges cross that perpendicular at the angles sigma_begin and sigma_end, and because the
// perpendicular and the source point span the plane of the lattice-plane normal, sigma_begin =
// sigma - theta and sigma_end = sigma + theta exactly, theta the Bragg angle. In Varnex's detector
// frame the unit plane normal is n = (cos(phi) cos(sigma), sin(phi) cos(sigma), -sin(sigma)).
//
// data.txt: the first line holds the width flag (1: the lines give band edges) and the electron
// wavelength in angstrom; then one line per band, "phi sigma sigma_begin sigma_end" in degrees
// (without the flag only "phi sigma"). Lines starting with '#' and empty lines are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/geometry.h"

namespace varnex {

struct Construction;
struct PatternModel;

struct BandRecord {
  int trace = -1;            // trace of the project, -1 when read from a list
  double normal[3] = {0, 0, 0};   // unit plane normal, detector frame, oriented with z <= 0
  double theta = 0;          // Bragg angle [rad]; 0: no width
};

// The angles of the list format, in degrees.
struct BandAngles {
  double phi = 0, sigma = 0, sigmaBegin = 0, sigmaEnd = 0;
};

BandAngles AnglesOfBand(const BandRecord& band);
BandRecord BandFromAngles(const BandAngles& angles, bool withWidth);

// Every trace with a band width (theta > 0), in trace order, from the rebuilt construction.
std::vector<BandRecord> BandsOfProject(const PatternModel& m);

// The pattern point where the perpendicular from the PC meets the band's centre line (sigma) or
// an edge (sigma -/+ theta): pattern units, for a band seen at less than 90 degrees.
Vector2f ScreenPointOfAngle(const BandAngles& angles, double sigmaDeg, const Vector3d& pc);

std::string WriteConographList(const std::vector<BandRecord>& bands, double wavelength);
// False with a message naming the line when the text is not such a list.
bool ReadConographList(std::string_view text, std::vector<BandRecord>& bands, double& wavelength,
                       bool& withWidths, std::string& error);

// The accelerating voltage [kV] whose relativistic electron wavelength is `wavelength` [A] (the
// inverse of ElectronWavelength).
double VoltageForWavelength(double wavelength);

// How each band of a list went into the project built from it.
struct PlacedBand {
  int band = -1;           // index in the list
  int trace = -1;          // trace of the project, -1 when left out
  double deviationDeg = 0; // angle between the band's normal and its trace's plane
  std::string why;         // for a band left out
};

struct BandImportResult {
  bool ok = false;
  std::string error;       // when not ok
  int baseBands[4] = {-1, -1, -1, -1};
  std::vector<PlacedBand> bands;   // one per band of the list, in list order
};

// The two steps of building a project from a list (document/band_import.h's
// BuildProjectFromBands resets the session between them): ChooseBaseBands numbers r.bands after
// the list and picks four well-spread bands as the base traces; false with r.error when the list
// has fewer than four bands or no four independent ones. PlaceBands then builds, on an empty
// construction (the PC and wavelength set), the four base traces, the seeded quadrilateral and
// every other band as a trace through two poles of the construction whose plane lies within
// `toleranceDeg` of it, with poles at its crossings with the earlier traces. The widths of the
// bands go to their traces. It rebuilds the construction and derives nothing.
bool ChooseBaseBands(const std::vector<BandRecord>& bands, double toleranceDeg, BandImportResult& r,
                     int pick[4]);
void PlaceBands(PatternModel& m, Construction& c, const std::vector<BandRecord>& bands,
                double toleranceDeg, const int pick[4], BandImportResult& r);

}  // namespace varnex
