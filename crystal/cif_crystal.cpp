// Crystals from CIF files and electron scattering factors, both through gemmi.
#include <gemmi/c4322.hpp>
#include <gemmi/cif.hpp>
#include <gemmi/elem.hpp>
#include <gemmi/smcif.hpp>

#include <cmath>
#include <exception>

#include "crystal/kikuchi_sim.h"

namespace varnex {

// Looks up gemmi's coefficient table by atomic number and evaluates it at the squared argument. An
// element without an entry gives 0, so its atoms add nothing to the structure factor.
double ElectronScatteringFactor(int atomicNumber, double stol2) {
  const gemmi::El el = static_cast<gemmi::El>(atomicNumber);
  const auto* coef = gemmi::C4322<double>::get_ptr(el);
  return coef ? coef->calculate_sf(stol2) : 0.0;
}

// On false, `error` holds the reason. `crystal` is untouched until the reset below and may be
// partly filled after it, so use it only when the result is true.
bool ReadCifCrystal(const std::string& path, CrystalModel& crystal, std::string& error) {
  try {
    gemmi::cif::Document doc = gemmi::cif::read_file(path);
    if (doc.blocks.empty()) {
      error = "no data block";
      return false;
    }
    // The first block with a cell.
    const gemmi::cif::Block* block = nullptr;
    for (const gemmi::cif::Block& b : doc.blocks)
      if (b.find_value("_cell_length_a")) {
        block = &b;
        break;
      }
    if (!block) {
      error = "no _cell_length_a";
      return false;
    }
    gemmi::SmallStructure st = gemmi::make_small_structure_from_block(*block);
    // Written as a negation so that a NaN length is rejected as well as a zero or negative one.
    if (!(st.cell.a > 0 && st.cell.b > 0 && st.cell.c > 0)) {
      error = "the cell is not complete";
      return false;
    }
    crystal = {};
    crystal.name = st.name;
    crystal.a = st.cell.a, crystal.b = st.cell.b, crystal.c = st.cell.c;
    crystal.alpha = st.cell.alpha, crystal.beta = st.cell.beta, crystal.gamma = st.cell.gamma;
    // The first letter of the Hermann-Mauguin symbol is the lattice letter: "F m -3 m" gives F. A
    // missing symbol or another letter counts as P.
    const char hm = st.spacegroup_hm.empty() ? 'P' : st.spacegroup_hm[0];
    crystal.centring = (hm == 'I' || hm == 'F' || hm == 'A' || hm == 'B' || hm == 'C' || hm == 'R') ? hm : 'P';
    // Completing the cell from the listed sites needs the group's symmetry, so a symbol gemmi
    // cannot resolve ends the read. An empty symbol passes.
    if (!st.spacegroup_hm.empty() && !st.find_spacegroup()) {
      error = "unknown space group '" + st.spacegroup_hm + "'";
      return false;
    }
    for (const gemmi::SmallStructure::Site& site : st.get_all_unit_cell_sites()) {
      CrystalAtom atom;
      atom.atomicNumber = site.element.atomic_number();
      if (atom.atomicNumber <= 0) {
        error = "site " + site.label + " has no known element";
        return false;
      }
      atom.fract[0] = site.fract.x, atom.fract[1] = site.fract.y, atom.fract[2] = site.fract.z;
      atom.occupancy = site.occ;
      // B = 8 pi^2 U.
      atom.bIso = site.u_iso > 0 ? 8 * M_PI * M_PI * site.u_iso : 0.5;
      crystal.atoms.push_back(atom);
    }
    if (crystal.atoms.empty()) {
      error = "no atom sites";
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    // gemmi reports unreadable files and syntax errors by throwing; here they become an ordinary
    // false with text.
    error = e.what();
    return false;
  }
}

}  // namespace varnex
