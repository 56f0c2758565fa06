// Decibels of a power or an amplitude ratio, shared by the pattern, the
// near-ground field and the coupling tables.
#pragma once

#include "shared/numeric.hpp"

namespace kel {

// 10*log10(x) and 20*log10(x) for x >= 1.0E-20, else -999.99.
real db10(real x);
real db20(real x);

}  // namespace kel
