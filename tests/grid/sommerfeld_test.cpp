// The Sommerfeld integrals of evlua against an independent evaluation in
// double precision: the same integrands (2 J0 form) integrated along the
// real lambda axis, indented below the branch point k2 by a half sine, with
// Gauss-Legendre panels out to where exp(-lambda zph) is negligible. The
// contour, the quadrature and the Bessel functions all differ from evlua's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "grid/sommerfeld.hpp"
#include "shared/format.hpp"

namespace {

using kel::complex;
using cd = std::complex<double>;
constexpr double pi = std::numbers::pi;
constexpr cd j{0.0, 1.0};

struct Fields {
  cd erv, ezv, erh, eph;
  cd operator[](int c) const { return c == 0 ? erv : c == 1 ? ezv : c == 2 ? erh : eph; }
};

// J_n(z), complex z, by the trapezoid rule on Bessel's integral.
cd bessel_j(int n, cd z) {
  constexpr int N = 96;
  cd s = 0.0;
  for (int k = 0; k < N; ++k) {
    const double t = 2.0 * pi * k / N;
    s += std::exp(j * (z * std::sin(t) - double(n) * t));
  }
  return s / double(N);
}

constexpr double gl_x[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                            -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                            0.7966664774136267,  0.9602898564975363};
constexpr double gl_w[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                            0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                            0.2223810344533745, 0.1012285362903763};

// The four components at (rho, zph) over a ground of relative dielectric
// constant epsc (solver convention), zph > 0.
Fields reference_fields(complex epsc_f, double rho, double zph) {
  const double k2 = 2.0 * pi, k2_sq = k2 * k2;
  const cd k1_sq = k2_sq * std::conj(cd(epsc_f.real(), epsc_f.imag()));
  const cd k1 = std::sqrt(k1_sq);
  const cd cksm = k2_sq / (k1_sq + k2_sq);
  cd ans[6] = {};

  auto add = [&](cd xl, cd dxl, double weight, bool on_axis) {
    cd b0, b0p;
    if (on_axis) {
      b0 = 2.0 * std::cyl_bessel_j(0.0, xl.real() * rho);
      b0p = -2.0 * std::cyl_bessel_j(1.0, xl.real() * rho);
    } else {
      b0 = 2.0 * bessel_j(0, xl * rho);
      b0p = -2.0 * bessel_j(1, xl * rho);
    }
    const cd g1 = std::sqrt(xl * xl - k1_sq);
    const cd g2 = std::sqrt(xl * xl - k2_sq);
    const cd den2 = cksm * (g2 - g1) / (g2 * (k1_sq * g2 + k2_sq * g1));
    const cd den1 = 1.0 / (g1 + g2) - cksm / g2;
    cd com = weight * dxl * xl * std::exp(-g2 * zph);
    ans[5] += com * b0 * den1 / k1;
    com *= den2;
    b0p /= rho;
    ans[0] += -com * xl * (b0p + b0 * xl);
    ans[3] += com * xl * b0p;
    ans[1] += com * g2 * g2 * b0;
    ans[2] += -com * xl * b0p * g2 * rho;
    ans[4] += com * b0;
  };

  // Indent: lambda = t - j d sin(pi t / L), 0 <= t <= L, passing under k2
  // (k1 lies above the real axis for a lossy ground).
  const double L = 2.0 * k2, d = 1.0;
  const int indent_panels = 64;
  for (int p = 0; p < indent_panels; ++p) {
    const double a = L * p / indent_panels, h = L / indent_panels;
    for (int q = 0; q < 8; ++q) {
      const double t = a + 0.5 * h * (1.0 + gl_x[q]);
      const cd xl(t, -d * std::sin(pi * t / L));
      const cd dxl(1.0, -d * pi / L * std::cos(pi * t / L));
      add(xl, dxl, 0.5 * h * gl_w[q], false);
    }
  }
  // Real axis from L until exp(-lambda zph) < 1e-17
  const double end = L + 40.0 / zph;
  const double h = 0.25;
  for (double a = L; a < end; a += h) {
    for (int q = 0; q < 8; ++q) {
      const double t = a + 0.5 * h * (1.0 + gl_x[q]);
      add(cd(t, 0.0), 1.0, 0.5 * h * gl_w[q], true);
    }
  }

  ans[5] *= k1;
  return {std::conj(k1_sq * ans[2]), std::conj(k1_sq * (ans[1] + k2_sq * ans[4])),
          std::conj(k2_sq * (ans[0] + ans[5])), -std::conj(k2_sq * (ans[3] + ans[5]))};
}

Fields evaluated_fields(complex epsc, float rho, float zph, kel::Report& messages) {
  kel::SommerfeldState s(messages);
  kel::set_ground_constants(s.ground, epsc);
  s.rho = rho;
  s.zph = zph;
  complex e[4];
  kel::evlua(s, e[0], e[1], e[2], e[3]);
  auto w = [](complex v) { return cd(v.real(), v.imag()); };
  return {w(e[0]), w(e[1]), w(e[2]), w(e[3])};
}

const char* const labels[4] = {"ERV", "EZV", "ERH", "EPH"};

TEST(Evlua, MatchesRealAxisIntegrationOverAModerateGround) {
  // EPR 10, SIG 0.01 S/m at 10 MHz. Points cover the Bessel form (zph >= 2
  // rho) and both paths of the Hankel form (P: rho (Re k1 - k2) < 2 k2 or the
  // steep-field test; Q: between the branch cuts).
  const complex epsc(10.0f, -17.976007f);
  struct Point {
    float rho, zph;
    const char* form;
  };
  const Point points[] = {
      {0.1710101f, 0.4698463f, "Bessel"},   {1.0e-8f, 0.2f, "Bessel, rho at its floor"},
      {0.4924039f, 0.0868241f, "Hankel P"}, {0.2298133f, 0.1928363f, "Hankel P"},
      {0.9396926f, 0.3420201f, "Hankel Q"}, {0.9961947f, 0.0871557f, "Hankel Q"},
      {0.7f, 1.3f, "Hankel P (steep)"},
  };
  kel::Report messages;
  for (const Point& pt : points) {
    const Fields ref = reference_fields(epsc, pt.rho, pt.zph);
    const Fields got = evaluated_fields(epsc, pt.rho, pt.zph, messages);
    for (int c = 0; c < 4; ++c) {
      if (pt.rho < 1e-6f && c == 0) {
        EXPECT_LT(std::abs(got[c]), 1e-5 * std::abs(got[1])) << "ERV vanishes on the axis";
        continue;
      }
      const double rel = std::abs(got[c] - ref[c]) / std::abs(ref[c]);
      EXPECT_LT(rel, 1e-3) << pt.form << " rho " << pt.rho << " zph " << pt.zph << " " << labels[c]
                           << " got " << got[c] << " ref " << ref[c];
    }
  }
  EXPECT_EQ(messages.text(), "");
}

TEST(Evlua, MatchesRealAxisIntegrationOverSeaWater) {
  // EPR 80, SIG 4 S/m at 10 MHz. The specified Hankel approximation limits
  // the agreement near grazing (parts in 1e3 here, up to about 1e-2 closer
  // to the ground).
  const complex epsc(80.0f, -7190.4f);
  struct Point {
    float rho, zph;
    double tol;
  };
  const Point points[] = {
      {0.1710101f, 0.4698463f, 1e-4}, {0.9396926f, 0.3420201f, 5e-4},
      {0.9961947f, 0.0871557f, 2e-3}, {0.9993908f, 0.0348995f, 5e-3},
  };
  kel::Report messages;
  for (const Point& pt : points) {
    const Fields ref = reference_fields(epsc, pt.rho, pt.zph);
    const Fields got = evaluated_fields(epsc, pt.rho, pt.zph, messages);
    for (int c = 0; c < 4; ++c) {
      const double rel = std::abs(got[c] - ref[c]) / std::abs(ref[c]);
      EXPECT_LT(rel, pt.tol) << "rho " << pt.rho << " zph " << pt.zph << " " << labels[c];
    }
  }
  EXPECT_EQ(messages.text(), "");
}

// Field points on both forms and both paths, including the ground plane.
constexpr float trend_points[][2] = {{0.17f, 0.47f},   {0.49f, 0.087f}, {0.94f, 0.342f},
                                     {0.996f, 0.0871f}, {0.5f, 0.0f},    {0.05f, 0.0f}};

TEST(Evlua, VanishesWithoutAGround) {
  // eps = 1: the quasi-static image is the whole (zero) reflection.
  kel::Report messages;
  for (const auto& p : trend_points) {
    const Fields f = evaluated_fields(complex(1.0f, 0.0f), p[0], p[1], messages);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(std::abs(f[c]), 0.0) << p[0] << " " << p[1] << " " << labels[c];
  }
}

TEST(Evlua, TendsToZeroOverAVeryGoodConductor) {
  // Every component falls at least as 1/sqrt|eps| as the ground approaches
  // a perfect conductor, whose reflection the image gives exactly.
  kel::Report messages;
  const complex grounds[] = {{1.0f, -1.0e5f}, {1.0f, -1.0e7f}, {1.0f, -1.0e9f}};
  for (const auto& p : trend_points) {
    Fields prev = evaluated_fields(grounds[0], p[0], p[1], messages);
    for (int g = 1; g < 3; ++g) {
      const Fields next = evaluated_fields(grounds[g], p[0], p[1], messages);
      for (int c = 0; c < 4; ++c) {
        EXPECT_LT(std::abs(next[c]), 0.105 * std::abs(prev[c]))
            << "rho " << p[0] << " zph " << p[1] << " " << labels[c] << " ground " << g;
      }
      prev = next;
    }
    for (int c = 0; c < 4; ++c) EXPECT_LT(std::abs(prev[c]), 0.2) << labels[c];
  }
  EXPECT_EQ(messages.text(), "");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

TEST(Rom1, StepLimitIsReportedOncePerCall) {
  // A piece along the real axis through the branch point k2, where den1
  // and den2 have an integrable 1/sqrt singularity that halving never
  // resolves. The second piece crosses both -k2 and k2.
  kel::Report messages;
  kel::SommerfeldState s(messages);
  kel::set_ground_constants(s.ground, complex(10.0f, -17.976007f));
  s.rho = 0.5f;
  s.zph = 0.1f;
  s.use_hankel_form = false;
  kel::IntegrandVector sum;
  s.contour_a = 0.0f;
  s.contour_b = complex(2.2f * s.ground.k2, 0.0f);
  kel::rom1(s, 6, sum, 2);
  const std::vector<std::string> lines = lines_of(messages.text());
  ASSERT_EQ(lines.size(), 8u) << messages.text();
  EXPECT_EQ(lines[0].substr(0, 38), " ROM1 -- STEP SIZE LIMITED AT LAMBDA =");
  EXPECT_EQ(lines[0].size(), 38u + 24u);
  // lambda where the step failed: at k2
  EXPECT_NEAR(std::stod(lines[0].substr(38, 12)), 6.28319, 1e-3);
  EXPECT_EQ(lines[1].size(), 1u + 6u * 12u);  // t, dt, contour_a, contour_b
  for (std::size_t i = 2; i < 8; ++i) {
    EXPECT_EQ(lines[i].size(), 1u + 10u * 12u);  // g1..g5 of integrand i
    EXPECT_EQ(lines[i][0], ' ');
  }
  for (const complex v : sum) EXPECT_TRUE(std::isfinite(v.real()) && std::isfinite(v.imag()));

  messages.clear();
  s.contour_a = complex(-1.1f * s.ground.k2, 0.0f);
  s.contour_b = complex(1.2f * s.ground.k2, 0.0f);
  kel::rom1(s, 6, sum, 2);
  kel::rom1(s, 6, sum, 2);
  EXPECT_EQ(count_of(messages.text(), "ROM1 -- STEP SIZE LIMITED"), 2);
  EXPECT_EQ(lines_of(messages.text()).size(), 16u);
}

TEST(Gshank, NonConvergenceIsReportedWithTheLastOrder) {
  // Steps into the lower half-plane, where 2 J0(lambda rho) grows without
  // bound on a ground-plane point: the partial sums never settle.
  kel::Report messages;
  kel::SommerfeldState s(messages);
  kel::set_ground_constants(s.ground, complex(10.0f, -17.976007f));
  s.rho = 0.5f;
  s.zph = 0.0f;
  s.use_hankel_form = false;
  kel::IntegrandVector sum, seed{};
  kel::gshank(s, complex(1.0f, -1.0f), complex(1.0f, -1.0f), sum, 6, seed, 0, {}, {});
  const std::vector<std::string> lines = lines_of(messages.text());
  ASSERT_EQ(lines.size(), 7u) << messages.text();
  EXPECT_EQ(lines[0], " **** NO CONVERGENCE IN SUBROUTINE GSHANK ****");
  for (std::size_t i = 1; i < 7; ++i) {
    ASSERT_EQ(lines[i].size(), 1u + 4u * 12u);
    // The result is the mean of the last q1 and q2 of each component.
    const double q1r = std::stod(lines[i].substr(1, 12)), q2r = std::stod(lines[i].substr(25, 12));
    EXPECT_NEAR(sum[i - 1].real(), 0.5 * (q1r + q2r), 1e-5 * (std::abs(q1r) + std::abs(q2r)));
  }
}

TEST(Gshank, BreakPointCrossedInTheFirstStep) {
  // With ibk = 1 and Re(bk) short of the first step, the path goes straight
  // to bk and on along delb: the same sums as a break-free path from bk
  // seeded with the piece start..bk.
  kel::Report messages;
  kel::SommerfeldState s(messages);
  kel::set_ground_constants(s.ground, complex(10.0f, -17.976007f));
  s.rho = 0.1f;
  s.zph = 0.5f;
  s.use_hankel_form = false;
  const complex start(1.0f, -1.0f), bk(1.5f, -1.0f), delb(1.2566371f, 0.0f);
  kel::IntegrandVector with_break, seed{}, piece, plain;
  kel::gshank(s, start, complex(4.0f, 0.0f), with_break, 6, seed, 1, bk, delb);
  s.contour_a = start;
  s.contour_b = bk;
  kel::rom1(s, 6, piece, 2);
  kel::gshank(s, bk, delb, plain, 6, piece, 0, {}, {});
  for (int i = 0; i < 6; ++i) EXPECT_EQ(with_break[i], plain[i]) << i;
  EXPECT_EQ(messages.text(), "");
}

}  // namespace
