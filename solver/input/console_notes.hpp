// Console notes about a deck: the plain-words line that follows a stop and
// the warnings about likely modelling mistakes. They go to standard error
// only, never into the report, and only when a program run has switched
// them on (library users and the tests in process see nothing).
#pragma once

#include <cstdio>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "shared/numeric.hpp"
#include "solver/input/card_reader.hpp"

namespace kel {

struct ConsoleNotes {
  bool enabled = false;
  std::string deck_name;     // as the run was given it
  std::FILE* out = stderr;
  int structure = 0;         // structures begun, for once-per-structure keys
  std::set<std::string> said;  // keys of the warnings already given
};

// The notes of this process.
ConsoleNotes& console_notes();

// Line `line` of the deck with its trailing blanks dropped; "" for 0.
std::string card_as_written(const Deck& deck, int line);

// "<deck>:<line>: <card>: <text>", or "<deck>: <text>" for line 0.
void note_stop(const Deck& deck, int line, std::string_view text);

// "<deck>:<line>: warning: <card>: <text>", once per key; the key defaults
// to the line and the text.
void note_warning(const Deck& deck, int line, std::string_view text, std::string key = {});

// Shortest decimal form of v that reads back as v ("0.03", "1.5E+07").
std::string decimal_text(real v);

// Warning for the real fields of the card just read that have no decimal
// point and a value other than zero: they carry four implied decimals, so
// "300" is 0.03. n_int: the integer fields before the reals.
void note_implied_decimals(const Deck& deck, int n_int, std::span<const real> reals);

}  // namespace kel
