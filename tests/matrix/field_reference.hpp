// Independent reference for the thin-wire kernel tests: the electric field of
// a straight line current, integrated numerically in double precision from
// the mixed-potential form (e^{+jwt}, lengths in wavelengths, k = 2*pi):
//   E = -j*k*eta/(4*pi) * Int I(z') G dz' z^
//       + j*eta/(4*pi*k) * [ -Int I'(z') grad G dz' + I(h) grad G(end 2) - I(-h) grad G(end 1) ]
// G = exp(-jkR)/R; the last two terms are the point charges at the ends.
// For a tube current of radius b, G is replaced by its average over the tube
// circumference (the charge at each end a ring).
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

namespace kel::test {

using cd = std::complex<double>;

inline constexpr double ref_pi = std::numbers::pi;
inline constexpr double ref_k = 2 * std::numbers::pi;
inline constexpr double ref_eta = 376.73;  // the kernel's wave impedance

// Axial and radial field of the constant, sine and cosine current.
struct AxialRadial {
  cd ax, rad;
};
struct TermFields {
  AxialRadial k, s, c;  // constant, sine, cosine
};

using Vals = std::array<cd, 9>;

// Adaptive Simpson over [a, b] of a vector integrand.
inline Vals simpson_step(const std::function<Vals(double)>& f, double a, double b, const Vals& fa,
                         const Vals& fm, const Vals& fb, const Vals& whole, double tol, int depth) {
  const double m = 0.5 * (a + b);
  const double lm = 0.5 * (a + m), rm = 0.5 * (m + b);
  const Vals flm = f(lm), frm = f(rm);
  Vals left, right, both;
  double err = 0;
  for (int i = 0; i < 9; ++i) {
    left[i] = (m - a) / 6 * (fa[i] + 4.0 * flm[i] + fm[i]);
    right[i] = (b - m) / 6 * (fm[i] + 4.0 * frm[i] + fb[i]);
    both[i] = left[i] + right[i];
    err = std::max(err, std::abs(both[i] - whole[i]));
  }
  if (depth <= 0 || err <= 15 * tol) {
    for (int i = 0; i < 9; ++i) both[i] += (both[i] - whole[i]) / 15.0;
    return both;
  }
  const Vals l = simpson_step(f, a, m, fa, flm, fm, left, 0.5 * tol, depth - 1);
  const Vals r = simpson_step(f, m, b, fm, frm, fb, right, 0.5 * tol, depth - 1);
  for (int i = 0; i < 9; ++i) both[i] = l[i] + r[i];
  return both;
}

inline Vals integrate(const std::function<Vals(double)>& f, double a, double b, double tol) {
  const Vals fa = f(a), fb = f(b), fm = f(0.5 * (a + b));
  Vals whole;
  for (int i = 0; i < 9; ++i) whole[i] = (b - a) / 6 * (fa[i] + 4.0 * fm[i] + fb[i]);
  return simpson_step(f, a, b, fa, fm, fb, whole, tol, 50);
}

// G and its gradient (axial, radial) at axial offset u = z - z' and radial
// distance rho, averaged over a tube of radius b (b = 0: the filament).
struct GradG {
  cd g, gz, grho;
};
inline GradG green(double u, double rho, double b) {
  auto one = [&](double d_lat, double rho_proj) {
    const double r = std::sqrt(u * u + d_lat * d_lat);
    const cd g = std::exp(cd(0, -ref_k * r)) / r;
    const cd dg = -cd(1, ref_k * r) * g / r;  // dG/dR
    return GradG{g, dg * (u / r), dg * (rho_proj / r)};
  };
  if (b == 0) return one(rho, rho);
  // periodic trapezoid rule over the circumference
  constexpr int n = 48;  // error ~ (b/rho)^n for the ratios used
  GradG s{0, 0, 0};
  for (int i = 0; i < n; ++i) {
    const double phi = 2 * ref_pi * (i + 0.5) / n;
    const double d_lat = std::sqrt(rho * rho + b * b - 2 * rho * b * std::cos(phi));
    const GradG t = one(d_lat, rho - b * std::cos(phi));
    s.g += t.g;
    s.gz += t.gz;
    s.grho += t.grho;
  }
  return {s.g / double(n), s.gz / double(n), s.grho / double(n)};
}

// Field at axial position z, radial distance rho of the current on
// z' in [-h, h] (radius b tube, or b = 0 filament).
inline TermFields line_current_field(double h, double z, double rho, double b = 0) {
  const cd ca = cd(0, -ref_k * ref_eta / (4 * ref_pi));  // vector-potential factor
  const cd cq = cd(0, ref_eta / (4 * ref_pi * ref_k));   // scalar-potential factor
  auto integrand = [&](double zp) {
    const GradG g = green(z - zp, rho, b);
    const double sn = std::sin(ref_k * zp), cs = std::cos(ref_k * zp);
    // 0..2 constant, sine, cosine: Int I G; 3..8 Int I' grad G (ax, rad)
    Vals v;
    v[0] = g.g;
    v[1] = sn * g.g;
    v[2] = cs * g.g;
    v[3] = 0;
    v[4] = 0;
    v[5] = ref_k * cs * g.gz;
    v[6] = ref_k * cs * g.grho;
    v[7] = -ref_k * sn * g.gz;
    v[8] = -ref_k * sn * g.grho;
    return v;
  };
  // split at the point nearest the observer, where the integrand peaks
  Vals s{};
  const double tol = 1e-11;
  if (z > -h && z < h) {
    const Vals l = integrate(integrand, -h, z, tol), r = integrate(integrand, z, h, tol);
    for (int i = 0; i < 9; ++i) s[i] = l[i] + r[i];
  } else {
    s = integrate(integrand, -h, h, tol);
  }
  const GradG g1 = green(z + h, rho, b), g2 = green(z - h, rho, b);
  auto term = [&](int ia, int iq, double i1, double i2) {
    AxialRadial f;
    const cd dq_ax = iq < 0 ? cd(0) : s[iq];
    const cd dq_rad = iq < 0 ? cd(0) : s[iq + 1];
    f.ax = ca * s[ia] + cq * (-dq_ax + i2 * g2.gz - i1 * g1.gz);
    f.rad = cq * (-dq_rad + i2 * g2.grho - i1 * g1.grho);
    return f;
  };
  const double sh = std::sin(ref_k * h), ch = std::cos(ref_k * h);
  TermFields t;
  t.k = term(0, -1, 1, 1);
  t.s = term(1, 5, -sh, sh);
  t.c = term(2, 7, ch, ch);
  return t;
}

}  // namespace kel::test
