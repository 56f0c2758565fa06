// Near-ground kernel of the Sommerfeld ground: the bicubic interpolation
// against polynomials it must reproduce, any input kept inside the grids,
// the integrated interpolation against the ground-wave formula where the
// kernel switches between them, and rom2 against a fine quadrature of its
// integrand.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>

#include "solver/matrix/kernel.hpp"
#include "solver/matrix/sommerfeld_ground.hpp"
#include "tests/ground_grid.hpp"

namespace kel {
namespace {

using cd = std::complex<double>;
constexpr double dpi = 3.14159265358979323846;

// The grid description kelgrid writes.
void describe(GroundGridFile& g) {
  g.grid_r_start = {0.0f, 0.2f, 0.2f};
  g.grid_r_step = {0.02f, 0.05f, 0.1f};
  g.grid_theta_start = {0.0f, 0.0f, 0.34906584f};
  g.grid_theta_step = {0.17453292f, 0.08726646f, 0.17453292f};
  g.grid_r_count = {11, 17, 9};
  g.grid_theta_count = {10, 5, 8};
}

// A cubic in R times a cubic in THET, different per grid and component.
cd poly(int k, int c, double r, double t) {
  const double pr = 0.3 + k * 0.1 - 1.2 * r + 0.7 * r * r - (0.2 + 0.1 * c) * r * r * r;
  const double pt = 1.0 + 0.5 * c * t - 0.4 * t * t + 0.15 * k * t * t * t;
  return cd(pr * pt, 0.5 * pr - 0.3 * pt * c);
}

SommerfeldGround polynomial_grids() {
  SommerfeldGround sg;
  describe(sg.grid);
  for (int k = 1; k <= 3; ++k)
    for (int c = 1; c <= 4; ++c)
      for (int ith = 1; ith <= sg.grid.grid_theta_count[k - 1]; ++ith)
        for (int ir = 1; ir <= sg.grid.grid_r_count[k - 1]; ++ir) {
          const double r = double(sg.grid.grid_r_start[k - 1]) + (ir - 1) * double(sg.grid.grid_r_step[k - 1]);
          const double t =
              double(sg.grid.grid_theta_start[k - 1]) + (ith - 1) * double(sg.grid.grid_theta_step[k - 1]);
          const cd v = poly(k, c, r, t);
          sg.grid.value_at(k, ir, ith, c) = complex(float(v.real()), float(v.imag()));
        }
  return sg;
}

// Which grid intrp uses for (r, t).
int grid_of(double r, double t) { return r <= double(0.2f) ? 1 : (t > double(0.34906584f) ? 3 : 2); }

TEST(Intrp, ReproducesGridValuesAndBicubics) {
  SommerfeldGround sg = polynomial_grids();
  // every grid point of the grid that intrp picks for it: the stored value
  for (int k = 1; k <= 3; ++k)
    for (int ith = 1; ith <= sg.grid.grid_theta_count[k - 1]; ++ith)
      for (int ir = 1; ir <= sg.grid.grid_r_count[k - 1]; ++ir) {
        const double r = double(sg.grid.grid_r_start[k - 1]) + (ir - 1) * double(sg.grid.grid_r_step[k - 1]);
        const double t =
            double(sg.grid.grid_theta_start[k - 1]) + (ith - 1) * double(sg.grid.grid_theta_step[k - 1]);
        if (grid_of(r, t) != k) continue;
        const auto f = intrp(sg, r, t);
        for (int c = 1; c <= 4; ++c) {
          const cd want(sg.grid.value_at(k, ir, ith, c));
          EXPECT_LT(std::abs(f[std::size_t(c - 1)] - want), 1e-6 * (1 + std::abs(want)))
              << "grid " << k << " ir " << ir << " ith " << ith << " c " << c;
        }
      }
  // between the points, and beyond the last distance (the last stencil
  // extrapolates): the bicubic itself, to the rounding of the stored values
  const double pts[][2] = {{0.013, 0.05}, {0.117, 1.2},  {0.199, 1.55}, {0.21, 0.01},  {0.555, 0.2},
                           {0.97, 0.33},  {0.3, 0.4},    {0.76, 1.1},   {0.999, 1.5707}, {1.03, 0.1},
                           {1.05, 0.9},   {0.0, 1.5707963}};
  for (const auto& p : pts) {
    const int k = grid_of(p[0], p[1]);
    const auto f = intrp(sg, p[0], p[1]);
    for (int c = 1; c <= 4; ++c) {
      const cd want = poly(k, c, p[0], p[1]);
      EXPECT_LT(std::abs(f[std::size_t(c - 1)] - want), 2e-6 * (1 + std::abs(want)))
          << p[0] << " " << p[1] << " c " << c;
    }
  }
}

TEST(Intrp, StencilIsReusedWithinItsBlockAndRecomputedOutside) {
  SommerfeldGround sg = polynomial_grids();
  intrp(sg, 0.51, 0.1);
  const IntrpState a = sg.intrp;
  intrp(sg, 0.53, 0.12);  // same 3 x 3 block of grid 2
  EXPECT_EQ(sg.intrp.ixs, a.ixs);
  EXPECT_EQ(sg.intrp.iys, a.iys);
  EXPECT_EQ(sg.intrp.grid, 2);
  intrp(sg, 0.9, 0.1);  // another block
  EXPECT_NE(sg.intrp.ixs, a.ixs);
  intrp(sg, 0.5, 1.0);  // grid 3
  EXPECT_EQ(sg.intrp.grid, 3);
  intrp(sg, 0.1, 1.0);  // grid 1
  EXPECT_EQ(sg.intrp.grid, 1);
}

TEST(Intrp, ValuesDependOnThePointAloneNotOnThePointsBefore) {
  // Each thread of the fill keeps a stencil of its own: on the edges between
  // grids too, a point takes the values of its own grid whatever stencil the
  // point before left.
  const double edge_r = double(0.2f), edge_t = double(0.34906584f);
  const struct {
    double r, t;  // the point
    double r0, t0;  // the point before it, on the other grid
  } cases[] = {{edge_r, 0.1, 0.22, 0.1}, {0.5, edge_t, 0.5, 0.5}, {edge_r, edge_t, 0.25, 0.4}, {0.13, 0.2, 0.21, 0.2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.r << " " << c.t);
    SommerfeldGround fresh = polynomial_grids();
    const auto want = intrp(fresh, c.r, c.t);
    SommerfeldGround after = polynomial_grids();
    intrp(after, c.r0, c.t0);
    const auto got = intrp(after, c.r, c.t);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[std::size_t(k)], want[std::size_t(k)]) << k;
  }
}

TEST(Intrp, AnyInputKeepsTheStencilInsideTheGrid) {
  // Far outside, negative, huge or not finite: the indices are clamped
  // before use (the sanitizer build checks every access); a sound point
  // afterwards is still exact.
  SommerfeldGround sg = polynomial_grids();
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double bad[][2] = {{-5.0, 0.3}, {0.5, -2.0}, {-1e30, -1e30}, {1e30, 0.1}, {0.5, 1e30},
                           {1e300, 1e300}, {inf, 0.2}, {0.3, inf}, {-inf, 0.1}, {nan, 0.1}, {0.5, nan}};
  for (const auto& p : bad) {
    intrp(sg, p[0], p[1]);
    const IntrpState& st = sg.intrp;
    EXPECT_GE(st.ixs, 2);
    EXPECT_LE(st.ixs, st.nxm2);
    EXPECT_GE(st.iys, 2);
    EXPECT_LE(st.iys, st.nym2);
    const auto f = intrp(sg, 0.6, 0.1);
    EXPECT_LT(std::abs(f[0] - poly(2, 1, 0.6, 0.1)), 1e-5) << p[0] << " " << p[1];
  }
  // a finite point just outside the grids extrapolates finitely
  const auto f = intrp(sg, 1.2, -0.05);
  for (const cd v : f) EXPECT_TRUE(std::isfinite(v.real()) && std::isfinite(v.imag()));
}

// A ground of the grid file kelgrid writes, set up as the run sequence does.
class SommerfeldKernel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::ScratchDir dir("sommerfeld_kernel");
    grid_ = new GroundGridFile(testing::kelgrid_grid(dir.path, "10. 0.01 299.8"));
  }
  static void TearDownTestSuite() {
    delete grid_;
    grid_ = nullptr;
  }
  void SetUp() override {
    sg_.grid = *grid_;
    reset_intrp(sg_.intrp);
    const cd eps(grid_->ground_epsc);
    sg_.ground_wave_u = 1.0 / std::sqrt(eps);
    sg_.ground_wave_u2 = sg_.ground_wave_u * sg_.ground_wave_u;
    sg_.ground_reflection_ratio = (eps - 1.0) / (eps + 1.0);
  }
  // Source element: centre (x, y, z), direction d (unit), length len.
  KernelState source(double x, double y, double z, const double d[3], double len) {
    KernelState ks;
    ks.src_x = x;
    ks.src_y = y;
    ks.src_z = z;
    ks.src_dir_x = d[0];
    ks.src_dir_y = d[1];
    ks.src_dir_z = d[2];
    ks.src_seg_length = len;
    ks.src_radius = 0.001;
    const double hl = std::hypot(d[0], d[1]);
    sg_.src_horiz_len = hl < 1e-5 ? 0 : hl;
    sg_.src_horiz_dir_x = hl < 1e-5 ? 1 : d[0] / hl;
    sg_.src_horiz_dir_y = hl < 1e-5 ? 0 : d[1] / hl;
    return ks;
  }
  static GroundGridFile* grid_;
  SommerfeldGround sg_;
};
GroundGridFile* SommerfeldKernel::grid_ = nullptr;

