#include "grid/bessel.hpp"

#include <array>
#include <cmath>

#include "shared/stop.hpp"

namespace kel {

namespace {

constexpr int series_terms = 25;  // a1..a4 entries
constexpr int bands = 101;        // m(i): |z|^2 below i, i = 1..101

// Series tables, built once per routine (each routine has its own m).
//   a1(k) = -1/(4k^2), a2(k) = 1/(k+1)
//   a3(k) = 2 psi(k+1), a4(k) = (2 psi(k+1) + 1/(k+1)) / (k+1)   (hankel only)
struct SeriesTables {
  std::array<real, series_terms + 1> a1{}, a2{}, a3{}, a4{};  // index k = 1..25
  std::array<int, bands + 1> m{};                             // index i = 1..101
};

SeriesTables make_tables(bool for_hankel) {
  SeriesTables t;
  real psi = -0.5772157f;
  for (int k = 1; k <= series_terms; ++k) {
    t.a1[k] = -0.25f / static_cast<real>(k * k);
    t.a2[k] = 1.0f / static_cast<real>(k + 1);
    psi = psi + 1.0f / static_cast<real>(k);
    t.a3[k] = psi + psi;
    t.a4[k] = (psi + psi + 1.0f / static_cast<real>(k + 1)) / static_cast<real>(k + 1);
  }
  // Number of terms for |z|^2 < i: the k-th term is at most i^k / (4^k k!^2).
  for (int i = 1; i <= bands; ++i) {
    real test = 1.0f;
    t.m[i] = 24;
    for (int k = 1; k <= 24; ++k) {
      t.m[i] = k;
      test = -test * static_cast<real>(i) * t.a1[k];
      const real size = for_hankel ? test * t.a3[k] : test;
      if (size < 1.0e-6f) break;
    }
  }
  return t;
}

const SeriesTables& bessel_tables() {
  static const SeriesTables t = make_tables(false);
  return t;
}

const SeriesTables& hankel_tables() {
  static const SeriesTables t = make_tables(true);
  return t;
}

// Coefficients of the asymptotic P and Q series of orders 0 and 1.
constexpr real p10 = 0.0703125f;           // 9/128
constexpr real p20 = 0.112152099609375f;   // 3675/32768
constexpr real p11 = 0.1171875f;           // 15/128
constexpr real p21 = 0.144195556640625f;   // 4725/32768
constexpr real q10 = 0.125f;
constexpr real q20 = 0.0732421875f;        // 75/1024
constexpr real q11 = 0.375f;
constexpr real q21 = 0.1025390625f;        // 105/1024

constexpr real quarter_pi = 0.7853982f;
constexpr real sqrt_2_over_pi = 0.7978846f;
constexpr real blend_rate = 31.415926f;  // 10 pi: half a cosine over 0.1 in |z|

constexpr complex j_unit{0.0f, 1.0f};

// Series index band of |z|^2 = zms: int(1 + zms), within the table.
int band(real zms) { return static_cast<int>(1.0f + zms); }

// The two-term asymptotic factors P0, P1, Q0, Q1 of J0 and H0 at 1/z.
struct AsymptoticPQ {
  complex p0, p1, q0, q1;
};
AsymptoticPQ asymptotic_pq(complex zi) {
  const complex zi2 = zi * zi;
  return {1.0f + (p20 * zi2 - p10) * zi2, 1.0f + (p11 - p21 * zi2) * zi2, (q20 * zi2 - q10) * zi,
          (q11 - q21 * zi2) * zi};
}

// Cosine blend over the band r0 < |z| <= r0 + 0.1 (|z|^2 = zms): the series
// values (fs, fps) at r0 turning into the asymptotic ones (f, fp) at r0 + 0.1.
void blend_from_series(real zms, real r0, complex fs, complex fps, complex& f, complex& fp) {
  const real w = std::cos((std::sqrt(zms) - r0) * blend_rate);
  f = 0.5f * (fs * (1.0f + w) + f * (1.0f - w));
  fp = 0.5f * (fps * (1.0f + w) + fp * (1.0f - w));
}

}  // namespace

void bessel(complex z, complex& j0, complex& j0p) {
  const SeriesTables& t = bessel_tables();
  const real zms = (z * std::conj(z)).real();
  if (zms <= 1.0e-12f) {
    j0 = 1.0f;
    j0p = -0.5f * z;
    return;
  }
  complex j0s{}, j0ps{};
  const bool blend = zms > 36.0f && zms <= 37.21f;
  if (zms <= 37.21f) {
    // Power series J0 = sum (-z^2/4)^k / k!^2
    const int n = t.m[band(zms)];
    j0 = 1.0f;
    j0p = 1.0f;
    complex term = 1.0f;
    const complex zz = z * z;
    for (int k = 1; k <= n; ++k) {
      term = term * t.a1[k] * zz;
      j0 = j0 + term;
      j0p = j0p + t.a2[k] * term;
    }
    j0p = -0.5f * z * j0p;
    if (!blend) return;
    j0s = j0;
    j0ps = j0p;
  }
  // Asymptotic form J0 ~ sqrt(2/(pi z)) (P0 cos x - Q0 sin x), x = z - pi/4
  const complex zi = 1.0f / z;
  const auto [p0, p1, q0, q1] = asymptotic_pq(zi);
  complex zk = std::exp(j_unit * (z - quarter_pi));
  const complex zin = 1.0f / zk;
  const complex cz = 0.5f * (zk + zin);
  const complex sz = complex(0.0f, 0.5f) * (zin - zk);
  zk = sqrt_2_over_pi * std::sqrt(zi);
  j0 = zk * (p0 * cz - q0 * sz);
  j0p = -zk * (p1 * sz + q1 * cz);
  if (blend) blend_from_series(zms, 6.0f, j0s, j0ps, j0, j0p);
}

void hankel(complex z, complex& h0, complex& h0p) {
  const SeriesTables& t = hankel_tables();
  const real zms = (z * std::conj(z)).real();
  if (zms == 0.0f) stop_run(" ERROR - HANKEL NOT VALID FOR Z=0.");
  complex h0s{}, h0ps{};
  const bool blend = zms > 16.0f && zms <= 16.81f;
  if (zms <= 16.81f) {
    // Series of J0 and of the non-logarithmic part of Y0
    const int n = t.m[band(zms)];
    complex j0 = 1.0f, j0p = 1.0f, y0 = 0.0f, y0p = 0.0f, term = 1.0f;
    const complex zz = z * z;
    for (int k = 1; k <= n; ++k) {
      term = term * t.a1[k] * zz;
      j0 = j0 + term;
      j0p = j0p + t.a2[k] * term;
      y0 = y0 + t.a3[k] * term;
      y0p = y0p + t.a4[k] * term;
    }
    j0p = -0.5f * z * j0p;
    // Y0 = (2/pi)(ln(z/2) + gamma) J0 - (2/pi) sum H_k (-z^2/4)^k / k!^2
    const complex cl = std::log(0.5f * z);
    y0 = (2.0f * j0 * cl - y0) / 3.1415927f + 0.3674669f;
    y0p = (2.0f / z + 2.0f * j0p * cl + 0.5f * y0p * z) / 3.1415927f + (-0.02457851f) * z;
    h0 = j0 + j_unit * y0;
    h0p = j0p + j_unit * y0p;
    if (!blend) return;
    h0s = h0;
    h0ps = h0p;
  }
  // Asymptotic form H0 ~ sqrt(2/(pi z)) e^{j(z - pi/4)} (P0 + j Q0)
  const complex zi = 1.0f / z;
  const auto [p0, p1, q0, q1] = asymptotic_pq(zi);
  const complex zk = std::exp(j_unit * (z - quarter_pi)) * std::sqrt(zi) * sqrt_2_over_pi;
  h0 = zk * (p0 + j_unit * q0);
  h0p = j_unit * zk * (p1 + j_unit * q1);
  if (blend) blend_from_series(zms, 4.0f, h0s, h0ps, h0, h0p);
}

}  // namespace kel
