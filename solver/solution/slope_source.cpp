#include "shared/stop.hpp"
#include "solver/solution/excitation.hpp"

namespace kel {

// Needs the basis functions and the thin-wire kernel; completed with them.
void qdsrc(int, complex, std::span<complex>, const ExcitationContext&) {
  stop_run("slope-discontinuity sources are not available in this build");
}

}  // namespace kel
