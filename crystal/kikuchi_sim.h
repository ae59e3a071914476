// Kinematical Kikuchi patterns of a known crystal: its reflectors (hkl) with their Bragg angles
// and structure-factor intensities, the orientation from Bunge Euler angles and the tilts, the
// pattern on the detector and the stereographic master pattern of the upper hemisphere.
//
// The model: every reflector g = (hkl) is a band of half-width theta = asin(lambda |g| / 2) about
// the plane with normal g, of strength proportional to |F(g)|^2 (F from electron scattering
// factors of International Tables C 4.3.2.2, as gemmi provides them, with a Debye-Waller factor;
// or, for a cell without atoms, the centring's lattice sum with a generic fall-off), with a
// bright (excess) line along one edge and a dark (deficiency) line along the other, on a smooth
// background that is brightest a little below the PC.
//
// Frames. Crystal: the Cartesian frame of the cell, a along x, b in the xy plane. Detector
// (Varnex's): x right, y down the image, z from the source point towards the screen. Sample:
// RD-TD-ND as EDAX TSL and kikuchipy use it. Orientations are Bunge (ZXZ) Euler angles, passive,
// sample to crystal (v_crystal = g v_sample). With alpha = sample tilt - detector tilt, the chain
// of Britton et al. (Mater. Charact. 117, 2016) as kikuchipy applies it: a detector direction
// (x, -y, z) in an up-pointing frame is M^T times it in the sample frame, the rows of M being
// (0, 1, 0), (-sin alpha, 0, cos alpha), (cos alpha, 0, sin alpha).
#pragma once

#include <string>
#include <vector>

#include "model/geometry.h"

namespace varnex {

struct CrystalAtom {
  int atomicNumber = 14;
  double fract[3] = {0, 0, 0};
  double occupancy = 1;
  double bIso = 0.5;   // Debye-Waller B [A^2]
};

struct CrystalModel {
  double a = 5.431, b = 5.431, c = 5.431;        // A
  double alpha = 90, beta = 90, gamma = 90;      // degrees
  char centring = 'P';   // P, I, F, A, B, C, R (obverse, hexagonal axes): used without atoms
  // Every atom of the unit cell (symmetry applied). Empty: a lattice without atoms.
  std::vector<CrystalAtom> atoms;
  std::string name;
};

struct Reflector {
  int h = 0, k = 0, l = 0;
  double g[3] = {0, 0, 0};   // crystal frame [1/A]
  double length = 0;         // |g| [1/A]
  double theta = 0;          // Bragg angle [rad]
  double intensity = 0;      // |F|^2 relative to the strongest, 0..1
};

// The reflectors with |h|, |k|, |l| <= maxIndex and a relative intensity of at least
// minIntensity, one of each Friedel pair, strongest first.
std::vector<Reflector> ReflectorsOf(const CrystalModel& crystal, double wavelength, int maxIndex,
                                    double minIntensity);

// The crystal's real basis (rows a1, a2, a3, crystal frame, A).
void RealBasis(const CrystalModel& crystal, double basis[3][3]);

// Crystal-frame vectors to detector-frame vectors: v_detector = O v_crystal, O row-major.
void OrientationFromEuler(double phi1Deg, double PhiDeg, double phi2Deg, double sampleTiltDeg,
                          double detectorTiltDeg, double O[9]);

struct BandLook {
  double contrast = 0.5;     // band brightening of the strongest reflector, fraction of background
  double edgeLine = 0.25;    // excess / deficiency line strength, fraction of the band's
};

// Intensity seen in the crystal-frame unit direction d (background not included; about 0 to 1).
double KikuchiIntensity(const std::vector<Reflector>& reflectors, const double d[3], const BandLook& look);

// The pattern of width x height pixels with the PC in pattern units and orientation O: values
// about 0..1.5, row-major from the top row. Pixel centres at ((i + 0.5) / W, (j + 0.5) / W).
std::vector<float> SimulatePattern(const std::vector<Reflector>& reflectors, const double O[9],
                                   const Vector3d& pc, int width, int height, const BandLook& look);

// The stereographic master pattern of the upper hemisphere, side x side pixels: pixel (i, j)
// holds the crystal direction d (d.z >= 0) with (d.x, d.y) / (1 + d.z) = (2 (i + 0.5) / side - 1,
// 2 (j + 0.5) / side - 1); outside the unit disc 0.
std::vector<float> SimulateMasterPattern(const std::vector<Reflector>& reflectors, int side,
                                         const BandLook& look);

// Reads a crystal from a CIF (cell, space group, atom sites; symmetry applied). False with a
// message when the file cannot be used.
bool ReadCifCrystal(const std::string& path, CrystalModel& crystal, std::string& error);

}  // namespace varnex
