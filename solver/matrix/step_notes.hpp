// Notes of integration steps taken unconverged at the finest division. A
// badly posed structure (segments thousands of wavelengths long, a field
// point far beyond the wires) fails at nearly every step; the first notes of
// a stage are listed and the rest only counted, so the report stays bounded.
#pragma once

#include "shared/format.hpp"

namespace kel {

struct StepNotes {
  static constexpr int max_listed = 5;

  Report* report = nullptr;  // where notes go (not owned; none = no notes)
  int listed = 0;
  long long left_out = 0;

  // One step at integration variable t.
  void note(double t) { note("(' STEP SIZE LIMITED AT Z=', F10.5)", t); }
  // One step at t, listed with `layout` (one real field).
  void note(const char* layout, double t) {
    if (report == nullptr) return;
    if (listed < max_listed) {
      report->write(layout, {t});
      ++listed;
    } else {
      ++left_out;
    }
  }
  // Starts a stage noting on r.
  void begin(Report* r) {
    report = r;
    listed = 0;
    left_out = 0;
  }
  // Ends the stage: one line with the number of notes not listed, if any.
  void end() {
    if (report != nullptr && left_out > 0)
      report->write("(' STEP SIZE LIMITED AT', I11, ' MORE POINTS, NOT LISTED')", {left_out});
    listed = 0;
    left_out = 0;
  }
};

}  // namespace kel
