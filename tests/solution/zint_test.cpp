// zint: internal impedance of a round wire against an independent
// evaluation of the Kelvin functions, in each of its three ranges of x, and
// its low- and high-frequency physical limits.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "solver/solution/loads.hpp"

namespace {

using kel::complex;
using kel::real;
using cd = std::complex<double>;
// The series is summed in quadruple precision: its terms grow to about
// e^x while the sum is about e^(x/sqrt 2), so near x = 110 some 14 digits
// cancel.
using quad = __float128;

// (ber x + j bei x) / (ber' x + j bei' x) from the defining power series
//   ber x + j bei x = sum_n j^n (x/2)^(2n) / (n!)^2.
cd kelvin_ratio(double x) {
  const quad h2 = static_cast<quad>(x) * x / 4;
  quad ber = 0, bei = 0, berp = 0, beip = 0;
  quad term = 1;  // (x/2)^(2n) / (n!)^2
  for (int n = 0; n < 400; ++n) {
    if (n > 0) term *= h2 / (static_cast<quad>(n) * n);
    const quad dterm = 2 * n * term / x;  // its derivative with respect to x
    switch (n % 4) {
      case 0: ber += term; berp += dterm; break;
      case 1: bei += term; beip += dterm; break;
      case 2: ber -= term; berp -= dterm; break;
      default: bei -= term; beip -= dterm; break;
    }
  }
  return cd(static_cast<double>(ber), static_cast<double>(bei)) /
         cd(static_cast<double>(berp), static_cast<double>(beip));
}

// Internal impedance per wavelength of length from the field solution in
// the wire: Z = j sqrt(omega mu0 / sigma) / (2 pi a_m) * ratio(x), with
// x = a_m sqrt(omega mu0 sigma), a_m = a lambda, omega = 2 pi c / lambda.
// In wavelength units only sigma*lambda and a enter.
constexpr double c0 = 3.0e8, mu0 = 4.0e-7 * M_PI;

double x_of(double sl, double a) { return a * std::sqrt(2 * M_PI * c0 * mu0 * sl); }

cd z_reference(double sl, double a, cd ratio) {
  return cd(0, 1) * std::sqrt(c0 * mu0 / (2 * M_PI * sl)) * ratio / a;
}

// sigma*lambda giving argument x for radius a (wavelengths).
real sl_for(double x, double a) { return static_cast<real>(x * x / (a * a * 2368.705)); }

double rel(complex got, cd want) { return std::abs(cd(got) - want) / std::abs(want); }

TEST(Zint, MatchesKelvinSeriesInAllThreeRanges) {
  // series below 8, asymptotic form 8 .. 110 (both ends of each range)
  const double a = 1.0e-3;
  for (double x : {0.05, 0.5, 1.0, 2.0, 3.7, 5.0, 7.9, 8.0, 8.01, 9.0, 12.0, 20.0, 35.0, 60.0,
                   80.0, 100.0, 109.9}) {
    SCOPED_TRACE(x);
    const real sl = sl_for(x, a);
    const double xs = x_of(sl, static_cast<real>(a));  // the x that zint sees
    const cd want = z_reference(sl, static_cast<real>(a), kelvin_ratio(xs));
    // the polynomial and asymptotic fits are good to a few 1e-8; the rest
    // is single-precision rounding
    EXPECT_LT(rel(kel::zint(sl, static_cast<real>(a)), want), 1.0e-6);
  }
}

TEST(Zint, AboveX110IsTheSurfaceImpedance) {
  // Z = (1 + j) R_s / (2 pi a_m) per metre, R_s = sqrt(omega mu0 / (2 sigma))
  // (times lambda per wavelength): resistance and reactance equal.
  for (double x : {110.01, 150.0, 1.0e3, 1.0e5}) {
    SCOPED_TRACE(x);
    const double a = 2.0e-4;
    const real sl = sl_for(x, a);
    const double lambda = 10.0, sigma = sl / lambda, a_m = a * lambda;
    const double omega = 2 * M_PI * c0 / lambda;
    const double rs = std::sqrt(omega * mu0 / (2 * sigma));
    const cd want = cd(1, 1) * rs / (2 * M_PI * a_m) * lambda;
    const complex z = kel::zint(sl, static_cast<real>(a));
    EXPECT_LT(rel(z, want), 1.0e-6);
    EXPECT_EQ(z.real(), z.imag());
  }
  // just past the switch the limit differs from the exact ratio by its
  // first asymptotic correction, of relative size 1/(2x)
  const real a = 1.0e-3f;
  const real sl = sl_for(110.0005, a);
  const double x = x_of(sl, a);
  const cd exact = z_reference(sl, a, kelvin_ratio(x));
  EXPECT_NEAR(rel(kel::zint(sl, a), exact) * 2 * x, 1.0, 0.05);
}

TEST(Zint, LowFrequencyLimitIsTheDcResistanceAndInternalInductance) {
  // x << 1: R = 1 / (sigma pi a_m^2) per metre and the internal inductance
  // mu0 / (8 pi) per metre; per wavelength R = 1 / (pi sl a^2) and
  // X = omega lambda mu0 / (8 pi) = c mu0 / 4 = 30 pi ohms.
  const real a = 1.0e-4f, sl = 100.0f;  // x = 0.0487
  const complex z = kel::zint(sl, a);
  EXPECT_NEAR(z.real() * (M_PI * sl * a * a), 1.0, 1.0e-5);
  EXPECT_NEAR(z.imag(), 30.0 * M_PI, 30.0 * M_PI * 1.0e-3);  // next term is of order x^4
}

}  // namespace