TEST_F(SommerfeldKernel, InterpolationMeetsTheGroundWaveFormulaAtTheSwitch) {
  // Near the switch (squared image distance 0.95) the tabulated integrals
  // and the asymptotic ground-wave formula describe the same field: for a
  // short element, vertical, horizontal and tilted, seen at elevations from
  // 5 to 70 degrees, they agree at image distance 0.97 to a few percent of
  // the element's own field, closer than at half that distance (the
  // formula's error falls with the distance).
  const double len = 0.01;
  const double dirs[][3] = {{0, 0, 1}, {1, 0, 0}, {0.6, 0, 0.8}, {0.48, 0.36, 0.8}};
  const auto difference = [&](const double d[3], double r, double elev_deg) {
    const double el = elev_deg * dpi / 180, zs = 0.02;
    KernelState ks = source(0, 0, zs, d, len);
    sg_.obs_x = r * std::cos(el) * 0.8;
    sg_.obs_y = r * std::cos(el) * 0.6;
    sg_.obs_z = r * std::sin(el) - zs;
    sg_.ground_field_mode = 1;
    const GroundFieldTerms interp = sflds(sg_, ks, 0);
    sg_.ground_field_mode = 2;
    const GroundFieldTerms formula = sflds(sg_, ks, 0);
    double diff = 0;
    for (int c = 0; c < 3; ++c) diff += std::norm(interp[std::size_t(c)] * len - formula[std::size_t(c)]);
    return std::sqrt(diff) / (188.367 * len / r);  // against eta/2 L / r
  };
  for (const auto& d : dirs) {
    for (const double elev_deg : {5.0, 35.0, 70.0}) {
      const double at_switch = difference(d, 0.97, elev_deg);
      EXPECT_LT(at_switch, 0.08) << "dir " << d[0] << "," << d[1] << "," << d[2] << " elev " << elev_deg;
      EXPECT_LT(at_switch, difference(d, 0.5, elev_deg)) << "dir " << d[0] << "," << d[1] << "," << d[2]
                                                          << " elev " << elev_deg;
    }
  }
}

