// rom1 and gshank: the adaptive integrations along the contour pieces.
#include <algorithm>
#include <cmath>

#include "grid/sommerfeld.hpp"
#include "shared/convergence.hpp"

namespace kel {

namespace {

constexpr std::string_view rom1_limit_layout = "(' ROM1 -- STEP SIZE LIMITED AT LAMBDA =', 1P, 2E12.5)";
constexpr std::string_view gshank_fail_layout = "(' **** NO CONVERGENCE IN SUBROUTINE GSHANK ****')";
constexpr std::string_view number_line_layout = "(1X, 1P, 10E12.5)";

real abs1(complex v) { return std::abs(v.real()) + std::abs(v.imag()); }

}  // namespace

void rom1(SommerfeldState& s, int n, IntegrandVector& sum, int nx) {
  constexpr int nm = 131072;  // finest division of the piece
  constexpr int nts = 4;      // successes before the step is doubled again
  constexpr real rx = 1.0e-4f;
  const real ep = 1.0f / (1.0e4f * static_cast<real>(nm));
  const real tend = 1.0f - ep;

  IntegrandVector g1, g2{}, g3, g4{}, g5, t01, t10, t20{};
  bool lstep = false;
  real t = 0.0f;
  sum.fill(complex{});
  int ns = nx;
  int nt = 0;
  saoa(s, t, g1);

  for (;;) {
    real dt = 1.0f / static_cast<real>(ns);
    if (t + dt > 1.0f) {
      dt = 1.0f - t;
      if (dt <= ep) return;
    }
    real h = dt / 2.0f;
    saoa(s, t + h, g3);
    saoa(s, t + dt, g5);

    for (;;) {
      // Three-point step: trapezoid and its Richardson extrapolation
      bool fail = false;
      for (int i = 0; i < n; ++i) {
        const complex t00 = (g1[i] + g5[i]) * h;
        t01[i] = (t00 + dt * g3[i]) * 0.5f;
        t10[i] = (4.0f * t01[i] - t00) / 3.0f;
        real tr, ti;
        test(t01[i].real(), t10[i].real(), tr, t01[i].imag(), t10[i].imag(), ti, 0.0f);
        if (tr > rx || ti > rx) fail = true;
      }
      if (!fail) {
        for (int i = 0; i < n; ++i) sum[i] += t10[i];
        nt += 2;
        break;
      }

      // Five-point step
      saoa(s, t + 0.25f * dt, g2);
      saoa(s, t + 0.75f * dt, g4);
      fail = false;
      for (int i = 0; i < n; ++i) {
        const complex t02 = (t01[i] + h * (g2[i] + g4[i])) * 0.5f;
        const complex t11 = (4.0f * t02 - t01[i]) / 3.0f;
        t20[i] = (16.0f * t11 - t10[i]) / 15.0f;
        real tr, ti;
        test(t11.real(), t20[i].real(), tr, t11.imag(), t20[i].imag(), ti, 0.0f);
        if (tr > rx || ti > rx) fail = true;
      }
      if (!fail) {
        for (int i = 0; i < n; ++i) sum[i] += t20[i];
        nt += 1;
        break;
      }

      // Halve the step, reusing the quarter and half points
      nt = 0;
      if (ns < nm) {
        ns *= 2;
        dt = 1.0f / static_cast<real>(ns);
        h = dt / 2.0f;
        g5 = g3;
        g3 = g2;
        continue;
      }
      if (!lstep) {
        lstep = true;
        complex xl, dxl;
        lambda(s, t, xl, dxl);
        Report& out = *s.messages;
        out.write(rom1_limit_layout, {xl.real(), xl.imag()});
        out.write(number_line_layout, {t, dt, s.contour_a.real(), s.contour_a.imag(),
                                       s.contour_b.real(), s.contour_b.imag()});
        for (int i = 0; i < n; ++i) {
          out.write(number_line_layout,
                    {g1[i].real(), g1[i].imag(), g2[i].real(), g2[i].imag(), g3[i].real(),
                     g3[i].imag(), g4[i].real(), g4[i].imag(), g5[i].real(), g5[i].imag()});
        }
      }
      for (int i = 0; i < n; ++i) sum[i] += t20[i];
      nt += 1;
      break;
    }

    t = t + dt;
    if (t > tend) return;
    g1 = g5;
    if (nt < nts || ns <= nx) continue;
    ns = ns / 2;
    nt = 1;
  }
}

void gshank(SommerfeldState& s, complex start, complex dela, IntegrandVector& sum, int nans,
            const IntegrandVector& seed, int ibk, complex bk, complex delb) {
  constexpr int maxh = 20;  // orders of the transformation
  constexpr real crit = 1.0e-4f;

  // Shanks tables: entry (i, j), component i, order j (1..20)
  complex q1[sommerfeld_terms][maxh + 1];
  complex q2[sommerfeld_terms][maxh + 1];
  IntegrandVector ans1{}, ans2 = seed;

  const real rbk = bk.real();
  complex del = dela;
  bool pass = (ibk == 0);
  complex b = start;
  int inx = 0;

  // One step of the path: to = from + the integral over the next piece.
  // False, with nothing integrated, when the piece would reach the break point.
  auto step = [&](const IntegrandVector& from, IntegrandVector& to) {
    s.contour_a = b;
    b = b + del;
    if (!pass && b.real() >= rbk) return false;
    s.contour_b = b;
    rom1(s, nans, sum, 2);
    for (int i = 0; i < nans; ++i) to[i] = from[i] + sum[i];
    return true;
  };

  for (;;) {  // once more after the break point, with fresh tables
    int half = 0;  // 1, 2: break point reached in the first or second half-step
    for (int order = 1; order <= maxh; ++order) {
      inx = order;
      if (!step(ans2, ans1)) {
        half = 1;
        break;
      }
      if (!step(ans1, ans2)) {
        half = 2;
        break;
      }

      // Shanks' transformation of the partial sums, order by order
      for (int i = 0; i < nans; ++i) {
        complex as1 = ans1[i];
        complex as2 = ans2[i];
        for (int j = 2; j <= order; ++j) {
          const int jm = j - 1;
          const complex aa = q2[i][jm];
          complex a1 = q1[i][jm] + as1 - 2.0f * aa;
          complex a2;
          if (a1.real() != 0.0f || a1.imag() != 0.0f) {
            a2 = aa - q1[i][jm];
            a1 = q1[i][jm] - a2 * a2 / a1;
          } else {
            a1 = q1[i][jm];
          }
          a2 = aa + as2 - 2.0f * as1;
          if (a2.real() != 0.0f || a2.imag() != 0.0f) {
            a2 = aa - (as1 - aa) * (as1 - aa) / a2;
          } else {
            a2 = aa;
          }
          q1[i][jm] = as1;
          q2[i][jm] = as2;
          as1 = a1;
          as2 = a2;
        }
        q1[i][order] = as1;
        q2[i][order] = as2;
      }

      // Converged when the last (up to four) orders agree for every component
      real den = 0.0f;
      for (int i = 0; i < nans; ++i) den = std::max(den, abs1(q2[i][order]));
      const real denm = 1.0e-3f * den * crit;
      bool fail = false;
      for (int j = std::max(order - 3, 1); j <= order && !fail; ++j) {
        for (int i = 0; i < nans; ++i) {
          const real d = std::max(abs1(q2[i][j]) * crit, denm);
          if (abs1(q1[i][j] - q2[i][j]) > d) {
            fail = true;
            break;
          }
        }
      }
      if (!fail) {
        for (int i = 0; i < nans; ++i) sum[i] = 0.5f * (q1[i][inx] + q2[i][inx]);
        return;
      }
    }

    if (half == 0) break;  // all orders used without convergence

    // Break point: integrate straight to bk, then go on in steps delb
    pass = true;
    b = bk;
    del = delb;
    s.contour_b = bk;
    rom1(s, nans, sum, 2);
    const IntegrandVector& reached = (half == 1) ? ans2 : ans1;  // the sum up to the break
    for (int i = 0; i < nans; ++i) ans2[i] = reached[i] + sum[i];
  }

  Report& out = *s.messages;
  out.write(gshank_fail_layout);
  for (int i = 0; i < nans; ++i) {
    out.write(number_line_layout, {q1[i][inx].real(), q1[i][inx].imag(), q2[i][inx].real(),
                                   q2[i][inx].imag()});
  }
  for (int i = 0; i < nans; ++i) sum[i] = 0.5f * (q1[i][inx] + q2[i][inx]);
}

}  // namespace kel
