// Structure transformations on the new part of the structure (segments
// first_new_seg .. n_seg, patches first_new_patch .. n_patch): rotation and
// translation with optional copies, and completion of a symmetric structure
// from one cell by reflection or by rotation about z.
#pragma once

#include "shared/format.hpp"
#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"

namespace kel {

// Rotates about x, then y, then z (radians) and translates by (dx, dy, dz)
// metres the segments from the first segment of tag first_tag (0: from the
// first new segment) and all new patches. copies = 0 moves in place;
// copies = n > 0 appends n copies, each transformed from the previous one,
// with tags raised by tag_increment per copy (tag 0 stays 0).
void move(StructureTables& geo, Report& report, real rot_x, real rot_y, real rot_z, real dx,
          real dy, real dz, int first_tag, int copies, int tag_increment);

// fx < 0: rotation about z into n sections. Otherwise fx, fy, fz (0 or 1)
// reflect in the planes x = 0, y = 0, z = 0 (processed z, y, x, each
// doubling what exists); n = 0 requests nothing. Records the symmetry.
void reflc(StructureTables& geo, Report& report, int fx, int fy, int fz, int tag_increment,
           int n);

}  // namespace kel
