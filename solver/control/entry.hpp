// Program entry of kelsolve: file selection, the comment block that heads
// every structure, the card echo line and the end of run.
#pragma once

#include "solver/control/session.hpp"

namespace kel {

// The whole program: returns the exit status (0 after EN, 1 after a stop).
int kelsolve_main(int argc, char** argv);

}  // namespace kel
