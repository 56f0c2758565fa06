// Notes of integration steps taken unconverged at the finest division. A
// badly posed structure (segments thousands of wavelengths long, a field
// point far beyond the wires) fails at nearly every step; the first notes of
// a stage are listed and the rest only counted, so the report stays bounded.
//
// A stage shared among threads gives each piece of its work a Hold: the
// piece's notes are held with their place in the stage's order and written
// afterwards by replay, so that the report lists the same notes in the same
// order and counts the same rest as when the work runs on one thread.
#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "shared/format.hpp"

namespace kel {

struct StepNotes {
  static constexpr int max_listed = 5;

  struct Held {
    long long at;  // place in the stage's order of the work that noted it
    const char* layout;
    double t;
  };
  // Notes of one piece of a shared stage: the first max_listed in its own
  // order (no others can be among the first of the stage), the rest counted.
  struct Hold {
    long long at = 0;  // set by the stage as its work proceeds
    std::vector<Held> first;
    long long more = 0;
  };

  Report* report = nullptr;  // where notes go (not owned; none = no notes)
  Hold* hold = nullptr;      // set: notes are held here instead (not owned)
  int listed = 0;
  long long left_out = 0;

  // One step at integration variable t.
  void note(double t) { note("(' STEP SIZE LIMITED AT Z=', F10.5)", t); }
  // One step at t, listed with `layout` (one real field).
  void note(const char* layout, double t) {
    if (hold != nullptr) {
      if (hold->first.size() < static_cast<std::size_t>(max_listed))
        hold->first.push_back({hold->at, layout, t});
      else
        ++hold->more;
      return;
    }
    if (report == nullptr) return;
    if (listed < max_listed) {
      report->write(layout, {t});
      ++listed;
    } else {
      ++left_out;
    }
  }
  // The notes of the pieces of a shared stage, given in the order of their
  // work within each place `at`: in the order of the places, then of the
  // pieces.
  void replay(std::span<const Hold> pieces) {
    struct Ref {
      long long at;
      std::size_t piece, k;
    };
    std::vector<Ref> refs;
    long long more = 0;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      for (std::size_t k = 0; k < pieces[p].first.size(); ++k) refs.push_back({pieces[p].first[k].at, p, k});
      more += pieces[p].more;
    }
    std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.at < b.at; });
    for (const Ref& r : refs) {
      const Held& h = pieces[r.piece].first[r.k];
      note(h.layout, h.t);
    }
    // a piece with more held max_listed, so the listing is full by now
    if (report != nullptr) left_out += more;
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
