/*
 * Evaluates the field of a current element over lossy ground in closed form, keeping no state
 * between calls. gwave derives the angles of the direct and the reflected ray from the given
 * lengths and heights, then the Fresnel coefficient of each polarisation, and passes fbar a
 * numerical distance for each. The five components are signed sums of these shared factors, with
 * the direct, reflected and surface-wave parts as separate terms.
 */
#include "solver/matrix/ground_wave.hpp"

#include <cmath>

namespace kel {
namespace {

template <class T>
struct Constants {
  static constexpr T two_pi = T(6.283185307179586);
  static constexpr T sqrt_pi = T(1.772453850905516);          // sqrt(pi)
  static constexpr T two_over_sqrt_pi = T(1.128379167095513);  // 2/sqrt(pi)
  static constexpr T econ = T(188.367);                       // field constant of the element
  static constexpr T min_cos2 = T(1.0E-20);                   // grazing and vertical rays
};

}  // namespace

template <class T>
std::complex<T> fbar(std::complex<T> p) {
  using C = std::complex<T>;
  using K = Constants<T>;
  C z = C(0, 1) * std::sqrt(p);
  if (std::abs(z) <= T(3)) {
    // power series of erf
    const C zs = z * z;
    C sum = z;
    // pow holds (-1)^i z^(2i+1)/i!, and the term divides it by 2i+1. std::norm is a squared
    // magnitude, so the limit 1e-12 means a relative step of 1e-6. For p = 0 the ratio is 0/0 and
    // the test stays false; the loop runs out and the result is 1.
    C pow = z;
    for (int i = 1; i <= 100; ++i) {
      pow = -pow * zs / T(i);
      const C term = pow / T(2 * i + 1);
      sum = sum + term;
      if (std::norm(term) / std::norm(sum) < T(1.0E-12)) break;
    }
    return T(1) - (T(1) - sum * K::two_over_sqrt_pi) * z * std::exp(zs) * K::sqrt_pi;
  }
  // asymptotic series of erfc in the right half plane, reflected to the left
  const bool left = z.real() < T(0);
  if (left) z = -z;
  // The leading 1 of the series cancels the 1 of fbar, so sum starts at 0 and is returned negated.
  // With z = 4, zs is 0.03125 and the first terms are -0.03125 and +0.00293.
  const C zs = T(0.5) / (z * z);
  C sum = 0;
  C term = 1;
  for (int i = 1; i <= 6; ++i) {
    term = -term * T(2 * i - 1) * zs;
    sum = sum + term;
  }
  // From erfc(-z) = 2 - erfc(z): the 2 leaves this exponential term. z has already changed sign
  // here.
  if (left) sum = sum - T(2) * K::sqrt_pi * z * std::exp(z * z);
  return -sum;
}

template <class T>
GroundWaveFields<T> gwave(const GroundWaveState<T>& gw) {
  using C = std::complex<T>;
  using K = Constants<T>;
  const C u = gw.u, u2 = gw.u2;

  // direction of the direct and the reflected ray
  const T sppp = gw.zmh / gw.r1;
  const T sppp2 = sppp * sppp;
  T cppp2 = T(1) - sppp2;
  if (cppp2 < K::min_cos2) cppp2 = K::min_cos2;
  const T cppp = std::sqrt(cppp2);
  const T spp = gw.zph / gw.r2;
  const T spp2 = spp * spp;
  T cpp2 = T(1) - spp2;
  // Rounding can take 1 - spp2 to zero or below. The floor keeps the root real and cpp2 usable as
  // a divisor in p1 and q1.
  if (cpp2 < K::min_cos2) cpp2 = K::min_cos2;
  const T cpp = std::sqrt(cpp2);

  const C rk1(0, -K::two_pi * gw.r1);
  const C rk2(0, -K::two_pi * gw.r2);
  const C t1 = T(1) - u2 * cpp2;
  const C t2 = std::sqrt(t1);
  const C t3 = (T(1) - T(1) / rk1) / rk1;
  const C t4 = (T(1) - T(1) / rk2) / rk2;

  // vertical polarisation: reflection coefficient and attenuation
  const C p1 = rk2 * u2 * t1 / (T(2) * cpp2);
  const C rv = (spp - u * t2) / (spp + u * t2);
  const C omr = T(1) - rv;
  // As omr = 2*u*t2/(spp + u*t2), w equals rk2*(spp + u*t2)^2/(2*cpp2). u must not be 0: omr would
  // vanish here, and q1 divides by u2.
  const C w = T(4) * p1 / (omr * omr);
  const C f = fbar(w);

  // horizontal polarisation
  const C q1 = rk2 * t1 / (T(2) * u2 * cpp2);
  const C rh = (t2 - u * spp) / (t2 + u * spp);
  const C v = T(4) * q1 / ((T(1) + rh) * (T(1) + rh));
  const C g = fbar(v);

  const C xr1 = gw.xx1 / gw.r1;
  const C xr2 = gw.xx2 / gw.r2;
  const C econ(0, -K::econ);

  GroundWaveFields<T> e;
  {
    const C x1 = cppp2 * xr1;
    const C x2 = rv * cpp2 * xr2;
    const C x3 = omr * cpp2 * f * xr2;
    const C x4 = u * t2 * spp * T(2) * xr2 / rk2;
    const C x5 = xr1 * t3 * (T(1) - T(3) * sppp2);
    const C x6 = xr2 * t4 * (T(1) - T(3) * spp2);
    e.ezv = (x1 + x2 + x3 - x4 - x5 - x6) * econ;
  }
  {
    const C y1 = sppp * cppp * xr1;
    const C y2 = rv * spp * cpp * xr2;
    const C y3 = cpp * omr * u * t2 * f * xr2;
    const C y4 = spp * cpp * omr * xr2 / rk2;
    const C y5 = T(3) * sppp * cppp * t3 * xr1;
    const C y6 = T(0.5) * cpp * u * t2 * omr * xr2 / rk2;
    const C y7 = T(3) * spp * cpp * t4 * xr2;
    e.erv = -(y1 + y2 - y3 + y4 - y5 + y6 - y7) * econ;
    // The same seven terms as erv: the direct-ray terms y1 and y5 keep their sign, the five with
    // xr2 change it. An edit to one y term therefore alters both components.
    e.ezh = -(y1 - y2 + y3 - y4 - y5 - y6 + y7) * econ;
  }
  // terms shared by the horizontal element's radial and azimuthal fields
  const C surface = T(1) - u2 * (T(1) + rv) - u2 * omr * f;
  const C tail = f * (u2 * t1 - spp2 - T(1) / rk2) + T(1) / rk2;
  {
    const C z1 = sppp2 * xr1;
    const C z2 = rv * spp2 * xr2;
    const C z4 = u2 * t1 * omr * f * xr2;
    const C z5 = t3 * (T(1) - T(3) * cppp2) * xr1;
    const C z6 = t4 * (T(1) - T(3) * cpp2) * surface * xr2;
    const C z7 = u2 * cpp2 * omr * (T(1) - T(1) / rk2) * tail * xr2;
    e.erh = (z1 - z2 - z4 - z5 + z6 + z7) * econ;
  }
  {
    const C w1 = xr1;
    const C w2 = rh * xr2;
    const C w3 = (rh + T(1)) * g * xr2;
    const C w4 = t3 * xr1;
    const C w5 = t4 * surface * xr2;
    const C w6 = T(0.5) * u2 * omr * tail * xr2 / rk2;
    e.eph = -(w1 - w2 + w3 - w4 + w5 + w6) * econ;
  }
  return e;
}

template GroundWaveFields<float> gwave(const GroundWaveState<float>&);
template GroundWaveFields<double> gwave(const GroundWaveState<double>&);
template std::complex<float> fbar(std::complex<float>);
template std::complex<double> fbar(std::complex<double>);

}  // namespace kel
