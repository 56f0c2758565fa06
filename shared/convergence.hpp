// Convergence test of the adaptive Romberg integration of the kelgrid
// contour integrals (rom1). The solver's Romberg integration works in the
// fill precision and has its own copy (romberg_test).
#pragma once

#include "shared/numeric.hpp"

namespace kel {

// test — relative differences of two complex values f1 = f1r + j f1i and
// f2 = f2r + j f2i (f2 is the reference):
//   den = max(|f2r|, |f2i|, dmin);  tr = |f1r - f2r| / den,  ti = |f1i - f2i| / den
// dmin is a floor for the reference magnitude. When den < 1.0E-37 both
// differences are 0 (the values are taken as equal).
void test(real f1r, real f2r, real& tr, real f1i, real f2i, real& ti, real dmin);

}  // namespace kel
