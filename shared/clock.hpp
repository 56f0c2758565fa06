// Elapsed-time clock used by both programs.
#pragma once

#include "shared/numeric.hpp"

namespace kel {

// second: the current time in seconds from a monotonic clock, at 0.01 s
// resolution or better. The epoch is arbitrary: only differences are used.
void second(real& t);
real second();

}  // namespace kel
