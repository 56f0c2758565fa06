/*
 * Adds the excitation of a slope source on segment is to the right-hand side e. It gets a basis
 * function from tbf with end 1 of the segment treated as free, scales it by the voltage, and sums
 * the fields of every segment in that function. Segment equations come first in e, followed by two
 * per patch, so e needs at least n_seg + 2 n_patch entries. The junction list and the kernel state
 * are overwritten on the way.
 */
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "solver/matrix/fill.hpp"
#include "solver/matrix/kernel.hpp"
#include "solver/solution/excitation.hpp"

namespace kel {
namespace {

constexpr real tp = 6.28318548f;                      // 2 pi as written for the excitation
constexpr complex minus_j_over_60(0, -0.016666668f);  // -j / 60

fill_complex project(const KernelState::Field& f, fill_real x, fill_real y, fill_real z) {
  return f[0] * x + f[1] * y + f[2] * z;
}

}  // namespace

void qdsrc(int is, complex v, std::span<complex> e, const ExcitationContext& ctx) {
  assert(ctx.ks && ctx.list && ctx.report && ctx.loads);
  StructureTables& geo = ctx.geo;
  KernelState& ks = *ctx.ks;
  JunctionList& list = *ctx.list;

  // Basis function of the source segment with end 1 free.
  struct Restore {
    StructureTables& geo;
    int seg, code;
    ~Restore() { geo.conn_end1[seg] = code; }
  } restore{geo, is, geo.conn_end1[is]};
  geo.conn_end1[is] = 0;
  tbf(geo, list, *ctx.report, is, 0);
  geo.conn_end1[is] = restore.code;

  const int last = list.junction_count;
  const real h = 0.5f * geo.seg_length[is];
  const real a = geo.seg_radius[is];
  // For a current A + B sin(2 pi s) + C cos(2 pi s), this is the derivative at s = -h, divided by
  // 2 pi. The last list entry supplies B and C.
  const fill_real slope =
      list.junction_coef_b[last] * std::cos(tp * h) + list.junction_coef_c[last] * std::sin(tp * h);
  // 2h / a is segment length over radius: a ratio of 20 gives ln 20 - 1, about 2.0.
  const complex c = minus_j_over_60 * v / ((std::log(2 * h / a) - 1) * static_cast<real>(slope) * ctx.wavelength);
  const fill_complex cf = c;

  SlopeSourceRecord& rec = ctx.slope_record;
  assert(rec.qsrc_used_count < SlopeSourceRecord::capacity);
  rec.qsrc_used_volts[rec.qsrc_used_count] = v;
  rec.qsrc_used_seg[rec.qsrc_used_count] = is;
  ++rec.qsrc_used_count;

  const bool loaded = ctx.loaded;
  const int n = geo.n_seg;
  for (int j = 1; j <= list.junction_count; ++j) {
    const int q = list.junction_segs[j];
    const fill_real ca = list.junction_coef_a[j], cb = list.junction_coef_b[j], cc = list.junction_coef_c[j];
    set_source(ks, geo, q);
    for (int i = 1; i <= n; ++i) {
      // The offset i - q is zero when the segment observes its own field.
      efld(ks, geo.seg_x[i], geo.seg_y[i], geo.seg_z[i], geo.seg_radius[i], i - q);
      const real sx = geo.seg_dir_x[i], sy = geo.seg_dir_y[i], sz = geo.seg_dir_z[i];
      e[i - 1] -= complex((ca * project(ks.field_const, sx, sy, sz) + cb * project(ks.field_sin, sx, sy, sz) +
                           cc * project(ks.field_cos, sx, sy, sz)) *
                          cf);
    }
    if (geo.n_patch > 0) {
      assert(ctx.hsfld);
      for (int k = 1; k <= geo.n_patch; ++k) {
        const int s = geo.patch_slot(k);
        ctx.hsfld(ks, geo.patch_x[s], geo.patch_y[s], geo.patch_z[s], 0);
        const real sign = geo.patch_normal_sign[s];
        auto along = [&](real x, real y, real z) {
          return complex((ca * project(ks.field_const, x, y, z) + cb * project(ks.field_sin, x, y, z) +
                          cc * project(ks.field_cos, x, y, z)) *
                         cf * fill_real(sign));
        };
        // With n = 10, patch 1 fills entries 10 and 11 and patch 2 fills 12 and 13, the t2
        // component before t1.
        e[n + 2 * k - 2] += along(geo.patch_t2x[s], geo.patch_t2y[s], geo.patch_t2z[s]);
        e[n + 2 * k - 1] += along(geo.patch_t1x[s], geo.patch_t1y[s], geo.patch_t1z[s]);
      }
    }
    // ca + cc is the basis current at the segment's centre, where the sine is 0 and the cosine 1.
    // The load term is added, whereas the field above is subtracted.
    if (loaded) e[q - 1] += complex(fill_complex(ctx.loads->seg_load_impedance[q] * c) * (ca + cc));
  }
}

}  // namespace kel
