// Independent evaluation of the ground-wave attenuation function through
// its complementary-error-function form, for the tests of the formula and
// of the fields near the ground.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

namespace kel::testing {

// exp(z^2) erfc(z) = 2/sqrt(pi) * integral over s from 0 to infinity of
// exp(-s^2 - 2 z s), by composite Simpson in long double.
inline std::complex<double> scaled_erfc(std::complex<double> z) {
  using cl = std::complex<long double>;
  const long double pi = 3.141592653589793238462643383279502884L;
  const long double end = 12.0L + std::max(0.0L, -2.0L * (long double)z.real());
  const int n = 400000;
  const long double h = end / n;
  const cl zl(z.real(), z.imag());
  cl sum = 0;
  for (int i = 0; i <= n; ++i) {
    const long double s = h * i;
    const cl f = std::exp(cl(-s * s) - 2.0L * zl * s);
    sum += f * (long double)(i == 0 || i == n ? 1 : (i % 2 ? 4 : 2));
  }
  const cl r = sum * h / 3.0L * (2.0L / std::sqrt(pi));
  return {(double)r.real(), (double)r.imag()};
}

// Norton's attenuation function of the numerical distance p,
// 1 - j sqrt(pi p) exp(-p) erfc(j sqrt(p)).
inline std::complex<double> attenuation(std::complex<double> p) {
  const std::complex<double> z = std::complex<double>(0, 1) * std::sqrt(p);
  return 1.0 - std::sqrt(3.14159265358979323846) * z * scaled_erfc(z);
}

}  // namespace kel::testing
