/*
 * Gives elapsed seconds from a steady clock, counted from the first call.
 */
#include "shared/clock.hpp"

#include <chrono>

namespace kel {

real second() {
  using clock = std::chrono::steady_clock;
  static const clock::time_point epoch = clock::now();
  const auto ticks = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - epoch).count();
  // Ticks are whole microseconds: 1500000 gives 1.5.
  return static_cast<real>(static_cast<double>(ticks) * 1e-6);
}

void second(real& t) { t = second(); }

}  // namespace kel
