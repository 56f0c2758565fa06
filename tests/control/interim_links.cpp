// Interim definitions so that the control tests link before the card
// reader, the program entry and the geometry routines are merged. Removed
// at that merge.
#include "shared/stop.hpp"
#include "solver/control/entry.hpp"

namespace kel {

void readmn(Deck&, Report&, ProgramCard&) { stop_run(" interim readmn"); }
void card_echo(Session&, const ProgramCard&) {}
void end_run(Session&) {}

int isegno(const StructureTables& geo, Report&, int tag, int m) {
  if (m <= 0) stop_run(" interim isegno: position");
  if (tag == 0) return m;
  int count = 0;
  for (int i = 1; i <= geo.n_seg; ++i)
    if (geo.ITAG[i] == tag && ++count == m) return i;
  stop_run(" interim isegno: tag");
}

}  // namespace kel
