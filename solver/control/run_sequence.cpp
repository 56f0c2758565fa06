#include "solver/control/run_sequence.hpp"

#include "shared/stop.hpp"
#include "solver/control/session.hpp"

namespace kel {

const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::frequency: return "FREQUENCY";
    case Stage::matrix: return "MATRIX";
    case Stage::solution: return "SOLUTION";
    case Stage::field: return "FIELD";
    case Stage::pattern: return "PATTERN";
    case Stage::write_ngf: return "N.G.F. WRITE";
  }
  return "UNKNOWN";
}

// Interim until the stages exist: a trigger must not pass silently.
void run_sequence(Session& s, Stage entry) {
  ++s.seq.entry_count;
  s.seq.last_entry = entry;
  s.report.write("(' RUN SEQUENCE NOT YET IMPLEMENTED - ', A, ' STAGE REQUESTED')",
                 {stage_name(entry)});
  stop_run(" RUN SEQUENCE NOT YET IMPLEMENTED");
}

// Interim until the numerical Green's function solution exists.
void fbngf(Session& s) {
  s.report.write("(' N.G.F. STORAGE PLAN NOT YET IMPLEMENTED')");
  stop_run(" N.G.F. STORAGE PLAN NOT YET IMPLEMENTED");
}

}  // namespace kel
