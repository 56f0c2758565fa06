// Near electric and magnetic fields of the structure currents and their
// report tables (NE and NH cards).
//
// Points and structure in wavelengths; with the current coefficients in
// amperes per wavelength the fields are in volts per metre and amperes per
// metre. The ground, the kernel controls (extended kernel, lumped-element
// distance) and the radial-wire screen are those of the kernel state of the
// current frequency, as the matrix fill used them. The patch currents add
// the fields of their point sources (with the image over a ground).
#pragma once

#include <array>
#include <span>

#include "shared/numeric.hpp"
#include "shared/plot_file.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/basis.hpp"
#include "solver/matrix/kernel_state.hpp"

namespace kel {

class Report;

using FieldVector = std::array<complex, 3>;

// The NE (near_kind 0, electric) or NH (1, magnetic) card: near_request -1
// none pending, 0 a rectangular grid x, y, z, 1 a spherical grid r, phi,
// theta; points from near_start by near_step, near_counts along each
// coordinate (metres and degrees).
struct NearFieldRequest {
  int near_request = -1;
  int near_kind = 0;
  std::array<int, 3> near_counts{};
  std::array<real, 3> near_start{}, near_step{};
};

// What the near field sums over. The kernel state's source record is
// overwritten for every segment.
struct NearFieldSource {
  const StructureTables& geo;
  const CurrentCoefficients& cur;
  std::span<const complex> patch_currents;  // x, y, z per patch
  KernelState& ks;
};

// nefld: electric field at (x, y, z). A point inside the volume of a wire
// (within 0.5001 of its length along the axis and 0.9 of its squared
// radius from it) is evaluated with that wire's radius as observation
// radius.
FieldVector nefld(NearFieldSource& src, real x, real y, real z);

// nhfld: magnetic field at (x, y, z), observation radius as nefld.
FieldVector nhfld(NearFieldSource& src, real x, real y, real z);

// nfpat: the NEAR ELECTRIC FIELDS or NEAR MAGNETIC FIELDS table of the
// near-field request ne, with plot records when pl.plot_kind = 2.
// A point whose coordinates in wavelengths are not finite stops the run
// (the point's indices along the first, second and third coordinate are
// reported). Step-size notes of the integrations are limited per call.
void nfpat(const StructureTables& geo, const CurrentCoefficients& cur,
           std::span<const complex> patch_currents, const NearFieldRequest& ne,
           const PlotRequest& pl, KernelState& ks, real wavelength, Report& report, PlotFile& plot);

}  // namespace kel
