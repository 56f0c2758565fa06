// Geometry section of a structure: reads the geometry cards up to and
// including GE from the deck, builds the structure tables geo, joins the
// segment ends and prints on the report the echo of the geometry cards, then
// the segment and patch tables.
// After return the segments hold centre, length and direction cosines.
#pragma once

#include <functional>

#include "shared/format.hpp"
#include "shared/plot_file.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/input/card_reader.hpp"

namespace kel {

// Reader of a numerical Green's function file for a GF card (print_flag:
// the card's first integer); it puts the file's structure into the tables
// as the start of this one. The program always gives one; a GF card read
// without it is an internal error.
using NgfReader = std::function<void(int print_flag)>;

// A GE card with a nonzero second integer sets the plot request to the
// segment table (plot_kind 1, plot_opt2 1); the segment table is then also
// written to the plot file while plot_kind is 1.
void datagn(Deck& deck, Report& report, PlotFile& plot, PlotRequest& plot_request,
            StructureTables& geo, const NgfReader& read_ngf = {});

}  // namespace kel
