/*
 * Measures both component differences against one shared denominator.
 */
#include "shared/convergence.hpp"

#include <algorithm>
#include <cmath>

namespace kel {

void test(real f1r, real f2r, real& tr, real f1i, real f2i, real& ti, real dmin) {
  const real den = std::max(std::max(std::abs(f2r), std::abs(f2i)), dmin);
  // Avoids dividing by zero when the reference and dmin are both zero; f1 is then ignored.
  if (den < 1.0e-37f) {
    tr = 0.0f;
    ti = 0.0f;
    return;
  }
  tr = std::abs((f1r - f2r) / den);
  ti = std::abs((f1i - f2i) / den);
}

}  // namespace kel
