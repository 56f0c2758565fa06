// Current-slope-discontinuity sources (qdsrc through etmns) on a straight
// three-segment wire with far observation segments.
//
// Far from the wire the thin-wire kernel treats every source segment as a
// lumped current element, so the right-hand side must equal the field of one
// elementary current source per covered segment, of moment
// c (A dl + C sin(pi dl) / pi) along the segment, which the test gets from the
// independent current-source excitation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "solver/solution/excitation.hpp"

namespace kel {
namespace {

constexpr real pi_f = 3.14159265f;

struct Wire {
  std::unique_ptr<StructureTables> geo = std::make_unique<StructureTables>();
  SourceCards sources;
  GroundAtFrequency ground;
  bool loaded = false;  // some segment carries a load
  SlopeSourceRecord record;
  KernelState ks;
  JunctionList list;
  std::unique_ptr<SegmentLoads> loads = std::make_unique<SegmentLoads>();
  Report report;
  real wavelength = 3.0f;

  // Segments 1-3: a wire along z from z = -0.15 to 0.15 wavelength, joined
  // end 2 to end 1. Segments 4-7: far observation segments, free ends.
  Wire() {
    for (int i = 1; i <= 3; ++i) add(0, 0, -0.1f + 0.1f * static_cast<real>(i - 1), 0, 0, 1);
    geo->conn_end2[1] = 2;
    geo->conn_end1[2] = 1;
    geo->conn_end2[2] = 3;
    geo->conn_end1[3] = 2;
    add(3, 0, 0, 0, 0, 1);
    add(0, 2.5f, 1.5f, 1, 0, 0);
    add(-2, 2, 2, 0.3f, -0.5f, 0.8f);
    add(1.5f, -2.5f, -1, 0, 1, 0);
    ks.far_approx_distance = 1;
    sources.excitation_type = 5;
    sources.qsrc_count = 1;
    sources.qsrc_seg[0] = 2;
    sources.qsrc_volts[0] = complex(1.5f, -0.5f);
  }
  void add(real x, real y, real z, real dx, real dy, real dz) {
    const int i = ++geo->n_seg;
    const real m = std::sqrt(dx * dx + dy * dy + dz * dz);
    geo->seg_x[i] = x;
    geo->seg_y[i] = y;
    geo->seg_z[i] = z;
    geo->seg_dir_x[i] = dx / m;
    geo->seg_dir_y[i] = dy / m;
    geo->seg_dir_z[i] = dz / m;
    geo->seg_length[i] = 0.1f;
    geo->seg_radius[i] = 0.002f;
    geo->n_seg_cell = geo->n_seg;
  }
  ExcitationContext ctx(MagneticFieldKernel h = nullptr) {
    ExcitationContext c{*geo, sources, ground, loaded, wavelength, record};
    c.ks = &ks;
    c.list = &list;
    c.loads = loads.get();
    c.report = &report;
    c.hsfld = h;
    return c;
  }
  std::vector<complex> excite(MagneticFieldKernel h = nullptr) {
    std::vector<complex> e(geo->NEQ() + 2, complex(7, 7));
    etmns(0, 0, 0, 0, 0, 0, sources.excitation_type, e, ctx(h));
    return e;
  }
  // The source strength c and the basis function of segment 2 with end 1
  // free, as the test sees them.
  complex strength() {
    StructureTables free_end = *geo;
    free_end.conn_end1[2] = 0;
    tbf(free_end, list, report, 2, 0);
    const int last = list.junction_count;
    const real h = 0.05f;
    const real slope = list.junction_coef_b[last] * std::cos(2 * pi_f * h) +
                       list.junction_coef_c[last] * std::sin(2 * pi_f * h);
    return complex(0, -1.0f / 60) * sources.qsrc_volts[0] /
           ((std::log(2 * h / 0.002f) - 1) * slope * wavelength);
  }
};

TEST(SlopeSource, FarFieldIsThatOfLumpedElements) {
  Wire w;
  const std::vector<complex> e = w.excite();
  const complex c = w.strength();
  ASSERT_EQ(w.list.junction_count, 2) << "end 1 freed: the basis covers segment 3 and itself";
  EXPECT_EQ(w.list.junction_segs[1], 3);
  EXPECT_EQ(w.list.junction_segs[2], 2);

  // Current sources at the centres of segments 3 and 2, along z.
  std::vector<complex> want(w.geo->NEQ(), complex(0, 0));
  for (int j = 1; j <= 2; ++j) {
    const int q = w.list.junction_segs[j];
    const real dl = w.geo->seg_length[q];
    const complex moment =
        c * static_cast<real>(w.list.junction_coef_a[j] * dl + w.list.junction_coef_c[j] * std::sin(pi_f * dl) / pi_f);
    std::vector<complex> unit(w.geo->NEQ());
    const SourceCards none;
    SlopeSourceRecord unused;
    etmns(w.geo->seg_x[q], w.geo->seg_y[q], w.geo->seg_z[q], 90 * 0.0174532924f, 0, 1, 4, unit,
          ExcitationContext{*w.geo, none, w.ground, false, w.wavelength, unused});
    for (int i = 4; i <= 7; ++i) want[i - 1] += moment * unit[i - 1];
  }
  // Segment 5 lies across the field (x at x = 0): only rounding there.
  real scale = 0;
  for (int i = 4; i <= 7; ++i) scale = std::max(scale, std::abs(want[i - 1]));
  for (int i = 4; i <= 7; ++i)
    EXPECT_LE(std::abs(e[i - 1] - want[i - 1]), 2e-4f * scale) << i << e[i - 1] << want[i - 1];
  EXPECT_GT(std::abs(want[3]), 0.1f * scale);
  EXPECT_EQ(e[7], complex(7, 7)) << "nothing beyond NEQ";

  ASSERT_EQ(w.record.qsrc_used_count, 1);
  EXPECT_EQ(w.record.qsrc_used_seg[0], 2);
  EXPECT_EQ(w.record.qsrc_used_volts[0], complex(1.5f, -0.5f));
  EXPECT_EQ(w.geo->conn_end1[2], 1) << "connection of the source segment restored";

  // A second call starts the record afresh.
  w.excite();
  EXPECT_EQ(w.record.qsrc_used_count, 1);
}

// Loads on the covered segments add Z c (A + C), the source current at their
// centres; a load on the segment beyond the freed end is not touched.
TEST(SlopeSource, LoadDropOnCoveredSegments) {
  Wire w;
  const std::vector<complex> plain = w.excite();
  w.loaded = true;
  const complex z1(10, 5), z2(20, -3), z3(0, 40);
  w.loads->seg_load_impedance[1] = z1;
  w.loads->seg_load_impedance[2] = z2;
  w.loads->seg_load_impedance[3] = z3;
  const std::vector<complex> loaded = w.excite();
  const complex c = w.strength();
  auto centre = [&](int j) { return static_cast<real>(w.list.junction_coef_a[j] + w.list.junction_coef_c[j]); };
  EXPECT_EQ(loaded[0], plain[0]);
  EXPECT_LE(std::abs(loaded[1] - plain[1] - z2 * c * centre(2)), 1e-5f * std::abs(z2 * c));
  EXPECT_LE(std::abs(loaded[2] - plain[2] - z3 * c * centre(1)), 1e-5f * std::abs(z3 * c));
  for (int i = 4; i <= 7; ++i) EXPECT_EQ(loaded[i - 1], plain[i - 1]);
}

// Slope and applied-field sources together: the applied field is set first,
// the slope source adds to it.
TEST(SlopeSource, AddsToAppliedFieldSources) {
  Wire w;
  const std::vector<complex> slope_only = w.excite();
  w.sources.vsrc_count = 1;
  w.sources.vsrc_seg[0] = 5;
  w.sources.vsrc_volts[0] = complex(2, 0);
  w.sources.excitation_type = 0;
  const std::vector<complex> both = w.excite();
  const complex applied = complex(-2, 0) / (0.1f * w.wavelength);
  EXPECT_LE(std::abs(both[4] - slope_only[4] - applied), 1e-5f * std::abs(applied));
  EXPECT_EQ(both[5], slope_only[5]);
}

// Patch equations take the magnetic field of the source current along t2
// (first equation) and t1 (second), times the normal sign.
void fake_hsfld(KernelState& ks, real x, real y, real z, real) {
  ks.field_const = {complex(x, 0), complex(y, 0), complex(z, 0)};
  ks.field_sin = {complex(0, x), complex(0, 0), complex(0, 0)};
  ks.field_cos = {complex(0, 0), complex(0, y), complex(0, 0)};
}

TEST(SlopeSource, PatchEquationsUseMagneticField) {
  Wire w;
  w.geo->n_patch = 1;
  const int s = w.geo->patch_slot(1);
  w.geo->patch_x[s] = 0.5f;
  w.geo->patch_y[s] = 0.7f;
  w.geo->patch_z[s] = 2;
  w.geo->patch_t1x[s] = 1;
  w.geo->patch_t2y[s] = 1;
  w.geo->patch_normal_sign[s] = -1;
  const std::vector<complex> e = w.excite(fake_hsfld);
  const complex c = w.strength();
  complex along_t2(0, 0), along_t1(0, 0);
  for (int j = 1; j <= w.list.junction_count; ++j) {
    // H.t2 = y for the constant term, j y for the cosine term; H.t1 = x and j x (sine).
    const real a = static_cast<real>(w.list.junction_coef_a[j]), b = static_cast<real>(w.list.junction_coef_b[j]),
               cc = static_cast<real>(w.list.junction_coef_c[j]);
    along_t2 += a * 0.7f + cc * complex(0, 0.7f);
    along_t1 += a * 0.5f + b * complex(0, 0.5f);
  }
  const int n = w.geo->n_seg;
  EXPECT_LE(std::abs(e[n] + along_t2 * c), 1e-5f * std::abs(c));
  EXPECT_LE(std::abs(e[n + 1] + along_t1 * c), 1e-5f * std::abs(c));
}

// Extended kernel: the end treatments follow the junctions of each covered
// segment (segment 2, the last one, has a collinear mutual junction at both
// ends: 0; a radius step makes it the plain end term 2).
TEST(SlopeSource, ExtendedKernelEndKinds) {
  Wire w;
  w.ks.extended_kernel = 1;
  w.excite();
  EXPECT_EQ(w.ks.ext_end1_kind, 0);
  EXPECT_EQ(w.ks.ext_end2_kind, 0);
  w.geo->seg_radius[3] = 0.0021f;
  w.excite();
  EXPECT_EQ(w.ks.ext_end1_kind, 0);
  EXPECT_EQ(w.ks.ext_end2_kind, 2);
  // A patch code on an end has no segment to compare with.
  w.geo->conn_end1[2] = 10005;
  w.geo->conn_end2[1] = 0;
  w.excite();
  EXPECT_EQ(w.ks.ext_end1_kind, 2);
  EXPECT_EQ(w.geo->conn_end1[2], 10005);
}

}  // namespace
}  // namespace kel
