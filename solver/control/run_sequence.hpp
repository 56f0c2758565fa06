// Run sequence: the stages a trigger card runs, from the stage the restart
// level selects.
#pragma once

namespace kel {

struct Session;

// Entry stages, in the order one pass runs them. write_ngf: only write the
// numerical Green's function file of the matrix already factored.
enum class Stage { frequency = 1, matrix, solution, field, pattern, write_ngf };

// Upper-case name of a stage for report lines ("FREQUENCY", ...).
const char* stage_name(Stage stage);

// State of the run sequence that outlives one execution.
struct RunSequenceState {
  // Metre copies of the segment and patch tables have been saved (once per
  // structure, at the first frequency stage). Cleared at program start and
  // by NX.
  bool seg_copy_saved = false;
  bool patch_copy_saved = false;

  // Interim bookkeeping until the stages exist: how often the run sequence
  // was entered and at which stage it was entered last.
  int entry_count = 0;
  Stage last_entry = Stage::frequency;
};

// Runs the run sequence from `entry`. Interim: records the entry, writes a
// report line naming the stage and stops the run.
void run_sequence(Session& s, Stage entry);

// Storage plan of a numerical Green's function structure: sets ICASX and the
// sub-block offsets from NEQ, NEQ2 and IRESRV. Interim: reports that it is
// not available and stops the run.
void fbngf(Session& s);

}  // namespace kel
