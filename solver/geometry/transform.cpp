/*
 * Moves, copies, mirrors and rotates the structure while its segments are still in building form,
 * so that both ends transform as plain points. Elements from a Green's function file stay fixed:
 * the work starts at first_new_seg and first_new_patch, and copies go after the last element. Each
 * operation reserves slots before it writes copies and raises the counts afterwards or from the
 * reserved number. The symmetry record is kept in step: reflc() makes the structure it finds the
 * first cell, while move() drops the symmetry unless the whole structure moves in place.
 */
#include "solver/geometry/transform.hpp"

#include <cmath>
#include <cstdint>

#include "shared/stop.hpp"
#include "solver/geometry/capacity.hpp"
#include "solver/geometry/connect.hpp"

namespace kel {

namespace {

struct Rotation {
  real xx, xy, xz, yx, yy, yz, zx, zy, zz;
  // The arguments are overwritten, so the three sums are finished before the first one is stored.
  void apply(real& x, real& y, real& z) const {
    const real u = xx * x + xy * y + xz * z;
    const real v = yx * x + yy * y + yz * z;
    const real w = zx * x + zy * y + zz * z;
    x = u;
    y = v;
    z = w;
  }
};

// Tag arithmetic wraps around in 32 bits like the integer tables it fills,
// so no card value can overflow it.
int wrap_add(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Tag 0 means no tag and stays 0 in copies; tag 5 with increment 100 becomes 105.
int retag(int tag, int increment) { return tag != 0 ? wrap_add(tag, increment) : 0; }

// The coordinate of one axis (0 x, 1 y, 2 z) of end 1, end 2 of segment i.
real& end1(StructureTables& g, int i, int axis) {
  return axis == 0 ? g.seg_x[i] : axis == 1 ? g.seg_y[i] : g.seg_z[i];
}
// In building form end 2 lies in seg_length, seg_dir_x and seg_dir_y, so axis 2 is seg_dir_y and
// not seg_dir_z.
real& end2(StructureTables& g, int i, int axis) {
  return axis == 0 ? g.seg_length[i] : axis == 1 ? g.seg_dir_x[i] : g.seg_dir_y[i];
}

// Reflection of the new part in the plane where coordinate `axis` is 0.
// Returns the tag increment doubled for the next plane.
int reflect_plane(StructureTables& g, Report& report, int axis, int t) {
  reserve_slots(g, report, g.n_seg - g.n_seg_ngf, g.n_patch - g.n_patch_ngf);
  if (g.n_seg >= g.first_new_seg) {
    for (int i = g.first_new_seg; i <= g.n_seg; ++i) {
      // Copies follow the last segment in the same order. With 4 file segments and n_seg = 10,
      // segments 5 to 10 are copied to 11 to 16, and n_seg becomes 20 - 4 = 16.
      const int c = i + g.n_seg - g.n_seg_ngf;
      const real e1 = end1(g, i, axis), e2 = end2(g, i, axis);
      // The sum catches a segment lying in the plane, the product one that crosses it: ends at
      // -0.5 and 0.5 give -0.25 and stop. An end that just touches the plane gives 0 and is
      // allowed, so a wire can join its image there.
      if (std::fabs(e1) + std::fabs(e2) <= 1.0e-5f || e1 * e2 < -1.0e-6f) {
        report.write("(' GEOMETRY DATA ERROR--SEGMENT', I5, ' LIES IN PLANE OF', ' SYMMETRY')",
                     {i});
        stop_run();
      }
      set_segment(g, c, g.seg_x[i], g.seg_y[i], g.seg_z[i], g.seg_length[i], g.seg_dir_x[i],
                  g.seg_dir_y[i], g.seg_radius[i], retag(g.ITAG[i], t));
      end1(g, c, axis) = -e1;
      end2(g, c, axis) = -e2;
    }
    g.n_seg = 2 * g.n_seg - g.n_seg_ngf;
    // Doubling keeps the tags of successive planes apart: tag 1 with increment 100 gives 101 at
    // the first plane, and 201 and 301 at the second.
    t = wrap_add(t, t);
  }
  if (g.n_patch >= g.first_new_patch) {
    for (int p = g.first_new_patch; p <= g.n_patch; ++p) {
      const int c = p + g.n_patch - g.n_patch_ngf;
      PatchData d = get_patch(g, p);
      real* const centre[3] = {&d.x, &d.y, &d.z};
      real* const t1[3] = {&d.t1x, &d.t1y, &d.t1z};
      real* const t2[3] = {&d.t2x, &d.t2y, &d.t2z};
      if (std::fabs(*centre[axis]) <= 1.0e-10f) {
        report.write("(' GEOMETRY DATA ERROR--PATCH', I4, ' LIES IN PLANE OF', ' SYMMETRY')", {p});
        stop_run();
      }
      *centre[axis] = -*centre[axis];
      *t1[axis] = -*t1[axis];
      *t2[axis] = -*t2[axis];
      // Mirroring both tangents reverses t1 x t2 relative to the mirrored normal; the flipped sign
      // makes up for it, so an outward normal stays outward.
      d.sign = -d.sign;
      put_patch(g, c, d);
    }
    g.n_patch = 2 * g.n_patch - g.n_patch_ngf;
  }
  return t;
}

}  // namespace

void move(StructureTables& geo, Report& report, real rot_x, real rot_y, real rot_z, real dx,
          real dy, real dz, int first_tag, int copies, int tag_increment) {
  // The factor 3 marks a symmetry tilted by a turn about x or y: 1 becomes 3, 2 becomes 6, -1
  // becomes -3. The mark survives only on the early return near the end; otherwise the flag is
  // cleared.
  if (std::fabs(rot_x) + std::fabs(rot_y) > 1.0e-10f) geo.symmetry_flag = 3 * geo.symmetry_flag;

  const real sx = std::sin(rot_x), cx = std::cos(rot_x);
  const real sy = std::sin(rot_y), cy = std::cos(rot_y);
  const real sz = std::sin(rot_z), cz = std::cos(rot_z);
  // The matrix turns about x first, then y, then z; the shift is added after it.
  const Rotation R{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx,
                   sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx,
                   -sy,     cy * sx,                cy * cx};
  // copies = 0 makes one pass that overwrites the originals; a positive count makes that many
  // passes that append.
  const int passes = copies == 0 ? 1 : copies;

  int first_moved = 0;  // first moved segment, 0 when there are no new segments
  if (geo.n_seg >= geo.first_new_seg) {
    int s = isegno(geo, report, first_tag, 1);
    // Keeps segments from a Green's function file out of the move even if the tag search finds one
    // of them.
    if (s < geo.first_new_seg) s = geo.first_new_seg;
    first_moved = s;
    // A tag-0 position beyond the table moves nothing.
    if (s > geo.n_seg) s = geo.n_seg + 1;
    const long long per_pass = geo.n_seg - s + 1;
    const long long n_pass = passes > 0 ? passes : 0;
    reserve_slots(geo, report, copies > 0 ? per_pass * n_pass : 0,
                  copies > 0 ? (geo.n_patch - geo.first_new_patch + 1) * n_pass : 0);
    // In place, k starts just below s, so each segment is written back to its own number.
    int k = copies == 0 ? s - 1 : geo.n_seg;
    for (int pass = 1; pass <= passes; ++pass) {
      // Fixed before the loop, because the pass must not run into the copies it is adding.
      const int last = geo.n_seg;
      for (int i = s; i <= last; ++i) {
        k = k + 1;
        real x1 = geo.seg_x[i], y1 = geo.seg_y[i], z1 = geo.seg_z[i];
        real x2 = geo.seg_length[i], y2 = geo.seg_dir_x[i], z2 = geo.seg_dir_y[i];
        R.apply(x1, y1, z1);
        R.apply(x2, y2, z2);
        set_segment(geo, k, x1 + dx, y1 + dy, z1 + dz, x2 + dx, y2 + dy, z2 + dz,
                    geo.seg_radius[i], retag(geo.ITAG[i], tag_increment));
      }
      // The next pass starts from the copies just made, so shifts, turns and tags add up: dx = 1
      // and increment 10 put the copies of tag 1 at 1, 2, 3 with tags 11, 21, 31.
      s = last + 1;
      geo.n_seg = k;
    }
  }

  // first_tag does not select patches: the new patches move together, whichever segment the move
  // starts from.
  if (geo.n_patch >= geo.first_new_patch) {
    const long long n_pass = passes > 0 ? passes : 0;
    reserve_slots(geo, report, 0,
                  copies > 0 ? (geo.n_patch - geo.first_new_patch + 1) * n_pass : 0);
    int s = geo.first_new_patch;
    int k = copies == 0 ? geo.n_patch_ngf : geo.n_patch;
    for (int pass = 1; pass <= passes; ++pass) {
      const int last = geo.n_patch;
      for (int i = s; i <= last; ++i) {
        k = k + 1;
        PatchData d = get_patch(geo, i);
        R.apply(d.x, d.y, d.z);
        // Tangents are directions, so they are turned but not shifted. A rotation keeps
        // handedness, so the normal sign stays as it is.
        R.apply(d.t1x, d.t1y, d.t1z);
        R.apply(d.t2x, d.t2y, d.t2z);
        d.x += dx;
        d.y += dy;
        d.z += dz;
        put_patch(geo, k, d);
      }
      s = last + 1;
      geo.n_patch = k;
    }
  }

  // An in-place move of the whole structure keeps its symmetry.
  if (copies == 0 && (first_moved == 1 || first_moved == 0)) return;
  geo.n_seg_cell = geo.n_seg;
  geo.n_patch_cell = geo.n_patch;
  geo.symmetry_flag = 0;
}

void reflc(StructureTables& geo, Report& report, int fx, int fy, int fz, int tag_increment,
           int n) {
  // Taken before anything is added, since these counts define the first cell and the rotation
  // loops below measure their offsets from them.
  geo.n_seg_cell = geo.n_seg;
  geo.n_patch_cell = geo.n_patch;
  geo.symmetry_flag = 0;
  int t = tag_increment;

  if (fx < 0) {
    // Rotation about z into n sections: each section is the previous one
    // turned by 2 pi / n.
    reserve_slots(geo, report, static_cast<long long>(geo.n_seg - geo.n_seg_ngf) * (n - 1),
                  static_cast<long long>(geo.n_patch - geo.n_patch_ngf) * (n - 1));
    geo.symmetry_flag = -1;
    const real a = 6.28318548f / static_cast<real>(n);
    const real c = std::cos(a), s = std::sin(a);
    if (geo.n_seg >= geo.first_new_seg) {
      geo.n_seg = geo.n_seg_ngf + (geo.n_seg - geo.n_seg_ngf) * n;
      for (int i = geo.n_seg_cell + 1; i <= geo.n_seg; ++i) {
        // k is the matching segment one section back. With 4 segments, no file segments and n = 3,
        // segment 5 comes from 1 and 9 from 5, so angle and tag increment grow from section to
        // section.
        const int k = i - geo.n_seg_cell + geo.n_seg_ngf;
        const real x1 = geo.seg_x[k], y1 = geo.seg_y[k];
        const real x2 = geo.seg_length[k], y2 = geo.seg_dir_x[k];
        set_segment(geo, i, c * x1 - s * y1, s * x1 + c * y1, geo.seg_z[k], c * x2 - s * y2,
                    s * x2 + c * y2, geo.seg_dir_y[k], geo.seg_radius[k],
                    retag(geo.ITAG[k], tag_increment));
      }
    }
    if (geo.n_patch >= geo.first_new_patch) {
      geo.n_patch = geo.n_patch_ngf + (geo.n_patch - geo.n_patch_ngf) * n;
      for (int i = geo.n_patch_cell + 1; i <= geo.n_patch; ++i) {
        const int k = i - geo.n_patch_cell + geo.n_patch_ngf;
        PatchData d = get_patch(geo, k);
        auto turn = [&](real& x, real& y) {
          const real u = c * x - s * y, v = s * x + c * y;
          x = u;
          y = v;
        };
        turn(d.x, d.y);
        turn(d.t1x, d.t1y);
        turn(d.t2x, d.t2y);
        put_patch(geo, i, d);
      }
    }
    return;
  }
  // With n = 0 nothing is mirrored, and the structure is left as one cell without symmetry.
  if (n == 0) return;

  geo.symmetry_flag = 1;
  if (fz != 0) {
    geo.symmetry_flag = 2;
    t = reflect_plane(geo, report, 2, t);
  }
  // The planes are taken in the order z, y, x, each doubling the new part made so far, so three
  // planes give eight times the original. The increment returned by one call feeds the next.
  if (fy != 0) t = reflect_plane(geo, report, 1, t);
  if (fx != 0) reflect_plane(geo, report, 0, t);
}

}  // namespace kel
