// Romberg integration with a variable interval, of two real integrands at
// once: each step is tried with a three-point rule, then a five-point rule,
// and halved until they agree; after four successes in a row the step is
// doubled again. Shared by the thin-wire kernel (intx) and the magnetic
// field of a segment (hfk). Works in the fill precision.
#pragma once

#include <algorithm>
#include <cmath>

#include "shared/convergence.hpp"
#include "solver/matrix/fill_precision.hpp"
#include "solver/matrix/step_notes.hpp"

namespace kel {

struct RealPair {
  fill_real a = 0, b = 0;
};

inline constexpr int romberg_finest_division = 65536;
inline constexpr fill_real romberg_limit = 1.0E-4;
inline constexpr int romberg_widen_after = 4;

// Integral of f over [t, te] (te may lie below t); f(t) returns a RealPair.
// A step still unconverged at the finest division is taken as it stands and
// noted on `notes` (none: no note).
template <class F>
RealPair romberg_pair(F&& f, fill_real t, fill_real te, StepNotes* notes) {
  const fill_real s = te - t;
  const fill_real eps = s / (10.0 * fill_real(romberg_finest_division));
  const fill_real last_start = te - eps;
  fill_real sum_a = 0, sum_b = 0;
  int n = 1;
  int successes = 0;
  RealPair f1 = f(t);
  for (;;) {
    fill_real dt = s / fill_real(n);
    if (t + dt > te) {
      dt = te - t;
      if (std::abs(dt) <= eps) break;
    }
    fill_real h = 0.5 * dt;
    RealPair f3 = f(t + h);
    RealPair f5 = f(t + dt);
    for (;;) {
      // three-point step
      const fill_real a0a = (f1.a + f5.a) * h, a0b = (f1.b + f5.b) * h;
      const fill_real a1a = (a0a + dt * f3.a) * 0.5, a1b = (a0b + dt * f3.b) * 0.5;
      const fill_real b1a = (4.0 * a1a - a0a) / 3.0, b1b = (4.0 * a1b - a0b) / 3.0;
      fill_real tr, ti;
      test(a1a, b1a, tr, a1b, b1b, ti, fill_real(0));
      if (tr <= romberg_limit && ti <= romberg_limit) {
        sum_a = sum_a + b1a;
        sum_b = sum_b + b1b;
        successes = successes + 2;
        break;
      }
      // five-point step
      const RealPair f2 = f(t + dt * 0.25);
      const RealPair f4 = f(t + dt * 0.75);
      const fill_real a2a = (a1a + h * (f2.a + f4.a)) * 0.5, a2b = (a1b + h * (f2.b + f4.b)) * 0.5;
      const fill_real b2a = (4.0 * a2a - a1a) / 3.0, b2b = (4.0 * a2b - a1b) / 3.0;
      const fill_real c2a = (16.0 * b2a - b1a) / 15.0, c2b = (16.0 * b2b - b1b) / 15.0;
      test(b2a, c2a, tr, b2b, c2b, ti, fill_real(0));
      if (tr <= romberg_limit && ti <= romberg_limit) {
        sum_a = sum_a + c2a;
        sum_b = sum_b + c2b;
        successes = successes + 1;
        break;
      }
      // not converged: halve the step, reusing the midpoint values
      successes = 0;
      if (n < romberg_finest_division) {
        n = 2 * n;
        dt = s / fill_real(n);
        h = 0.5 * dt;
        f5 = f3;
        f3 = f2;
        continue;
      }
      if (notes != nullptr) notes->note(t);
      sum_a = sum_a + c2a;
      sum_b = sum_b + c2b;
      successes = successes + 1;
      break;
    }
    t = t + dt;
    if (t >= last_start) break;
    f1 = f5;
    if (successes >= romberg_widen_after && n > 1) {
      n = n / 2;
      successes = 1;
    }
  }
  return {sum_a, sum_b};
}

}  // namespace kel
