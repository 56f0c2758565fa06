// Stand-ins for the geometry and program-card sections until they land:
// geometry cards are read up to GE, program cards are echoed up to NX or EN.
#include "shared/stop.hpp"
#include "solver/control/entry.hpp"
#include "solver/control/program_cards.hpp"
#include "solver/geometry/datagn.hpp"

namespace kel {

void datagn(Session& s) {
  GeometryCard card;
  do readgm(s.deck, s.report, card);
  while (card.mnemonic != "GE");
}

SectionEnd program_cards(Session& s) {
  ProgramCard card;
  for (;;) {
    readmn(s.deck, s.report, card);
    ++s.program_card_count;
    card_echo(s, card);
    if (card.mnemonic == "NX") return SectionEnd::next_structure;
    if (card.mnemonic == "EN") {
      end_run(s);
      return SectionEnd::end_of_run;
    }
  }
}

}  // namespace kel
