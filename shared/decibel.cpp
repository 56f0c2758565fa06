/*
 * Converts ratios to decibels.
 */
#include "shared/decibel.hpp"

#include <cmath>

namespace kel {

real db10(real x) {
  // Also keeps zero and negative x away from the logarithm.
  if (x < 1.0e-20f) return -999.99f;
  return 10.0f * std::log10(x);
}

real db20(real x) {
  if (x < 1.0e-20f) return -999.99f;
  return 20.0f * std::log10(x);
}

}  // namespace kel
