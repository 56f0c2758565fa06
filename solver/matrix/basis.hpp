// Current basis functions of the wire segments.
//
// Basis function i is centred on segment i and reaches onto every segment
// whose end touches an end of i. On each segment j it covers it is
//   I(s) = a + b*sin(2*pi*s) + c*cos(2*pi*s),
// s the distance from the centre of j towards its end 2, in wavelengths.
// The coefficients come from the lengths and radii of the segments meeting at
// each end (current continuity, Kirchhoff's law and the charge condition at
// junctions; zero current, or the end-cap condition, at free ends).
//
// All structure values are read in wavelengths (after the frequency stage).
// The coefficients are computed and listed in the fill precision; cabc rounds
// them into the current coefficients.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/fill_precision.hpp"

namespace kel {

class Report;

// Shared work list, overwritten by every call of tbf and trio (and reused by
// the connectivity pass for its junction lists). Entries are indexed from 1.
struct JunctionList {
  static constexpr int max_entries = 30;
  std::array<int, max_entries + 1> junction_segs{};
  std::array<fill_real, max_entries + 1> junction_coef_a{};  // fill precision
  std::array<fill_real, max_entries + 1> junction_coef_b{};
  std::array<fill_real, max_entries + 1> junction_coef_c{};
  int junction_count = 0;
};

// Per-segment current coefficients, indexed by segment slot from 1: segment j
// carries cur_a(j) + cur_b(j)*sin(2*pi*s) + cur_c(j)*cos(2*pi*s). Sized to the
// table capacity so that every segment a structure can hold has its entry.
struct CurrentCoefficients {
  explicit CurrentCoefficients(int capacity = TableLimits{}.slots()) { size_to(capacity); }
  void size_to(int capacity) {
    const std::size_t n = static_cast<std::size_t>(capacity) + 1;
    cur_a.resize(n);
    cur_b.resize(n);
    cur_c.resize(n);
  }
  int capacity() const { return static_cast<int>(cur_a.size()) - 1; }
  std::vector<complex> cur_a, cur_b, cur_c;
};

// tbf(i, cap): every segment basis function i covers and its coefficients
// there, the entries of end 1's junction first, then end 2's, segment i
// itself last. cap = 0: free ends without end cap, else with end cap.
// A ring of 30 entries or a code 0 inside a ring stops the run.
void tbf(const StructureTables& geo, JunctionList& list, Report& report, int i, int cap);

// sbf(i, m): coefficients of basis function i on segment m (with end cap).
struct BasisCoefs {
  fill_real a = 0, b = 0, c = 0;
};
BasisCoefs sbf(const StructureTables& geo, Report& report, int i, int m);

// trio(j): the basis functions nonzero on segment j and their coefficients on
// j; entry k names basis function junction_segs(k). Those met around end 1
// come first, then around end 2, basis function j itself last.
void trio(const StructureTables& geo, JunctionList& list, Report& report, int j);

// cabc: turns the solved basis-function amplitudes into segment current
// coefficients. currents (entry i at index i-1) holds on entry the n_seg
// wire amplitudes, then two surface-current components (along t1, t2) per
// patch; on return entry j <= n_seg is the current at the centre of segment
// j, then three Cartesian components per patch (room for n_seg + 3*n_patch).
// Fills cur_a, cur_b, cur_c of segments 1..n_seg. qsrc_seg / qsrc_volts: the
// current-slope-discontinuity sources of the last excitation (segment,
// voltage), whose source current is added; wavelength in metres. conn_end1 of
// a source segment is cleared for the duration of its tbf call and restored.
void cabc(StructureTables& geo, JunctionList& list, Report& report, CurrentCoefficients& cur,
          std::span<complex> currents, std::span<const int> qsrc_seg, std::span<const complex> qsrc_volts,
          real wavelength);

}  // namespace kel
