#include "solver/solution/coupling.hpp"

#include <cassert>
#include <cmath>
#include <cstddef>

#include "shared/decibel.hpp"
#include "shared/stop.hpp"
#include "solver/geometry/connect.hpp"

namespace kel {
namespace {

// Segment of port k (from 1). A segment number beyond the structure (tag 0
// with a large position) would read past the segment currents.
int port_segment(const CouplingContext& ctx, int k) {
  const int seg = isegno(ctx.geo, ctx.report, ctx.cp_tag[k - 1], ctx.cp_seg[k - 1]);
  if (seg > ctx.geo.n_seg) {
    ctx.report.write(
        "(///, 10X, 'CHECK DATA, SEGMENT NUMBER', I5, ' EXCEEDS THE NUMBER OF SEGMENTS', I5)",
        {seg, ctx.geo.n_seg});
    stop_run();
  }
  return seg;
}

void print_table(const CouplingTables& t, const CouplingContext& ctx) {
  Report& r = ctx.report;
  r.write(
      "(///, 36X, '- - - ISOLATION DATA - - -', //, 6X, '- - COUPLING BETWEEN - -', 8X, 'MAXIMUM', "
      "15X, '- - - FOR MAXIMUM COUPLING - - -', /, 12X, 'SEG.', 14X, 'SEG.', 3X, 'COUPLING', 4X, "
      "'LOAD IMPEDANCE', ' (2ND SEG.)', 7X, 'INPUT IMPEDANCE', /, 2X, 'TAG/SEG.', 3X, 'NO.', 4X, "
      "'TAG/SEG.', 3X, 'NO.', 6X, '(DB)', 8X, 'REAL', 9X, 'IMAG.', 9X, 'REAL', 9X, 'IMAG.')");
  const int n = ctx.cp_count;
  const int m = n - 1;
  for (int i = 1; i < n; ++i) {
    const int si = port_segment(ctx, i);
    for (int j = i + 1; j <= n; ++j) {
      const int sj = port_segment(ctx, j);
      const complex y12 =
          0.5f * (t.cp_mutual[j + (i - 1) * m - 2] + t.cp_mutual[i + (j - 1) * m - 1]);
      const PairCoupling p = max_coupling(t.cp_self[i - 1], t.cp_self[j - 1], y12);
      const int ti = ctx.cp_tag[i - 1], mi = ctx.cp_seg[i - 1];
      const int tj = ctx.cp_tag[j - 1], mj = ctx.cp_seg[j - 1];
      if (!p.valid) {
        r.write(
            "(2(1X, I4, 1X, I4, 1X, I5, 2X), '**ERROR** COUPLING IS ', 'NOT BETWEEN 0 AND 1. (=', "
            "1P, E12.5, ')')",
            {ti, mi, si, tj, mj, sj, p.c});
        continue;
      }
      r.write("(2(1X, I4, 1X, I4, 1X, I5, 2X), F9.3, 2X, 1P, 2(2X, E12.5, 1X, E12.5))",
              {ti, mi, si, tj, mj, sj, db10(p.g), p.ZL.real(), p.ZL.imag(), p.Zin.real(),
               p.Zin.imag()});
    }
  }
}

}  // namespace

PairCoupling max_coupling(complex y11, complex y22, complex y12) {
  PairCoupling p;
  const complex y = y12 * y12;
  const real d = std::abs(y);
  // Ports so far apart that Y12^2 underflows do not couple: c = 0, and the
  // reflection factor, of magnitude g, vanishes with it (conjugate match).
  p.c = d > 0 ? d / (2.0f * y11.real() * y22.real() - y.real()) : 0.0f;
  if (p.c < 0 || p.c > 1) return p;
  p.valid = true;
  if (p.c < 0.01f) {
    p.g = 0.5f * (p.c + 0.25f * (p.c * p.c * p.c));
  } else {
    // In single precision 1 - sqrt(1 - c^2) loses four digits near the
    // series boundary; evaluated in double the two forms meet there.
    const double c = p.c;
    p.g = static_cast<real>((1.0 - std::sqrt(1.0 - c * c)) / c);
  }
  const complex rho = d > 0 ? p.g * std::conj(y) / d : complex(0, 0);
  const complex yl = ((1.0f - rho) / (1.0f + rho) + 1.0f) * y22.real() - y22;
  p.ZL = 1.0f / yl;
  const complex yin = y11 - y / (y22 + yl);
  p.Zin = 1.0f / yin;
  return p;
}

void couple(std::span<const complex> cur, real wavelength, int& cp_done, CouplingTables& t,
            const CouplingContext& ctx) {
  assert(ctx.cp_count >= 0 && ctx.cp_count <= CouplingTables::max_ports);
  if (ctx.vsrc_count != 1 || ctx.qsrc_count != 0) return;
  // The table has been printed: no port is left to excite until a new CP
  // card resets the count.
  if (cp_done >= ctx.cp_count) return;
  const int s = port_segment(ctx, cp_done + 1);
  if (s != ctx.vsrc_seg[0]) return;

  const int k = ++cp_done;
  const complex v = ctx.vsrc_volts[0];
  t.cp_self[k - 1] = cur[s - 1] * wavelength / v;
  std::size_t next = static_cast<std::size_t>((k - 1) * (ctx.cp_count - 1));
  for (int i = 1; i <= ctx.cp_count; ++i) {
    if (i == k) continue;
    t.cp_mutual[next++] = cur[port_segment(ctx, i) - 1] * wavelength / v;
  }
  if (cp_done < ctx.cp_count) return;
  print_table(t, ctx);
}

}  // namespace kel
