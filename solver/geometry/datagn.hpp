// Geometry section of a structure: reads the geometry cards up to and
// including GE, builds the structure tables (*s.geo), joins the segment ends
// and prints the echo of the geometry cards, then the segment and patch
// tables.
// After return the segments hold centre, length and direction cosines.
#pragma once

#include "solver/control/session.hpp"

namespace kel {

// Reader of a numerical Green's function file for a GF card (print_flag:
// the card's first integer); it puts the file's structure into the tables
// as the start of this one. The program always gives one; a GF card read
// without it is an internal error.
using NgfReader = void (*)(Session& s, int print_flag);

void datagn(Session& s, NgfReader read_ngf = nullptr);

}  // namespace kel
