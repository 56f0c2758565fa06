// Geometry section of a structure: reads the geometry cards up to and
// including GE, builds the structure tables (*s.geo), joins the segment ends
// and prints the echo of the geometry cards, then the segment and patch
// tables.
// After return the segments hold centre, length and direction cosines.
#pragma once

#include "solver/control/session.hpp"

namespace kel {

void datagn(Session& s);

}  // namespace kel
