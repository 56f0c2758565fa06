/*
 * Rebuilds each wire basis function with tbf, scales it by its solved amplitude and sums it into
 * per-segment coefficients; slope sources go through the same path with an amplitude derived from
 * their voltage. The junction list is shared, so add_basis must use it before the next tbf call
 * overwrites it. Centre currents and patch vectors then replace the input in place.
 */
#include "solver/matrix/cabc.hpp"

#include <cmath>

#include "shared/stop.hpp"

namespace kel {
namespace {

// Accumulates rather than assigns, because a segment carries its own basis function and those of
// its neighbours.
void add_basis(const JunctionList& list, complex alpha, CurrentCoefficients& cur) {
  for (int k = 1; k <= list.junction_count; ++k) {
    const int j = list.junction_segs[k];
    cur.cur_a[j] += list.junction_coef_a[k] * alpha;
    cur.cur_b[j] += list.junction_coef_b[k] * alpha;
    cur.cur_c[j] += list.junction_coef_c[k] * alpha;
  }
}

}  // namespace

void cabc(StructureTables& geo, JunctionList& list, Report& report,
          const SlopeSourceRecord& slope, real wavelength, CurrentCoefficients& cur,
          std::span<complex> currents) {
  const int n = geo.n_seg;
  const int m = geo.n_patch;
  // Expansion needs more room than the solution: 10 segments and 4 patches arrive as 18 values and
  // leave as 22.
  if (static_cast<std::size_t>(n + 3 * m) > currents.size() && m > 0)
    stop_run(" CABC - CURRENT VECTOR TOO SHORT FOR THE PATCH CURRENTS");
  if (static_cast<std::size_t>(n) > currents.size())
    stop_run(" CABC - CURRENT VECTOR TOO SHORT");
  if (n > 0) {
    for (int j = 1; j <= n; ++j) cur.cur_a[j] = cur.cur_b[j] = cur.cur_c[j] = complex(0, 0);
    for (int i = 1; i <= n; ++i) {
      tbf(geo, list, report, i, 1);
      add_basis(list, currents[i - 1], cur);
    }
    // The source current of a slope-discontinuity source: the basis
    // function of its segment without end 1's junction.
    for (int k = 0; k < slope.qsrc_used_count && k < SlopeSourceRecord::capacity; ++k) {
      const int i = slope.qsrc_used_seg[k];
      if (i < 1 || i > n) continue;
      const int saved = geo.conn_end1[i];
      // With code 0 tbf finds no ring at end 1, so only end 2's junction and the segment itself
      // are listed.
      geo.conn_end1[i] = 0;
      tbf(geo, list, report, i, 0);
      geo.conn_end1[i] = saved;
      const real h = 0.5f * geo.seg_length[i];
      // tbf lists the segment itself last, so this entry holds its own sine and cosine
      // coefficients.
      const int last = list.junction_count;
      const real bi = list.junction_coef_b[last];
      const real ci = list.junction_coef_c[last];
      const real divisor = (std::log(2.0f * h / geo.seg_radius[i]) - 1.0f) *
                           (bi * std::cos(two_pi * h) + ci * std::sin(two_pi * h)) * wavelength;
      const complex alpha = complex(0, -1.0f / 60.0f) * slope.qsrc_used_volts[k] / divisor;
      add_basis(list, alpha, cur);
    }
    // At the centre s = 0 the sine term vanishes and the cosine is 1. The amplitudes are
    // overwritten here, so every basis function must already be summed.
    for (int j = 1; j <= n; ++j) currents[j - 1] = cur.cur_a[j] + cur.cur_c[j];
  }
  for (int p = m; p >= 1; --p) {
    const int slot = StructureTables::patch_slot(p);
    // Both components are copied first because patch 1 writes over its own inputs.
    const complex u1 = currents[n + 2 * p - 2];
    const complex u2 = currents[n + 2 * p - 1];
    currents[n + 3 * p - 3] = u1 * geo.patch_t1x[slot] + u2 * geo.patch_t2x[slot];
    currents[n + 3 * p - 2] = u1 * geo.patch_t1y[slot] + u2 * geo.patch_t2y[slot];
    currents[n + 3 * p - 1] = u1 * geo.patch_t1z[slot] + u2 * geo.patch_t2z[slot];
  }
}

}  // namespace kel
