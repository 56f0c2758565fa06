// Program entry of kelsolve: file selection, the comment block that heads
// every structure, the card echo line and the end of run.
#pragma once

#include "solver/control/session.hpp"

namespace kel {

// Card echo line of a program card: number, mnemonic and the ten fields.
void card_echo(Session& s, const ProgramCard& card);

// End of run (EN): writes the run time since program start.
void end_run(Session& s);

// The whole program: returns the exit status (0 after EN, 1 after a stop).
int kelsolve_main(int argc, char** argv);

}  // namespace kel
