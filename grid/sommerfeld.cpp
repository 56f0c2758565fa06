#include "grid/sommerfeld.hpp"

#include <algorithm>
#include <cmath>

#include "grid/bessel.hpp"

namespace kel {

void set_ground_constants(GroundConstants& g, complex epsc) {
  g.k2 = 6.2831855f;
  g.k2_sq = g.k2 * g.k2;
  g.k1_sq = complex(g.k2_sq, 0.0f) * std::conj(epsc);
  g.k1 = std::sqrt(g.k1_sq);
  g.k1_re = g.k1.real();
  g.k1_mag100 = 100.0f * std::abs(g.k1);
  g.k1_magsq100 = (100.0f * g.k1 * std::conj(g.k1)).real();
  g.cksm = g.k2_sq / (g.k1_sq + g.k2_sq);
  g.ct1 = 0.5f * (g.k1_sq - g.k2_sq);
  g.ct2 = 0.125f * (g.k1_sq * g.k1_sq - g.k2_sq * g.k2_sq);
  g.ct3 = 0.0625f * (g.k1_sq * g.k1_sq * g.k1_sq - g.k2_sq * g.k2_sq * g.k2_sq);
}

void lambda(const SommerfeldState& s, real t, complex& xlam, complex& dxlam) {
  dxlam = s.contour_b - s.contour_a;
  xlam = s.contour_a + dxlam * t;
}

void saoa(const SommerfeldState& s, real t, IntegrandVector& ans) {
  const GroundConstants& g = s.ground;
  complex xl, dxl;
  lambda(s, t, xl, dxl);

  complex b0, b0p, g1, g2;
  if (!s.use_hankel_form) {
    // Bessel form: 2 J0 on the sheet Re(g) >= 0, Im(g) <= 0 on the cut
    bessel(xl * s.rho, b0, b0p);
    b0 = 2.0f * b0;
    b0p = 2.0f * b0p;
    g1 = std::sqrt(xl * xl - g.k1_sq);
    g2 = std::sqrt(xl * xl - g.k2_sq);
    if (g1.real() == 0.0f) g1 = complex(0.0f, -std::abs(g1.imag()));
    if (g2.real() == 0.0f) g2 = complex(0.0f, -std::abs(g2.imag()));
  } else {
    // Hankel form: branch cuts of g run from k1 and k2 straight up
    hankel(xl * s.rho, b0, b0p);
    complex c = xl - g.k1;
    g1 = std::sqrt(xl + g.k1) * std::sqrt(c);
    if (c.real() < 0.0f && c.imag() >= 0.0f) g1 = -g1;
    c = xl - g.k2;
    g2 = std::sqrt(xl + g.k2) * std::sqrt(c);
    if (c.real() < 0.0f && c.imag() >= 0.0f) g2 = -g2;
  }

  // g2 - g1, from its large-lambda series where the direct difference cancels:
  //   g2 - g1 ~ +-((ct3 u + ct2) u + ct1) / lambda,  u = 1/lambda^2
  const real xlr = (xl * std::conj(xl)).real();
  real sign = 0.0f;
  if (xlr < g.k1_magsq100) {
    sign = 0.0f;
  } else if (xl.imag() < 0.0f) {
    sign = 1.0f;
  } else if (xl.real() < g.k2) {
    sign = -1.0f;
  } else if (xl.real() > g.k1_re) {
    sign = 1.0f;
  }
  complex dgam;
  if (sign == 0.0f) {
    dgam = g2 - g1;
  } else {
    const complex u = 1.0f / (xl * xl);
    dgam = sign * ((g.ct3 * u + g.ct2) * u + g.ct1) / xl;
  }

  const complex den2 = g.cksm * dgam / (g2 * (g.k1_sq * g2 + g.k2_sq * g1));
  const complex den1 = 1.0f / (g1 + g2) - g.cksm / g2;
  complex com = dxl * xl * std::exp(-g2 * s.zph);
  ans[5] = com * b0 * den1 / g.k1;
  com = com * den2;
  b0p = b0p / s.rho;
  ans[0] = -com * xl * (b0p + b0 * xl);
  ans[3] = com * xl * b0p;
  ans[1] = com * g2 * g2 * b0;
  ans[2] = -ans[3] * g2 * s.rho;
  ans[4] = com * b0;
}

void evlua(SommerfeldState& s, complex& erv, complex& ezv, complex& erh, complex& eph) {
  const GroundConstants& g = s.ground;
  const real rho = s.rho, zph = s.zph;
  IntegrandVector sum{}, ans{};
  real del = std::max(zph, rho);

  if (zph >= 2.0f * rho) {
    // Bessel form: from 0 into the fourth quadrant, then along Re(lambda)
    s.use_hankel_form = false;
    s.contour_a = 0.0f;
    del = 1.0f / del;
    if (del > g.k1_mag100) {
      s.contour_b = complex(0.1f * g.k1_mag100, -0.1f * g.k1_mag100);
      rom1(s, sommerfeld_terms, sum, 2);
      s.contour_a = s.contour_b;
      s.contour_b = complex(del, -del);
      rom1(s, sommerfeld_terms, ans, 2);
      for (int i = 0; i < sommerfeld_terms; ++i) sum[i] += ans[i];
    } else {
      s.contour_b = complex(del, -del);
      rom1(s, sommerfeld_terms, sum, 2);
    }
    gshank(s, s.contour_b, complex(0.6283185f * del, 0.0f), ans, sommerfeld_terms, sum, 0,
           complex{}, complex{});
  } else {
    // Hankel form: from infinity in the second quadrant down past the origin,
    // under the branch points k2 and k1, and out to infinity on the right
    s.use_hankel_form = true;
    const complex cp1(0.0f, 0.4f * g.k2);
    const complex cp2(0.6f * g.k2, -0.2f * g.k2);
    const complex cp3(1.02f * g.k2, -0.2f * g.k2);
    s.contour_a = cp1;
    s.contour_b = cp2;
    rom1(s, sommerfeld_terms, sum, 2);
    s.contour_a = cp2;
    s.contour_b = cp3;
    rom1(s, sommerfeld_terms, ans, 2);
    for (int i = 0; i < sommerfeld_terms; ++i) sum[i] = -(sum[i] + ans[i]);

    // Steps to infinity along the direction of fastest decay of
    // exp(j lambda rho - g2 zph)
    real slope = 1000.0f;
    if (zph > 0.001f * rho) slope = rho / zph;
    del = 0.6283185f / del;
    complex delta = complex(-1.0f, slope) * del / std::sqrt(1.0f + slope * slope);
    const complex delta2 = -std::conj(delta);
    gshank(s, cp1, delta, ans, sommerfeld_terms, sum, 0, complex{}, complex{});

    // Path P goes right of k1 and out; path Q wraps the branch cut of k1
    bool path_p;
    real rmis = rho * (g.k1_re - g.k2);
    if (rmis < 2.0f * g.k2 || rho < 1.0e-10f) {
      path_p = true;
    } else if (zph < 1.0e-10f) {
      path_p = false;
    } else {
      const complex bk = complex(-zph, rho) * (g.k1 - cp3);
      rmis = -bk.real() / std::abs(bk.imag());
      path_p = rmis > 4.0f * rho / zph;
    }

    if (!path_p) {
      // Path Q: up both sides of the cut from k1, then on to infinity
      const complex q1 = g.k1 - complex(0.1f, 0.2f);
      const complex q2 = q1 + 0.2f;
      const complex up(0.0f, del);
      gshank(s, q1, up, sum, sommerfeld_terms, ans, 0, complex{}, complex{});
      s.contour_a = q1;
      s.contour_b = q2;
      rom1(s, sommerfeld_terms, ans, 1);
      for (int i = 0; i < sommerfeld_terms; ++i) ans[i] = ans[i] - sum[i];
      gshank(s, cp3, up, sum, sommerfeld_terms, ans, 0, complex{}, complex{});
      gshank(s, q2, delta2, ans, sommerfeld_terms, sum, 0, complex{}, complex{});
    } else {
      // Path P: from cp3 past k1 to the break point, then to infinity
      for (int i = 0; i < sommerfeld_terms; ++i) sum[i] = -ans[i];
      rmis = 1.01f * g.k1_re;
      if (g.k2 + 1.0f > rmis) rmis = g.k2 + 1.0f;
      const complex bk(rmis, 0.99f * g.k1.imag());
      delta = bk - cp3;
      delta = delta * del / std::abs(delta);
      gshank(s, cp3, delta, ans, sommerfeld_terms, sum, 1, bk, delta2);
    }
  }

  // Field components, back to the solver's time convention
  ans[5] = ans[5] * g.k1;
  erv = std::conj(g.k1_sq * ans[2]);
  ezv = std::conj(g.k1_sq * (ans[1] + g.k2_sq * ans[4]));
  erh = std::conj(g.k2_sq * (ans[0] + ans[5]));
  eph = -std::conj(g.k2_sq * (ans[3] + ans[5]));
}

}  // namespace kel
