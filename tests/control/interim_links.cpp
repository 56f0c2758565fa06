// Interim definitions so that the control tests link before the program
// entry is merged. Removed at that merge.
#include "solver/control/entry.hpp"

namespace kel {

void card_echo(Session&, const ProgramCard&) {}
void end_run(Session&) {}

}  // namespace kel
