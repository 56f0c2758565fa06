// Run state of the program-card section: what the cards after GE have
// requested, and the restart level of the run sequence.
#pragma once

#include "shared/numeric.hpp"

namespace kel {

struct RunState {
  // Plot-file requests: kind 1 currents, 2 near fields, 3 patterns. The GE
  // card of the geometry section may set plot_kind = plot_opt2 = 1.
  int plot_kind = 0, plot_opt2 = 0, plot_opt3 = 0, plot_opt4 = 0;
};

}  // namespace kel
