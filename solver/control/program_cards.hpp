// Program-card interpreter: the cards after GE of a structure. Each card is
// echoed, then stored in the run state, or starts the run sequence at the
// stage the restart level selects, or both.
#pragma once

#include "solver/input/card_reader.hpp"
#include "solver/control/run_sequence.hpp"
#include "solver/control/session.hpp"

namespace kel {

enum class SectionEnd { next_structure, end_of_run };

// The program-card section of one structure: start_section, then the card
// loop until NX (next_structure) or EN (end_of_run, after the run-time line).
// Every input error stops the run (RunStop).
SectionEnd program_cards(Session& s);

// The card loop of a started section: read, count, echo and act on each
// card, running the run sequence for triggers, until NX or EN.
SectionEnd card_loop(Session& s);

// Start of the section: numbers of equations, six empty report lines, plot
// requests cleared, run state set to its start values (frequency and ground
// kept when a numerical Green's function file is in use).
void start_section(Session& s);

// Kinds of trigger card, by column of the trigger table.
enum class Trigger {
  pattern,     // XQ, RP
  near_field,  // NE, NH with a single frequency
  write_ngf,   // WG
};

// First stage a trigger runs at a restart level (1 ... 5).
Stage entry_stage(Trigger trigger, int restart_level);

// What the card loop does after one card.
struct CardOutcome {
  enum class Next { card, run, next_structure, end_of_run };
  Next next = Next::card;
  Stage stage = Stage::frequency;  // entry stage when next == run
};

// Acts on one program card (already read and echoed): changes the run state
// and says what comes next. Stops the run on an input error. Does not run
// the run sequence and does not end the run; program_cards does.
CardOutcome program_card(Session& s, const ProgramCard& card);

}  // namespace kel
