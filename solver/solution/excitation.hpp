// Excitation: the right-hand side of the matrix equation for the current
// EX-card state.
//
// Wires: the tangential incident electric field at each segment centre
// (volts per metre, entry i = segment i). Patches: the tangential incident
// magnetic field at each patch centre, entries n_seg + 2k - 1 (along t2) and
// n_seg + 2k (along t1) for patch k. Everything is in wavelengths except the
// source voltages and the wavelength itself (metres).
//
// Vectors are stored from index 0: equation i (from 1) is element i - 1.
#pragma once

#include <array>
#include <span>

#include "shared/format.hpp"
#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/basis.hpp"
#include "solver/matrix/ground.hpp"
#include "solver/matrix/kernel_state.hpp"
#include "solver/solution/loads.hpp"

namespace kel {

// The EX cards of a program-card section. Voltage sources accumulate in
// card order: applied-field sources (type 0) and current-slope
// discontinuities (type 5). An incident field (plane wave 1-3, current
// element 4) replaces them; exc_values holds its six real fields, stepped
// by the run sequence over the incidence angles.
struct SourceCards {
  static constexpr int max_sources = 30;  // of each kind
  int excitation_type = 0;
  int vsrc_count = 0;
  std::array<int, max_sources> vsrc_seg{};
  std::array<complex, max_sources> vsrc_volts{};
  int qsrc_count = 0;
  std::array<int, max_sources> qsrc_seg{};
  std::array<complex, max_sources> qsrc_volts{};
  std::array<real, 6> exc_values{};
  int exc_theta_count = 0, exc_phi_count = 0;
  real exc_theta_start = 0, exc_phi_start = 0;
  int asym_print = 0;  // asymmetry report of the network solution
};

// Slope-discontinuity sources applied by the last excitation; cabc adds
// their source current to the segment coefficients.
struct SlopeSourceRecord {
  static constexpr int capacity = SourceCards::max_sources;
  int qsrc_used_count = 0;
  std::array<complex, capacity> qsrc_used_volts{};
  std::array<int, capacity> qsrc_used_seg{};
};

// Magnetic field of the source segment in the kernel state at a point
// (the patch kernel hsfld): writes field_const, field_sin, field_cos.
using MagneticFieldKernel = void (*)(KernelState& ks, real x, real y, real z, real obs_radius);

// Inputs of etmns that do not come from the structure tables.
struct ExcitationContext {
  StructureTables& geo;  // in wavelengths; qdsrc frees end 1 of its segment for tbf and restores it
  const SourceCards& sources;
  const GroundAtFrequency& ground;  // of a plane wave
  bool loaded;           // some segment carries a load (the load drop of a slope source)
  real wavelength;       // metres
  SlopeSourceRecord& slope_record;

  // Used by slope-discontinuity sources only (qsrc_count > 0): the kernel
  // state as the matrix fill left it (kernel controls, ground), the
  // basis-function work list, the load impedances, the report for tbf's
  // connection errors, and the magnetic-field kernel for patch equations
  // (required when the structure has patches).
  KernelState* ks = nullptr;
  JunctionList* list = nullptr;
  const SegmentLoads* loads = nullptr;
  Report* report = nullptr;
  MagneticFieldKernel hsfld = nullptr;
};

// etmns — right-hand side for one excitation case, written into e (at least
// NEQ entries). Empties ctx.slope_record first: only the slope sources of
// this case are recorded.
//   type <= 0 or 5: applied-field sources (vsrc_*) and slope sources (qsrc_*);
//                   a1..a6 unused.
//   type 1, 2, 3:   plane wave, linear / right-hand / left-hand elliptic;
//                   a1 = theta, a2 = phi, a3 = eta (radians), a6 = axial ratio.
//   other > 3:      elementary current source in free space; a1..a3 its
//                   position (wavelengths), a4 = alpha (elevation), a5 = beta
//                   (azimuth) in radians, a6 = moment / wavelength^2.
void etmns(real a1, real a2, real a3, real a4, real a5, real a6, int type, std::span<complex> e,
           const ExcitationContext& ctx);

// qdsrc — current-slope-discontinuity voltage source v on segment is: the
// source is a current distribution c * (basis function of segment is with
// end 1 free), c chosen so that the jump in current slope at end 1 carries
// the voltage v over the wire's capacitance per unit length; subtracts its
// tangential field at every segment centre from e, adds its magnetic field
// at every patch centre, adds the load drop on the segments it covers, and
// records the source in ctx.slope_record.
void qdsrc(int is, complex v, std::span<complex> e, const ExcitationContext& ctx);

// Plane-wave reflection coefficients of the ground at incidence angle theta
// (vertical and horizontal polarisation). Perfect ground: -1, -1.
struct ReflectionCoefficients {
  complex rv, rh;
};
ReflectionCoefficients plane_wave_reflection(real theta, const GroundAtFrequency& ground);

}  // namespace kel
