// Surface patches: one patch or a grid of patches from the patch cards, and
// the division of a patch into four around its centre.
#pragma once

#include <array>
#include <cstdio>

#include "shared/format.hpp"
#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"

namespace kel {

using Point3 = std::array<real, 3>;

// Shape codes as patch() receives them (card shape + 1).
inline constexpr int patch_arbitrary = 1;      // p1 centre, p2 (elevation, azimuth [rad], area)
inline constexpr int patch_parallelogram = 2;  // corners p1, p2, p3
inline constexpr int patch_triangle = 3;       // corners p1, p2, p3
inline constexpr int patch_quadrilateral = 4;  // corners p1 .. p4, coplanar

// nx = 0: one patch of shape code ny. nx > 0: an nx x ny grid of
// parallelograms over the parallelogram p1, p2, p3 (nx along p1 -> p2, ny
// along p2 -> p3), numbered row by row. t1 is along the first side, t2 =
// n x t1, sign +1. Resets the symmetry record. Stops when the first three
// corners span no surface or a quadrilateral's corners are not coplanar.
void patch(StructureTables& geo, Report& report, int nx, int ny, const Point3& p1,
           const Point3& p2, const Point3& p3, const Point3& p4);

// Divides patch p into four quarters around its centre. mode <= 0: in
// place, the quarters become p .. p+3 and later patches move up by three;
// mode > 0: the quarters are appended after the last patch and patch p is
// kept, moved out of the way to z = 10000.
void subph(StructureTables& geo, Report& report, int p, int mode);

// Console warnings about a patch surface the patch equations cannot hold
// on (the report is not changed): a wire end that lies on a patch away from
// its centre (it stays unjoined), patches that do not enclose a volume (the
// sum of area times outward normal is not small; over a ground only a
// downward part counts, the ground closing a surface standing on it), and outward
// normals that point into the volume. The segments are in building form
// (end 1, end 2). Returns the number of warnings written to `out`.
int check_patch_surface(const StructureTables& geo, int ground_flag, std::FILE* out = stderr);

}  // namespace kel
