#include "solver/matrix/basis.hpp"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

#include "shared/format.hpp"
#include "shared/stop.hpp"
#include "solver/geometry/connect.hpp"

namespace kel {
namespace {

constexpr int max_entries = JunctionList::max_entries;

[[noreturn]] void connection_error(Report& report, std::string_view layout, int seg) {
  report.write(layout, {seg});
  stop_run();
}

// Quantities of segment j used by the basis-function coefficients.
struct SegTerms {
  fill_real sh, ch, s2, c2;
  fill_real kappa;  // 1 - cos 2d, d = pi*L
  fill_real q;      // 1 / (ln(1/(pi*r)) - gamma)
  fill_real xi;     // end-cap factor
};

SegTerms seg_terms(const StructureTables& geo, int j) {
  SegTerms t;
  const fill_real d = fill_pi * geo.seg_length[j];
  t.sh = std::sin(d);
  t.ch = std::cos(d);
  t.s2 = 2.0 * t.sh * t.ch;
  t.c2 = t.ch * t.ch - t.sh * t.sh;
  t.kappa = 2.0 * t.sh * t.sh;  // 1 - cos 2d without the cancellation of short segments
  const fill_real pr = fill_pi * geo.seg_radius[j];
  t.q = 1.0 / (std::log(1.0 / pr) - std::numbers::egamma_v<fill_real>);
  t.xi = pr * (1.0 - 0.5 * pr * pr) / (1.0 - pr * pr);
  return t;
}

// One ring walk from an end of basis function i (end = -1 or +1). For every
// segment met, emit(j, a, b, c) gets its unscaled coefficients. `count` is
// the running entry count, shared by both ends. Returns the ring sum P, or
// false in `ok` for a connection error.
template <class Emit>
fill_real walk_ring(const StructureTables& geo, int i, int end, int& count, bool& ok, Emit&& emit) {
  fill_real p_sum = 0;
  RingEnd at{i, end};
  int code = end_code(geo, at);
  if (code > patch_code_offset) code = i;  // an end on a patch acts like an end on the ground
  if (code == 0) return p_sum;             // free end
  for (;;) {
    at = ring_next(at, code);
    const int j = at.seg;
    const fill_real sigma = at.end == end ? -1.0 : 1.0;  // -1 at an end like the start
    ++count;
    // A code outside the segment table can only come from a broken ring.
    if (count >= max_entries || j < 1 || j > geo.n_seg) {
      ok = false;
      return p_sum;
    }
    const SegTerms t = seg_terms(geo, j);
    p_sum = p_sum - t.kappa / t.s2 * t.q;
    const fill_real a = sigma * t.q / t.s2;
    fill_real b = t.q / (2.0 * t.ch);
    const fill_real c = -sigma * t.q / (2.0 * t.sh);
    if (j == i) {  // ground or patch: the image of segment i
      b = -b;
      emit(j, a, b, c);
      return p_sum;
    }
    emit(j, a, b, c);
    code = end_code(geo, at);
    if (std::abs(code) == i) return p_sum;  // ring closed
    if (code == 0) {
      ok = false;
      return p_sum;
    }
  }
}

// Scale factors of the rings and the own-segment sine and cosine terms.
struct OwnTerms {
  fill_real u1 = 0, u2 = 0;  // scale of the end-1 and end-2 ring entries
  fill_real b = 0, c = 0;    // b and c of segment i itself (a = -1)
};

OwnTerms own_terms(const SegTerms& t, int count1, int count2, fill_real p_m, fill_real p_p, fill_real xi) {
  OwnTerms o;
  const fill_real q = t.q, sh = t.sh, ch = t.ch, s2 = t.s2, c2 = t.c2, kappa = t.kappa;
  if (count1 > 0 && count2 > 0) {
    const fill_real den = s2 * (p_m * p_p + q * q) + c2 * (p_m * q - p_p * q);
    o.u1 = (q * kappa - p_p * s2) / den;
    o.u2 = -(q * kappa + p_m * s2) / den;
    o.b = q * (o.u1 + o.u2) * sh / s2;
    o.c = q * (o.u1 - o.u2) * ch / s2;
  } else if (count2 > 0) {
    o.u2 = -(kappa + xi * s2) / (s2 * (q + xi * p_p) + c2 * (xi * q - p_p));
    const fill_real d = c2 - xi * s2;
    o.b = (sh + q * o.u2 * (ch - xi * sh)) / d;
    o.c = (ch + q * o.u2 * (sh + xi * ch)) / d;
  } else if (count1 > 0) {
    o.u1 = (kappa + xi * s2) / (s2 * (q - xi * p_m) + c2 * (p_m + xi * q));
    const fill_real d = c2 - xi * s2;
    o.b = (q * o.u1 * (ch - xi * sh) - sh) / d;
    o.c = (ch - q * o.u1 * (sh + xi * ch)) / d;
  } else {
    o.b = 0;
    o.c = 1.0 / (ch - xi * sh);
  }
  return o;
}

constexpr const char* tbf_error = "(' TBF - SEGMENT CONNECTION ERROR FOR SEGMENT', I5)";
constexpr const char* sbf_error = "('SBF - SEGMENT CONNECTION ERROR FOR SEGMENT', I5)";
constexpr const char* trio_error = "(' TRIO - SEGMENT CONNENTION ERROR FOR SEGMENT', I5)";

}  // namespace

void tbf(const StructureTables& geo, JunctionList& list, Report& report, int i, int cap) {
  int count = 0;
  bool ok = true;
  auto add = [&](int j, fill_real a, fill_real b, fill_real c) {
    list.junction_segs[count] = j;
    list.junction_coef_a[count] = a;
    list.junction_coef_b[count] = b;
    list.junction_coef_c[count] = c;
  };
  const fill_real p_end1 = walk_ring(geo, i, -1, count, ok, add);
  if (!ok) connection_error(report, tbf_error, i);
  const int count1 = count;
  const fill_real p_m = -p_end1;
  const fill_real p_p = walk_ring(geo, i, +1, count, ok, add);
  if (!ok) connection_error(report, tbf_error, i);
  const int count2 = count - count1;

  const SegTerms t = seg_terms(geo, i);
  const fill_real xi = cap == 0 ? 0.0 : t.xi;
  const OwnTerms o = own_terms(t, count1, count2, p_m, p_p, xi);
  for (int k = 1; k <= count1; ++k) {
    list.junction_coef_a[k] *= o.u1;
    list.junction_coef_b[k] *= o.u1;
    list.junction_coef_c[k] *= o.u1;
  }
  for (int k = count1 + 1; k <= count; ++k) {
    list.junction_coef_a[k] = -list.junction_coef_a[k] * o.u2;
    list.junction_coef_b[k] = list.junction_coef_b[k] * o.u2;
    list.junction_coef_c[k] = -list.junction_coef_c[k] * o.u2;
  }
  ++count;
  list.junction_segs[count] = i;
  list.junction_coef_a[count] = -1.0;
  list.junction_coef_b[count] = o.b;
  list.junction_coef_c[count] = o.c;
  list.junction_count = count;
}

BasisCoefs sbf(const StructureTables& geo, Report& report, int i, int m) {
  BasisCoefs r;
  int end_marker = 0;
  int count = 0;
  bool ok = true;
  int walking = -1;
  auto pick = [&](int j, fill_real a, fill_real b, fill_real c) {
    if (j == m) {  // a later occurrence replaces an earlier one
      r = {a, b, c};
      end_marker = walking;
    }
  };
  const fill_real p_end1 = walk_ring(geo, i, -1, count, ok, pick);
  if (!ok) connection_error(report, sbf_error, i);
  const int count1 = count;
  const fill_real p_m = -p_end1;
  walking = +1;
  const fill_real p_p = walk_ring(geo, i, +1, count, ok, pick);
  if (!ok) connection_error(report, sbf_error, i);
  const int count2 = count - count1;

  const SegTerms t = seg_terms(geo, i);
  if (count1 == 0 && count2 == 0) return {-1.0, 0.0, 1.0 / (t.ch - t.xi * t.sh)};
  const OwnTerms o = own_terms(t, count1, count2, p_m, p_p, t.xi);
  if (end_marker < 0 && count1 > 0) {
    r.a *= o.u1;
    r.b *= o.u1;
    r.c *= o.u1;
  } else if (end_marker > 0 && count2 > 0) {
    r.a = -r.a * o.u2;
    r.b = r.b * o.u2;
    r.c = -r.c * o.u2;
  }
  if (i != m) return r;
  r.a = r.a - 1.0;
  r.b = r.b + o.b;
  r.c = r.c + o.c;
  return r;
}

void trio(const StructureTables& geo, JunctionList& list, Report& report, int j) {
  int count = 0;
  for (int end = -1; end <= 1; end += 2) {
    RingEnd at{j, end};
    int code = end_code(geo, at);
    if (code > patch_code_offset || code == 0) continue;
    for (;;) {
      at = ring_next(at, code);
      const int k = at.seg;
      if (k == j) break;
      ++count;
      if (count >= max_entries || k < 1 || k > geo.n_seg) connection_error(report, trio_error, j);
      const BasisCoefs c = sbf(geo, report, k, j);
      list.junction_segs[count] = k;
      list.junction_coef_a[count] = c.a;
      list.junction_coef_b[count] = c.b;
      list.junction_coef_c[count] = c.c;
      code = end_code(geo, at);
      if (code == 0) connection_error(report, trio_error, j);
    }
  }
  ++count;
  const BasisCoefs c = sbf(geo, report, j, j);
  list.junction_segs[count] = j;
  list.junction_coef_a[count] = c.a;
  list.junction_coef_b[count] = c.b;
  list.junction_coef_c[count] = c.c;
  list.junction_count = count;
}

void cabc(StructureTables& geo, JunctionList& list, Report& report, CurrentCoefficients& cur,
          std::span<complex> currents, std::span<const int> qsrc_seg, std::span<const complex> qsrc_volts,
          real wavelength) {
  const int n_seg = geo.n_seg;
  const int n_patch = geo.n_patch;
  if (n_seg > cur.capacity() ||
      currents.size() < static_cast<std::size_t>(n_seg + (n_patch > 0 ? 3 * n_patch : 0)) ||
      qsrc_seg.size() != qsrc_volts.size()) {
    throw std::invalid_argument("cabc: vector shorter than the structure");
  }
  // Sums of the coefficients of every basis function times its amplitude, in
  // the fill precision: at the centre of a short segment a + c is a small
  // difference of the two. Rounded once into cur and currents.
  struct Sums {
    std::vector<fill_complex> a, b, c;
  };
  const std::size_t n_sums = static_cast<std::size_t>(n_seg) + 1;
  Sums sum{std::vector<fill_complex>(n_sums), std::vector<fill_complex>(n_sums), std::vector<fill_complex>(n_sums)};
  auto spread = [&](fill_complex alpha) {
    for (int k = 1; k <= list.junction_count; ++k) {
      const int j = list.junction_segs[k];
      sum.a[j] += list.junction_coef_a[k] * alpha;
      sum.b[j] += list.junction_coef_b[k] * alpha;
      sum.c[j] += list.junction_coef_c[k] * alpha;
    }
  };
  if (n_seg > 0) {
    for (int j = 1; j <= n_seg; ++j) sum.a[j] = sum.b[j] = sum.c[j] = 0;
    for (int i = 1; i <= n_seg; ++i) {
      tbf(geo, list, report, i, 1);
      spread(currents[i - 1]);
    }
    // source current of the slope-discontinuity sources, with end 1 of the
    // source segment taken as free
    for (std::size_t q = 0; q < qsrc_seg.size(); ++q) {
      const int i = qsrc_seg[q];
      if (i < 1 || i > n_seg) throw std::invalid_argument("cabc: source segment outside the structure");
      const int saved = geo.conn_end1[i];
      geo.conn_end1[i] = 0;
      try {
        tbf(geo, list, report, i, 0);
      } catch (...) {
        geo.conn_end1[i] = saved;
        throw;
      }
      geo.conn_end1[i] = saved;
      const fill_real h = 0.5 * fill_real(geo.seg_length[i]);
      const int last = list.junction_count;
      const fill_real bi = list.junction_coef_b[last], ci = list.junction_coef_c[last];
      const fill_real den = (std::log(2 * h / fill_real(geo.seg_radius[i])) - 1) *
                            (bi * std::cos(fill_two_pi * h) + ci * std::sin(fill_two_pi * h)) * fill_real(wavelength);
      const fill_complex alpha = fill_complex(0, -1.0 / 60) * fill_complex(qsrc_volts[q]) / den;
      spread(alpha);
    }
    for (int j = 1; j <= n_seg; ++j) {
      cur.cur_a[j] = complex(sum.a[j]);
      cur.cur_b[j] = complex(sum.b[j]);
      cur.cur_c[j] = complex(sum.c[j]);
      currents[j - 1] = complex(sum.a[j] + sum.c[j]);
    }
  }
  // patch currents: two tangential components into x, y, z, from the last
  // patch back so that the vector grows in place
  for (int p = n_patch; p >= 1; --p) {
    const int s = geo.patch_slot(p);
    const complex u1 = currents[n_seg + 2 * p - 2];
    const complex u2 = currents[n_seg + 2 * p - 1];
    currents[n_seg + 3 * p - 3] = u1 * geo.patch_t1x[s] + u2 * geo.patch_t2x[s];
    currents[n_seg + 3 * p - 2] = u1 * geo.patch_t1y[s] + u2 * geo.patch_t2y[s];
    currents[n_seg + 3 * p - 1] = u1 * geo.patch_t1z[s] + u2 * geo.patch_t2z[s];
  }
}

}  // namespace kel
