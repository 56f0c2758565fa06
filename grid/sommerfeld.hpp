// Sommerfeld integrals of the field reflected by a lossy ground from an
// elementary current source, by contour integration in the complex plane of
// the radial spectral variable lambda.
//
// The four results at a field point (rho, zph):
//   ERV, EZV  radial and vertical field of a vertical current element
//   ERH, EPH  radial and azimuthal field of a horizontal current element
// are the part of the reflected field that the quasi-static image leaves out.
// The integrals are taken for the conjugate dielectric constant (e^{-jwt}
// form) and the results conjugated, so they follow the solver's convention.
// Lengths in free-space wavelengths; free-space wave number k2 = 2 pi.
//
// Integrands (saoa) along a contour, with g_i = sqrt(lambda^2 - k_i^2),
// B0 = 2 J0(lambda rho) (or H0(1)(lambda rho) on the Hankel contour):
//   den1 = 1/(g1 + g2) - cksm/g2
//   den2 = cksm (g2 - g1) / (g2 (k1^2 g2 + k2^2 g1)),  cksm = k2^2/(k1^2 + k2^2)
// each weighted by lambda exp(-g2 zph) dlambda.
#pragma once

#include <array>

#include "shared/format.hpp"
#include "shared/numeric.hpp"

namespace kel {

inline constexpr int sommerfeld_terms = 6;  // integrands per contour point
using IntegrandVector = std::array<complex, sommerfeld_terms>;

// Ground constants, set once from ground_epsc (set_ground_constants).
struct GroundConstants {
  real k2 = 6.2831855f;   // free-space wave number
  real k2_sq = 0;         // k2^2
  complex k1_sq{};        // k2^2 conj(ground_epsc)
  complex k1{};           // principal root of k1_sq
  real k1_re = 0;         // Re(k1)
  real k1_mag100 = 0;     // 100 |k1|
  real k1_magsq100 = 0;   // 100 |k1|^2
  complex cksm{};         // k2^2 / (k1^2 + k2^2)
  complex ct1{}, ct2{}, ct3{};  // coefficients of the large-lambda series of g2 - g1
};

// Everything the integration routines share for one run: ground constants,
// the field point, and the contour piece being integrated.
struct SommerfeldState {
  explicit SommerfeldState(Report& out) : messages(&out) {}

  GroundConstants ground;
  real rho = 0;  // horizontal distance of the field point (> 0)
  real zph = 0;  // height of the field point above the source image (>= 0)
  bool use_hankel_form = false;  // saoa integrand: H0 (true) or 2 J0 (false)
  complex contour_a{}, contour_b{};  // straight piece integrated by rom1
  Report* messages;  // not owned: step-limit and non-convergence reports
};

// Ground constants for the complex relative dielectric constant epsc.
void set_ground_constants(GroundConstants& g, complex epsc);

// evlua — the four components at the field point s.rho, s.zph.
void evlua(SommerfeldState& s, complex& erv, complex& ezv, complex& erh, complex& eph);

// lambda — point and tangent of the current piece at parameter t (0..1):
//   xlam = contour_a + (contour_b - contour_a) t,  dxlam = contour_b - contour_a
void lambda(const SommerfeldState& s, real t, complex& xlam, complex& dxlam);

// saoa — the six integrands at parameter t of the current piece (dxlam
// included, so integrating over t gives the integral over lambda).
void saoa(const SommerfeldState& s, real t, IntegrandVector& ans);

// rom1 — variable-step Romberg integration of the first n integrands over
// t = 0..1 of the current piece, starting from nx subintervals (1 or 2).
// Relative accuracy 1.0E-4 per step; at the finest division (131072) the
// step is accepted with the step-limit report, once per call.
void rom1(SommerfeldState& s, int n, IntegrandVector& sum, int nx);

// gshank — sum = seed + integral from lambda = start to infinity in steps
// dela, the partial sums accelerated by Shanks' transformation (up to 20
// orders, relative accuracy 1.0E-4). ibk = 1: when the path reaches
// Re(lambda) >= Re(bk) it goes to bk and continues in steps delb.
// Without convergence prints the report and returns the last estimate.
void gshank(SommerfeldState& s, complex start, complex dela, IntegrandVector& sum, int nans,
            const IntegrandVector& seed, int ibk, complex bk, complex delb);

}  // namespace kel
