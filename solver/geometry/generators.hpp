// Wire, arc and helix generators. Each appends NS segments with the tag of
// its card after the existing ones, in the building form of the tables
// (end 1 in seg_x/y/z, end 2 in seg_length/seg_dir_x/seg_dir_y), lengths in
// metres, and resets the symmetry record: a generated wire ends symmetry.
// A count NS below 1 adds nothing (the reset still happens).
#pragma once

#include "shared/format.hpp"
#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"

namespace kel {

// Straight wire from (x1, y1, z1) to (x2, y2, z2). rdel = ratio of each
// segment length to the previous one (1: equal segments); rrad = ratio of
// each segment radius to the previous one, the first radius being rad.
void wire(StructureTables& geo, Report& report, real x1, real y1, real z1, real x2, real y2,
          real z2, real rad, real rdel, real rrad, int NS, int tag);

// True when wire() can grade NS segments with ratio rdel: equal segments,
// or 1 - rdel^NS different from 0.
bool wire_grading_defined(real rdel, int NS);

// Circular arc in the y = 0 plane about the origin, angles in degrees from
// the x axis towards the z axis. Stops when the arc spans 360 degrees or more.
void arc(StructureTables& geo, Report& report, int tag, int NS, real arc_radius, real angle1,
         real angle2, real rad);

// Helix or spiral about the z axis from z = 0 to |HL|: S spacing between
// turns, A1/B1 the x and y radii at z = 0, A2/B2 at z = |HL|; HL < 0 winds
// the other way. Prints the pitch or cone-angle line. S must not be 0.
void helix(StructureTables& geo, Report& report, real S, real HL, real A1, real B1, real A2,
           real B2, real rad, int NS, int tag);

// Two-argument arc tangent of a over b in (-pi, pi]; 0 when both are 0.
real atgn2(real a, real b);

}  // namespace kel
