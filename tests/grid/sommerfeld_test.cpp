// The Sommerfeld integrals of evlua against an independent double-precision
// evaluation (sommerfeld_reference.hpp), their limits without a ground and
// over a very good conductor, and the reports of rom1 and gshank.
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
#include "tests/grid/sommerfeld_reference.hpp"
#include "tests/report_text.hpp"

namespace {

using kel::complex;
using kel_test::cd;
using kel_test::Fields;
using kel_test::reference_fields;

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
  // EPR 80, SIG 4 S/m at 10 MHz. The two-term asymptotic form of hankel
  // limits the agreement near grazing (parts in 1e3 here, 5e-3 on the
  // ground plane).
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

TEST(Evlua, OnTheGroundPlaneIsTheLimitOfTheIndependentIntegration) {
  // zph = 0 (source and field point on the ground) always takes the Hankel
  // form; the real-axis integration needs zph > 0, so its values at zph =
  // h, 2h, 3h, 4h are extrapolated (cubic) to zph = 0. The fields are
  // analytic in zph there for rho > 0; h = rho / 50 leaves an extrapolation
  // error near 1e-5.
  const complex moderate(10.0f, -17.976007f), sea_water(80.0f, -7190.4f);
  struct Point {
    complex epsc;
    float rho;
    const char* path;
    double tol;
  };
  const Point points[] = {
      // The 1e-4 step and order tolerances of rom1 and gshank add up to
      // 1.6e-3 in ERH here (ans1 and ans6 nearly cancel); with both
      // tightened to 1e-6 the same code agrees to 1e-6.
      {moderate, 0.5f, "P", 2.5e-3},
      {moderate, 1.0f, "Q", 5e-4},
      // The two-term asymptotic form of hankel (a few parts in 1e4 near
      // |z| = 4) costs 5e-3 in ERH and EPH over sea water; an exact H0
      // brings it to 4e-4.
      {sea_water, 1.0f, "Q", 8e-3},
  };
  kel::Report messages;
  for (const Point& pt : points) {
    const double h = pt.rho / 50.0;
    Fields f[4];
    for (int i = 0; i < 4; ++i) f[i] = reference_fields(pt.epsc, pt.rho, (i + 1) * h);
    const Fields got = evaluated_fields(pt.epsc, pt.rho, 0.0f, messages);
    for (int c = 0; c < 4; ++c) {
      const cd limit = 4.0 * f[0][c] - 6.0 * f[1][c] + 4.0 * f[2][c] - f[3][c];
      EXPECT_LT(std::abs(got[c] - limit) / std::abs(limit), pt.tol)
          << "eps " << pt.epsc << " path " << pt.path << " rho " << pt.rho << " " << labels[c];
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

using kel::testing::lines_of;

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// A state over the moderate ground (EPR 10, SIG 0.01 S/m, 10 MHz) at the
// field point (rho, zph), integrands in the Bessel form.
kel::SommerfeldState moderate_bessel_state(kel::Report& messages, float rho, float zph) {
  kel::SommerfeldState s(messages);
  kel::set_ground_constants(s.ground, complex(10.0f, -17.976007f));
  s.rho = rho;
  s.zph = zph;
  s.use_hankel_form = false;
  return s;
}

TEST(Rom1, StepLimitIsReportedOncePerCall) {
  // A piece along the real axis through the branch point k2, where den1
  // and den2 have an integrable 1/sqrt singularity that halving never
  // resolves. The second piece crosses both -k2 and k2.
  kel::Report messages;
  kel::SommerfeldState s = moderate_bessel_state(messages, 0.5f, 0.1f);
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
  kel::SommerfeldState s = moderate_bessel_state(messages, 0.5f, 0.0f);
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
  kel::SommerfeldState s = moderate_bessel_state(messages, 0.1f, 0.5f);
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
