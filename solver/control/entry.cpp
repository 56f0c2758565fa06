#include "solver/control/entry.hpp"

namespace kel {

int kelsolve_main(int, char**) { return 0; }

}  // namespace kel
