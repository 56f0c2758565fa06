// Stand-in for the geometry section until it lands: geometry cards are read
// up to GE and nothing is built. Delete this file when datagn.cpp arrives.
#include "solver/control/session.hpp"
#include "solver/geometry/datagn.hpp"

namespace kel {

void datagn(Session& s) {
  GeometryCard card;
  do readgm(s.deck, s.report, card);
  while (card.mnemonic != "GE");
}

}  // namespace kel
