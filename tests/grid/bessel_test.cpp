// bessel and hankel against tabulated values and against double-precision
// references computed here by other means: Bessel's integral for J0 and J1
// (trapezoid rule over a full period, exact to rounding), the power series
// of Y0 for small |z|, and the Laplace-type integral of H0 and H1 for large
// |z|.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "grid/bessel.hpp"
#include "shared/stop.hpp"

namespace {

using kel::complex;
using cd = std::complex<double>;
constexpr double pi = std::numbers::pi;
constexpr cd j{0.0, 1.0};

// J_n(z) = (1/2pi) integral over a period of exp(j (z sin t - n t)).
cd bessel_j(int n, cd z) {
  constexpr int N = 160;  // error of order J_N(z): nil for |z| <= 30
  cd s = 0.0;
  for (int k = 0; k < N; ++k) {
    const double t = 2.0 * pi * k / N;
    s += std::exp(j * (z * std::sin(t) - double(n) * t));
  }
  return s / double(N);
}

// Y0 and Y0' from the power series (|z| up to about 8).
void bessel_y0_series(cd z, cd& y0, cd& y0p) {
  const cd q = z * z / 4.0;
  cd j0 = 0.0, j0p = 0.0, s = 0.0, sp = 0.0;
  cd term = 1.0;  // (-q)^k / k!^2
  double harmonic = 0.0;
  for (int k = 0; k < 80; ++k) {
    if (k > 0) {
      term *= -q / (double(k) * double(k));
      harmonic += 1.0 / k;
    }
    j0 += term;
    // d/dz of (-q)^k / k!^2 = 2k/z times it
    j0p += 2.0 * double(k) * term / z;
    s -= harmonic * term;
    sp -= harmonic * 2.0 * double(k) * term / z;
  }
  const cd lg = std::log(z / 2.0) + std::numbers::egamma;
  y0 = 2.0 / pi * (lg * j0 + s);
  y0p = 2.0 / pi * (j0 / z + lg * j0p + sp);
}

// H0(1) and H1(1) for |z| >~ 3, -pi/2 < arg z < pi:
//   H_nu(z) = sqrt(2/(pi z)) e^{j(z - nu pi/2 - pi/4)} / Gamma(nu + 1/2)
//             * integral_0^inf e^{-u} u^{nu-1/2} (1 + j u/(2z))^{nu-1/2} du
// with u = s^2, by Gauss-Legendre panels over s in [0, 7].
void hankel_integral(cd z, cd& h0, cd& h1) {
  static const double x[5] = {0.0, 0.5384693101056831, -0.5384693101056831, 0.9061798459386640,
                              -0.9061798459386640};
  static const double w[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                              0.2369268850561891, 0.2369268850561891};
  cd i0 = 0.0, i1 = 0.0;
  constexpr int panels = 280;
  constexpr double width = 7.0 / panels;
  for (int p = 0; p < panels; ++p) {
    for (int k = 0; k < 5; ++k) {
      const double s = width * (p + 0.5 + 0.5 * x[k]);
      const double e = std::exp(-s * s) * 0.5 * width * w[k];
      const cd f = 1.0 + j * s * s / (2.0 * z);
      i0 += e / std::sqrt(f);
      i1 += e * s * s * std::sqrt(f);
    }
  }
  const cd a = std::sqrt(2.0 / (pi * z));
  h0 = a * std::exp(j * (z - pi / 4.0)) * (2.0 / std::sqrt(pi)) * i0;
  h1 = a * std::exp(j * (z - 3.0 * pi / 4.0)) * (4.0 / std::sqrt(pi)) * i1;
}

void reference_hankel(cd z, cd& h0, cd& h0p) {
  if (std::abs(z) < 6.0) {
    cd y0, y0p;
    bessel_y0_series(z, y0, y0p);
    h0 = bessel_j(0, z) + j * y0;
    h0p = -bessel_j(1, z) + j * y0p;
  } else {
    cd h1;
    hankel_integral(z, h0, h1);
    h0p = -h1;
  }
}

cd widen(complex v) { return {v.real(), v.imag()}; }

// Error of (f, fp) against (rf, rfp) relative to the envelope of the pair,
// so that zeros of one function do not inflate the measure.
double envelope_error(complex f, complex fp, cd rf, cd rfp) {
  const double env = std::sqrt(std::norm(rf) + std::norm(rfp));
  return std::max(std::abs(widen(f) - rf), std::abs(widen(fp) - rfp)) / env;
}

TEST(Bessel, RealArgumentsMatchTables) {
  struct Case {
    double x, j0, j1;
  };
  const Case cases[] = {
      {0.5, 0.9384698072, 0.2422684577}, {1.0, 0.7651976866, 0.4400505857},
      {2.0, 0.2238907791, 0.5767248078}, {3.0, -0.2600519549, 0.3390589585},
      {5.0, -0.1775967713, -0.3275791376}, {10.0, -0.2459357645, 0.0434727462},
  };
  for (const Case& c : cases) {
    complex j0, j0p;
    kel::bessel(complex(float(c.x), 0.0f), j0, j0p);
    SCOPED_TRACE("x = " + std::to_string(c.x));
    EXPECT_NEAR(j0.real(), c.j0, 3e-6);
    EXPECT_NEAR(j0p.real(), -c.j1, 3e-6);
    EXPECT_NEAR(j0.imag(), 0.0, 1e-7);
    EXPECT_NEAR(j0p.imag(), 0.0, 1e-7);
  }
}

TEST(Hankel, RealArgumentsMatchTables) {
  struct Case {
    double x, j0, j1, y0, y1;
  };
  // The tables at x = 5 and 10 are reached by the asymptotic form.
  const Case cases[] = {
      {0.5, 0.9384698072, 0.2422684577, -0.4445187335, -1.4714723927},
      {1.0, 0.7651976866, 0.4400505857, 0.0882569642, -0.7812128213},
      {2.0, 0.2238907791, 0.5767248078, 0.5103756726, -0.1070324315},
      {3.0, -0.2600519549, 0.3390589585, 0.3768500100, 0.3246744248},
      {5.0, -0.1775967713, -0.3275791376, -0.3085176252, 0.1478631434},
      {10.0, -0.2459357645, 0.0434727462, 0.0556711673, 0.2490154242},
  };
  for (const Case& c : cases) {
    complex h0, h0p;
    kel::hankel(complex(float(c.x), 0.0f), h0, h0p);
    SCOPED_TRACE("x = " + std::to_string(c.x));
    const double tol = c.x < 4.0 ? 3e-6 : c.x < 6.0 ? 1e-4 : 1e-5;
    EXPECT_NEAR(h0.real(), c.j0, tol);
    EXPECT_NEAR(h0.imag(), c.y0, tol);
    EXPECT_NEAR(h0p.real(), -c.j1, tol);
    EXPECT_NEAR(h0p.imag(), -c.y1, tol);
  }
}

// Rays through the regions the Sommerfeld contours visit: just below the
// real axis, the first and second quadrants, up the imaginary axis.
constexpr double ray_angles_deg[] = {0.0, -18.0, -30.0, 20.0, 45.0, 90.0, 135.0};

// Largest error_at(z) over 41 points with |z| from r0 to r1 on the ray at
// `deg` degrees.
template <class Error>
double worst_on_ray(double deg, double r0, double r1, Error error_at) {
  double worst = 0.0;
  for (int k = 0; k <= 40; ++k) {
    const double r = r0 + (r1 - r0) * k / 40.0;
    worst = std::max(worst, error_at(std::polar(float(r), float(deg * pi / 180.0))));
  }
  return worst;
}

TEST(Bessel, ComplexArgumentsAcrossSeriesBlendAndAsymptoticRanges) {
  // |z| < 6 series, 6 < |z| <= 6.1 blend, beyond asymptotic. The two-term
  // asymptotic form is good to a few parts in 1e5 near |z| = 6 in the right
  // half-plane (where the contours of the Bessel form lie), less beyond.
  struct Band {
    double r0, r1, tol;
  };
  const Band bands[] = {{0.05, 6.0, 3e-6}, {6.0, 6.1, 4e-5}, {6.1, 8.0, 4e-5}, {8.0, 20.0, 1e-5}};
  for (double deg : ray_angles_deg) {
    const double widening = deg > 100.0 ? 10.0 : deg > 60.0 ? 2.0 : 1.0;
    for (const Band& b : bands) {
      const double worst = worst_on_ray(deg, b.r0, b.r1, [](complex z) {
        complex j0, j0p;
        kel::bessel(z, j0, j0p);
        const cd zd = widen(z);
        return envelope_error(j0, j0p, bessel_j(0, zd), -bessel_j(1, zd));
      });
      EXPECT_LT(worst, b.tol * widening) << "arg " << deg << " deg, |z| in [" << b.r0 << ", " << b.r1 << "]";
    }
  }
}

TEST(Hankel, ComplexArgumentsAcrossSeriesBlendAndAsymptoticRanges) {
  // |z| < 4 series, 4 < |z| <= 4.1 blend, beyond asymptotic: the two-term
  // asymptotic form is good to about 2e-4 near |z| = 4. In the series range
  // H0 = J0 + j Y0 may be far smaller than its parts (up the imaginary
  // axis), so the error there is measured against the parts.
  struct Band {
    double r0, r1, tol;
  };
  const Band bands[] = {{0.05, 4.0, 3e-6}, {4.0, 4.1, 2.5e-4}, {4.1, 6.0, 2.5e-4}, {6.0, 10.0, 4e-5},
                        {10.0, 30.0, 5e-6}};
  for (double deg : ray_angles_deg) {
    for (const Band& b : bands) {
      const double worst = worst_on_ray(deg, b.r0, b.r1, [&b](complex z) {
        complex h0, h0p;
        kel::hankel(z, h0, h0p);
        const cd zd = widen(z);
        cd rh0, rh0p;
        reference_hankel(zd, rh0, rh0p);
        double err = envelope_error(h0, h0p, rh0, rh0p);
        if (b.r1 <= 4.0) {
          const double parts = std::sqrt(std::norm(rh0) + std::norm(rh0p) + std::norm(bessel_j(0, zd)) +
                                         std::norm(bessel_j(1, zd)));
          err *= std::sqrt(std::norm(rh0) + std::norm(rh0p)) / parts;
        }
        return err;
      });
      EXPECT_LT(worst, b.tol) << "arg " << deg << " deg, |z| in [" << b.r0 << ", " << b.r1 << "]";
    }
  }
}

TEST(Bessel, BlendIsContinuousAtBothEnds) {
  // Across |z| = 6 and 6.1 (bessel) and 4 and 4.1 (hankel) the value moves
  // by no more than its slope allows.
  for (double deg : ray_angles_deg) {
    const float a = float(deg * pi / 180.0);
    for (float r : {6.0f, 6.1f}) {
      complex j0a, j0pa, j0b, j0pb;
      kel::bessel(std::polar(r * (1 - 1e-6f), a), j0a, j0pa);
      kel::bessel(std::polar(r * (1 + 1e-6f), a), j0b, j0pb);
      EXPECT_LT(std::abs(j0a - j0b), 2e-5f * std::max(1.0f, std::abs(j0a))) << deg << " " << r;
    }
    for (float r : {4.0f, 4.1f}) {
      complex h0a, h0pa, h0b, h0pb;
      kel::hankel(std::polar(r * (1 - 1e-6f), a), h0a, h0pa);
      kel::hankel(std::polar(r * (1 + 1e-6f), a), h0b, h0pb);
      EXPECT_LT(std::abs(h0a - h0b), 2e-4f * std::abs(h0a)) << deg << " " << r;
    }
  }
}

TEST(Bessel, ZeroAndTinyArguments) {
  complex j0, j0p;
  kel::bessel(complex(0.0f, 0.0f), j0, j0p);
  EXPECT_EQ(j0, complex(1.0f, 0.0f));
  EXPECT_EQ(j0p, complex(0.0f, 0.0f));
  const complex tiny(3.0e-7f, -4.0e-7f);  // |z|^2 = 2.5e-13
  kel::bessel(tiny, j0, j0p);
  EXPECT_EQ(j0, complex(1.0f, 0.0f));
  EXPECT_EQ(j0p, -0.5f * tiny);
}

TEST(Hankel, SmallArgumentFollowsTheLogarithm) {
  // Y0(z) ~ (2/pi)(ln(z/2) + gamma), Y0'(z) ~ 2/(pi z) as z -> 0.
  const complex z(1.0e-4f, 2.0e-4f);
  complex h0, h0p;
  kel::hankel(z, h0, h0p);
  cd y0, y0p;
  bessel_y0_series(widen(z), y0, y0p);
  EXPECT_LT(std::abs(widen(h0) - (1.0 + j * y0)), 1e-5 * std::abs(y0));
  EXPECT_LT(std::abs(widen(h0p) - j * y0p), 1e-5 * std::abs(y0p));
}

TEST(Hankel, ZeroArgumentStopsTheRun) {
  complex h0, h0p;
  try {
    kel::hankel(complex(0.0f, 0.0f), h0, h0p);
    FAIL() << "no stop";
  } catch (const kel::RunStop& stop) {
    EXPECT_EQ(stop.console, " ERROR - HANKEL NOT VALID FOR Z=0.");
  }
}

}  // namespace
