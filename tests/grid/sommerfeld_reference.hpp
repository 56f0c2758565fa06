// Independent double-precision evaluation of the Sommerfeld integrals for
// the tests: the same integrands (2 J0 form) integrated along the real
// lambda axis, indented below the branch point k2 by a half sine, with
// Gauss-Legendre panels out to where exp(-lambda zph) is negligible. The
// contour, the quadrature and the Bessel functions all differ from evlua's.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>

#include "shared/numeric.hpp"

namespace kel_test {

using cd = std::complex<double>;

struct Fields {
  cd erv, ezv, erh, eph;
  cd operator[](int c) const { return c == 0 ? erv : c == 1 ? ezv : c == 2 ? erh : eph; }
};

// J_n(z), complex z, by the trapezoid rule on Bessel's integral.
inline cd bessel_j(int n, cd z) {
  constexpr double pi = std::numbers::pi;
  constexpr cd j{0.0, 1.0};
  constexpr int N = 96;
  cd s = 0.0;
  for (int k = 0; k < N; ++k) {
    const double t = 2.0 * pi * k / N;
    s += std::exp(j * (z * std::sin(t) - double(n) * t));
  }
  return s / double(N);
}

inline constexpr double gl_x[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                            -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                            0.7966664774136267,  0.9602898564975363};
inline constexpr double gl_w[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                            0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                            0.2223810344533745, 0.1012285362903763};

// The four components at (rho, zph) over a ground of relative dielectric
// constant epsc (solver convention), zph > 0.
inline Fields reference_fields(kel::complex epsc_f, double rho, double zph) {
  constexpr double pi = std::numbers::pi;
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
  const double h = 0.5;  // an eighth of a J0 period or less for rho <= 1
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

}  // namespace kel_test
