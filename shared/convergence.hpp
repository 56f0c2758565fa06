// Convergence test of the adaptive Romberg integrations: the kelgrid contour
// integrals (rom1, in single precision) and the solver's kernel integrals
// (in the fill precision).
#pragma once

#include <algorithm>
#include <cmath>

#include "shared/numeric.hpp"

namespace kel {

// test — relative differences of two complex values f1 = f1r + j f1i and
// f2 = f2r + j f2i (f2 is the reference):
//   den = max(|f2r|, |f2i|, dmin);  tr = |f1r - f2r| / den,  ti = |f1i - f2i| / den
// dmin is a floor for the reference magnitude. When den < 1.0E-37 both
// differences are 0 (the values are taken as equal).
template <class T>
void test(T f1r, T f2r, T& tr, T f1i, T f2i, T& ti, T dmin) {
  const T den = std::max(std::max(std::abs(f2r), std::abs(f2i)), dmin);
  if (den < static_cast<T>(1.0e-37)) {
    tr = 0;
    ti = 0;
    return;
  }
  tr = std::abs((f1r - f2r) / den);
  ti = std::abs((f1i - f2i) / den);
}

}  // namespace kel
