// Stand-in for the program-card section until it lands: cards are echoed up
// to NX or EN. Delete this file when program_cards.cpp arrives.
#include "solver/control/entry.hpp"
#include "solver/control/program_cards.hpp"

namespace kel {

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
