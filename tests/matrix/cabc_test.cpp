// Current coefficients from the solved amplitudes: the segment currents are
// the sums of the basis functions (continuous at every junction, zero or
// end-cap at free ends), the centre currents are returned in place, the
// slope-source term is added, and patch pairs expand into x, y, z.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "shared/format.hpp"
#include "solver/matrix/basis.hpp"
#include "tests/matrix/structures.hpp"

namespace kel {
namespace {

using test::WireBuilder;

constexpr double k_pi = std::numbers::pi;

std::complex<double> current(const CurrentCoefficients& c, int j, double s) {
  const std::complex<double> a(c.cur_a[j].real(), c.cur_a[j].imag());
  const std::complex<double> b(c.cur_b[j].real(), c.cur_b[j].imag());
  const std::complex<double> cc(c.cur_c[j].real(), c.cur_c[j].imag());
  return a + b * std::sin(2 * k_pi * s) + cc * std::cos(2 * k_pi * s);
}

TEST(CurrentCoefficients, segment_currents_are_continuous_through_the_wire) {
  WireBuilder w;  // unequal segments, a bend and a thicker piece
  w.add({0, 0, 0}, {0.05, 0, 0}, 0.001);
  w.add({0.05, 0, 0}, {0.13, 0, 0}, 0.001);
  w.add({0.13, 0, 0}, {0.16, 0.04, 0}, 0.002);
  w.add({0.16, 0.04, 0}, {0.26, 0.04, 0}, 0.001);
  auto g = w.build();
  const int n = g->n_seg;
  std::vector<complex> v = {{1, 0.5f}, {-0.3f, 2}, {0.7f, -1}, {0.2f, 0.1f}};
  const std::vector<complex> amp = v;
  Report rep;
  JunctionList l;
  CurrentCoefficients cur;
  cabc(*g, l, rep, cur, v, {}, {}, 10.0f);
  double scale = 0;
  for (const complex& a : amp) scale = std::max(scale, double(std::abs(a)));
  for (int j = 1; j < n; ++j) {
    const auto i2 = current(cur, j, 0.5 * g->seg_length[j]);
    const auto i1 = current(cur, j + 1, -0.5 * g->seg_length[j + 1]);
    EXPECT_LT(std::abs(i2 - i1), 1e-5 * scale) << "junction after segment " << j;
  }
  // centre currents returned in place
  for (int j = 1; j <= n; ++j) {
    const auto c = current(cur, j, 0.0);
    EXPECT_LT(std::abs(std::complex<double>(v[j - 1].real(), v[j - 1].imag()) - c), 1e-6 * scale) << j;
  }
}

TEST(CurrentCoefficients, isolated_segment_and_slope_source) {
  WireBuilder w;
  w.add({0, 0, 0}, {0, 0, 0.1}, 0.001);
  w.add({0, 0, 0.1}, {0, 0, 0.2}, 0.001);
  auto g = w.build();
  const int saved = g->conn_end1[2];
  // reference: amplitude 0, then the source term alone, by hand
  Report rep;
  JunctionList l;
  auto g2 = w.build();
  g2->conn_end1[2] = 0;
  tbf(*g2, l, rep, 2, 0);
  const double h = 0.05, r = 0.001, lambda = 5.0;
  const double bi = l.junction_coef_b[l.junction_count], ci = l.junction_coef_c[l.junction_count];
  const std::complex<double> volts(2.0, -1.0);
  const std::complex<double> alpha = std::complex<double>(0, -1.0 / 60) * volts /
                                     ((std::log(2 * h / r) - 1) *
                                      (bi * std::cos(2 * k_pi * h) + ci * std::sin(2 * k_pi * h)) * lambda);
  std::vector<complex> v(2, complex(0, 0));
  CurrentCoefficients cur;
  const int seg[] = {2};
  const complex vs[] = {complex(2.0f, -1.0f)};
  cabc(*g, l, rep, cur, v, seg, vs, float(lambda));
  EXPECT_EQ(g->conn_end1[2], saved);  // restored
  // only segment 2 carries the source current, the list of tbf(2, 0) with end 1 free
  EXPECT_EQ(cur.cur_a[1], complex(0, 0));
  const std::complex<double> a2(cur.cur_a[2].real(), cur.cur_a[2].imag());
  EXPECT_LT(std::abs(a2 - alpha * -1.0), 1e-5 * std::abs(alpha));
  const std::complex<double> c2(cur.cur_c[2].real(), cur.cur_c[2].imag());
  EXPECT_LT(std::abs(c2 - alpha * ci), 1e-5 * std::abs(alpha * ci));
}

TEST(CurrentCoefficients, patch_pairs_expand_into_cartesian_components_in_place) {
  StructureTables g;
  g.n_seg = 0;
  g.n_patch = 2;
  const int s1 = g.patch_slot(1), s2 = g.patch_slot(2);
  g.patch_t1x[s1] = 1;
  g.patch_t2y[s1] = 1;
  g.patch_t1y[s2] = 0.6f;
  g.patch_t1z[s2] = 0.8f;
  g.patch_t2x[s2] = 1;
  std::vector<complex> v = {{1, 0}, {2, 0}, {3, 1}, {4, -1}, {9, 9}, {9, 9}};
  Report rep;
  JunctionList l;
  CurrentCoefficients cur;
  cabc(g, l, rep, cur, v, {}, {}, 1.0f);
  const std::vector<complex> expect = {{1, 0}, {2, 0}, {0, 0}, {4, -1}, {1.8f, 0.6f}, {2.4f, 0.8f}};
  for (int i = 0; i < 6; ++i) EXPECT_LT(std::abs(v[i] - expect[i]), 1e-6f) << i;
}

}  // namespace
}  // namespace kel