TEST_F(SommerfeldKernel, Rom2IsTheIntegralOfTheElementField) {
  // A segment of 0.1 wavelength, tilted, 0.05 above the ground, seen from
  // points near and beside it: rom2 against a 4000-point Simpson rule of the
  // same integrand (constant, sine and cosine current).
  const double d[3] = {0.6, 0.0, 0.8};
  const double len = 0.1;
  const double pts[][3] = {{0.05, 0.0, 0.05}, {0.2, 0.1, 0.02}, {0.0, 0.3, 0.3}, {0.4, -0.2, 0.1}};
  for (const auto& p : pts) {
    KernelState ks = source(0, 0, 0.05 + 0.5 * len * d[2], d, len);
    sg_.obs_x = p[0];
    sg_.obs_y = p[1];
    sg_.obs_z = p[2];
    sg_.ground_field_mode = 1;
    const GroundFieldTerms got = rom2(sg_, ks, -len / 2, len / 2, 0.0);
    const int n = 4000;
    GroundFieldTerms ref{};
    for (int i = 0; i <= n; ++i) {
      const double t = -len / 2 + len * i / n;
      const GroundFieldTerms e = sflds(sg_, ks, t);
      const double w = (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2)) * len / n / 3;
      for (std::size_t c = 0; c < 9; ++c) ref[c] += w * e[c];
    }
    // each step converges to 1.0E-4 on the magnitude of its constant-current
    // field; the sum and the nine terms follow to a few parts in a thousand
    double diff = 0, mag = 0;
    for (std::size_t c = 0; c < 9; ++c) {
      diff += std::norm(got[c] - ref[c]);
      mag += std::norm(ref[c]);
    }
    EXPECT_LT(std::sqrt(diff / mag), 5e-3) << p[0] << " " << p[1] << " " << p[2];
    const auto mag3 = [](const GroundFieldTerms& t) {
      return std::sqrt(std::norm(t[0]) + std::norm(t[1]) + std::norm(t[2]));
    };
    EXPECT_NEAR(mag3(got), mag3(ref), 2e-3 * mag3(ref)) << p[0] << " " << p[1] << " " << p[2];
  }
}

TEST_F(SommerfeldKernel, EfldAddsTheCorrectionOfTheModelItUses) {
  // efld over the Sommerfeld ground = efld over the same image ground plus
  // the interpolated (near) or ground-wave (far) correction.
  const double d[3] = {1, 0, 0};
  for (const double x : {0.3, 2.0}) {
    KernelState ks = source(0, 0, 0.05, d, 0.05);
    ks.far_approx_distance = 1e30f;
    ks.ground.kind = 2;
    ks.ground.model = 2;
    ks.ground.reflection_ratio = complex(sg_.ground_reflection_ratio);
    KernelState plain = ks;
    ks.near_ground = &sg_;
    ks.near_ground_correction = sommerfeld_correction;
    efld(ks, real(x), 0.1f, 0.05f, 0.001f, 1);
    efld(plain, real(x), 0.1f, 0.05f, 0.001f, 1);
    EXPECT_EQ(sg_.ground_field_mode, x < 0.5 ? 1 : 2);
    double diff = 0;
    for (int c = 0; c < 3; ++c) diff += std::norm(ks.field_const[std::size_t(c)] - plain.field_const[std::size_t(c)]);
    EXPECT_GT(std::sqrt(diff), 1e-4);
  }
}

}  // namespace
}  // namespace kel
