// Structure tables: the segments and patches of the current structure.
//
// Owned by the geometry subsystem. Lengths are in metres while the geometry
// section is read; the run sequence rescales them in place to wavelengths.
//
// Tables are indexed by slot from 1 (slot 0 is unused). Segment i occupies
// slot i; patch p occupies slot capacity + 1 - p, so segments fill the slots
// from the bottom and patches from the top. The tables are sized at the start
// of a structure from its limits: capacity is the larger of the two limits,
// segments and patches together may not exceed it, and each kind may not
// exceed its own limit.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "shared/numeric.hpp"

namespace kel {

// Largest counts of segments and of patches a structure may have.
struct TableLimits {
  static constexpr int default_limit = 639;
  int max_segments = default_limit;
  int max_patches = default_limit;

  int slots() const { return std::max(max_segments, max_patches); }
  bool operator==(const TableLimits&) const = default;
};

struct StructureTables {
  template <class T>
  using Slots = std::vector<T>;

  StructureTables() { size_tables(TableLimits{}); }
  explicit StructureTables(TableLimits l) { size_tables(l); }

  TableLimits limits;
  int capacity = 0;  // slots 1 .. capacity, shared by segments and patches

  // Resizes every table to the slots of l, zeroed; keeps the tables as they
  // are when l is the current limits.
  void size_tables(TableLimits l) {
    if (capacity != 0 && l == limits) return;
    limits = l;
    capacity = l.slots();
    const std::size_t n = static_cast<std::size_t>(capacity) + 1;
    for (Slots<real>* t : {&seg_x, &seg_y, &seg_z, &seg_length, &seg_dir_x, &seg_dir_y, &seg_dir_z, &seg_radius,
                           &patch_x, &patch_y, &patch_z, &patch_t1x, &patch_t1y, &patch_t1z, &patch_t2x,
                           &patch_t2y, &patch_t2z, &patch_normal_sign, &patch_area})
      t->assign(n, real(0));
    for (Slots<int>* t : {&conn_end1, &conn_end2, &ITAG, &seg_ngf_conn_index}) t->assign(n, 0);
  }

  static constexpr int seg_slot(int i) { return i; }
  int patch_slot(int p) const { return capacity + 1 - p; }
  // Room of the solution vectors: one unknown per segment and two per patch
  // while solved, three components per patch after the conversion.
  int current_capacity() const { return 3 * capacity; }
  int pivot_capacity() const { return 2 * capacity; }

  // Segments. While the geometry section is read, seg_x/y/z hold end 1 and
  // seg_length, seg_dir_x, seg_dir_y hold x, y, z of end 2; after GE they
  // hold the centre, the length and the direction cosines (end 1 -> end 2).
  Slots<real> seg_x{}, seg_y{}, seg_z{};
  Slots<real> seg_length{};
  Slots<real> seg_dir_x{}, seg_dir_y{}, seg_dir_z{};
  Slots<real> seg_radius{};
  Slots<int> conn_end1{}, conn_end2{};  // connection codes of the two ends
  Slots<int> ITAG{};                    // tag number, 0 = no tag
  Slots<int> seg_ngf_conn_index{};

  // Patches (at patch_slot(p)): centre, unit tangents t1 and t2, the sign
  // of the normal t1 x t2, and the area.
  Slots<real> patch_x{}, patch_y{}, patch_z{};
  Slots<real> patch_t1x{}, patch_t1y{}, patch_t1z{};
  Slots<real> patch_t2x{}, patch_t2y{}, patch_t2z{};
  Slots<real> patch_normal_sign{};
  Slots<real> patch_area{};

  int n_seg = 0, n_patch = 0;
  int n_seg_cell = 0, n_patch_cell = 0;  // first symmetric cell
  int n_seg_ngf = 0, n_patch_ngf = 0;    // elements from a Green's function file
  int first_new_seg = 1, first_new_patch = 1;
  int symmetry_flag = 0;  // 0 none, 1 plane, 2 plane incl. z = 0, -1 rotational about z

  // Old elements (from a Green's function file) that new elements connect
  // to; filled by conect.
  static constexpr int max_ngf_conn_segs = 50;
  static constexpr int max_ngf_conn_patches = 10;
  std::array<int, max_ngf_conn_segs + 1> ngf_conn_segs{};        // from 1
  std::array<int, max_ngf_conn_patches + 1> ngf_conn_patches{};  // from 1
  int n_ngf_conn_segs = 0, n_ngf_conn_patches = 0;

  int NEQ() const { return n_seg + 2 * n_patch; }
  int cell_neq() const { return n_seg_cell + 2 * n_patch_cell; }
};

// Writes segment i in building form: end 1, end 2, radius and tag.
inline void set_segment(StructureTables& g, int i, real x1, real y1, real z1, real x2, real y2,
                        real z2, real radius, int tag) {
  g.seg_x[i] = x1;
  g.seg_y[i] = y1;
  g.seg_z[i] = z1;
  g.seg_length[i] = x2;
  g.seg_dir_x[i] = y2;
  g.seg_dir_y[i] = z2;
  g.seg_radius[i] = radius;
  g.ITAG[i] = tag;
}

// One patch as a value: centre, tangents t1 and t2, normal sign and area.
struct PatchData {
  real x, y, z, t1x, t1y, t1z, t2x, t2y, t2z, sign, area;
};

inline PatchData get_patch(const StructureTables& g, int p) {
  const int k = g.patch_slot(p);
  return {g.patch_x[k],   g.patch_y[k],   g.patch_z[k],   g.patch_t1x[k],
          g.patch_t1y[k], g.patch_t1z[k], g.patch_t2x[k], g.patch_t2y[k],
          g.patch_t2z[k], g.patch_normal_sign[k], g.patch_area[k]};
}

inline void put_patch(StructureTables& g, int p, const PatchData& d) {
  const int k = g.patch_slot(p);
  g.patch_x[k] = d.x;
  g.patch_y[k] = d.y;
  g.patch_z[k] = d.z;
  g.patch_t1x[k] = d.t1x;
  g.patch_t1y[k] = d.t1y;
  g.patch_t1z[k] = d.t1z;
  g.patch_t2x[k] = d.t2x;
  g.patch_t2y[k] = d.t2y;
  g.patch_t2z[k] = d.t2z;
  g.patch_normal_sign[k] = d.sign;
  g.patch_area[k] = d.area;
}

}  // namespace kel
