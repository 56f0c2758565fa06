// Console diagnostics of a kelsolve run (standard error, never the report):
// the card a stop comes from and what was wrong with it, warnings about the
// structure and the ground before a run, about the results after it, and
// the per-frequency summary on standard output.
#pragma once

#include <string>

namespace kel {

struct Session;

// Called by run_deck: a structure's geometry section begins after the
// comment cards, and has ended with its GE card.
void diagnose_structure_start(const Session& s);
void diagnose_geometry(const Session& s);

// Called by the run sequence: before the first stage of an execution, and
// after each solved excitation and each frequency.
void diagnose_run(const Session& s);
void diagnose_solution(const Session& s);
void summarise_frequency(const Session& s);

// The per-frequency summary line on standard output (off unless a program
// run switches it on): the input impedance and 50-ohm VSWR of each voltage
// source, the largest gain of the pattern of that frequency and its
// direction, and the efficiency.
void set_frequency_summary(bool on);

// Called by the program entry for a stop with console text `console`: one
// line naming the card at fault and what was wrong. Silent for the stops
// that are not the deck's fault (a failed write, no memory).
void explain_stop(const Session& s, const std::string& console);

}  // namespace kel
