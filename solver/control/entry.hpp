// Program entry of kelsolve: file selection, the comment block that heads
// every structure, the card echo line and the end of run.
#pragma once

#include <cstdio>
#include <string>

#include "solver/control/session.hpp"

namespace kel {

// The input deck (unit 5) and the report (unit 6), both open, and their names.
struct DeckFiles {
  std::FILE* input = nullptr;
  std::FILE* report = nullptr;
  std::string input_name, report_name;
};

// Chooses the two file names (arguments, FOR005/FOR006, or console prompts)
// and opens both files; the deck must not be a directory and the report
// must not exist yet. Stops the run with the usage or GETFILE message
// otherwise, before the report is created when the deck fails.
DeckFiles getfile(int argc, char** argv);

// Comment block heading a structure: CM cards up to and including CE, with
// the banner before the first. Stops the run on any other label.
void comment_block(Session& s);

// Tables that restart with every structure, before its geometry is read.
void start_structure(Session& s);

// Card echo line of a program card: number, mnemonic and the ten fields.
void card_echo(Session& s, const ProgramCard& card);

// End of run (EN): writes the run time since program start.
void end_run(Session& s);

// Structures of the deck, one after another, until EN.
void run_deck(Session& s);

// The whole program: returns the exit status: 0 after EN, 1 after a stop (a
// failed write of the report or the plot file included), 2 after an
// internal error, 3 after EN when some solution held a non-finite current
// or impedance, 128 + n when signal n (SIGTERM, SIGINT) stopped the run (the
// report then ends with " RUN INTERRUPTED BY SIGNAL n").
int kelsolve_main(int argc, char** argv);

}  // namespace kel
