// Matrix fill: each row against the field of its basis function integrated
// independently, reciprocity of a straight wire, loads on the self column,
// block-by-block fill to file against the in-core fill, symmetric-mode
// combination against the full matrix, and the end treatment of the
// extended kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "shared/format.hpp"
#include "solver/matrix/fill.hpp"
#include "tests/matrix/field_reference.hpp"
#include "tests/matrix/structures.hpp"

namespace kel {
namespace {

using test::cd;
using test::End;
using test::WireBuilder;

StoragePlan in_core_plan(int neq, int cell_neq) {
  StoragePlan p;
  p.matrix_case = neq == cell_neq ? 1 : 2;
  p.n_matrix_blocks = 1;
  p.block_cols = p.last_block_cols = cell_neq;
  return p;
}

struct Filled {
  std::vector<complex> m;
  int neq;
  complex at(int row, int eq) const { return m[(row - 1) + (eq - 1) * neq]; }
};

Filled fill(const StructureTables& g, const StoragePlan& plan, KernelState ks = {}, int load_count = 0,
            const SegmentLoads* loads = nullptr, real kh = 1.0f, int ek = 0) {
  Report rep;
  JunctionList list;
  FillContext fc{g, ks, list, rep};
  static const SegmentLoads no_loads{};
  Filled f{std::vector<complex>(static_cast<std::size_t>(g.NEQ()) * plan.block_cols), g.NEQ()};
  cmset(fc, plan, loads ? *loads : no_loads, load_count, g.NEQ(), f.m, kh, ek);
  return f;
}

WireBuilder straight(int n, double seg_len, double radius) {
  WireBuilder w;
  w.wire({0, 0, -0.5 * n * seg_len}, {0, 0, 0.5 * n * seg_len}, n, radius);
  return w;
}

TEST(MatrixFill, each_row_is_the_field_of_its_basis_function) {
  // Row i, equation e: tangential field at the centre of segment e of basis
  // function i, formed here from the basis function's full list (tbf) and a
  // double-precision integration of each segment's current.
  const int n = 6;
  const double len = 0.08, a = 0.002;
  const auto g = straight(n, len, a).build();
  const Filled f = fill(*g, in_core_plan(n, n));
  Report rep;
  JunctionList l;
  for (int i = 1; i <= n; ++i) {
    tbf(*g, l, rep, i, 1);
    for (int e = 1; e <= n; ++e) {
      cd ref = 0;
      for (int k = 1; k <= l.junction_count; ++k) {
        const int s = l.junction_segs[k];
        const double dz = double(g->seg_z[e]) - double(g->seg_z[s]);
        const auto t = test::line_current_field(0.5 * len, dz, a);
        ref += double(l.junction_coef_a[k]) * t.k.ax + double(l.junction_coef_b[k]) * t.s.ax +
               double(l.junction_coef_c[k]) * t.c.ax;
      }
      const cd got(f.at(i, e).real(), f.at(i, e).imag());
      EXPECT_LT(std::abs(got - ref), 3e-4 * std::abs(ref) + 1e-3) << "row " << i << " equation " << e;
    }
  }
}

TEST(MatrixFill, straight_wire_of_equal_segments_is_reciprocal) {
  // Equal segments on one line: the basis functions off the ends are shifted
  // copies, so their block is symmetric; the whole matrix is unchanged by
  // reversing the numbering (the wire read from the other end).
  const int n = 7;
  const auto g = straight(n, 0.07, 0.001).build();
  const Filled f = fill(*g, in_core_plan(n, n));
  double scale = 0;
  for (const complex& v : f.m) scale = std::max(scale, double(std::abs(v)));
  for (int i = 2; i < n; ++i)
    for (int e = 2; e < n; ++e)
      EXPECT_LT(std::abs(f.at(i, e) - f.at(e, i)), 2e-5 * scale) << i << "," << e;
  for (int i = 1; i <= n; ++i)
    for (int e = 1; e <= n; ++e)
      EXPECT_LT(std::abs(f.at(i, e) - f.at(n + 1 - i, n + 1 - e)), 2e-5 * scale) << i << "," << e;
  // (the free-end basis functions have another shape, and point matching
  // makes no promise for their rows and columns)
}

TEST(MatrixFill, loads_act_on_the_self_column_only) {
  // A bent wire so that the junction has three basis functions on segment 3.
  WireBuilder w;
  w.wire({0, 0, 0}, {0, 0, 0.3}, 3, 0.001);
  w.add({0, 0, 0.3}, {0.1, 0, 0.35}, 0.001);
  w.add({0, 0, 0.3}, {-0.1, 0, 0.35}, 0.001);
  const auto g = w.build();
  const int n = g->n_seg;
  SegmentLoads loads;
  const complex z(50.0f, -20.0f);
  loads.seg_load_impedance[3] = z;
  const Filled plain = fill(*g, in_core_plan(n, n));
  const Filled loaded = fill(*g, in_core_plan(n, n), {}, 1, &loads);
  Report rep;
  JunctionList l;
  trio(*g, l, rep, 3);
  std::vector<complex> expect(static_cast<std::size_t>(n + 1), complex(0, 0));
  for (int k = 1; k <= l.junction_count; ++k)
    expect[l.junction_segs[k]] -= (l.junction_coef_a[k] + l.junction_coef_c[k]) * z;
  EXPECT_EQ(l.junction_count, 4);  // basis functions 4, 5 (junction), 2 (end 1), 3 itself
  for (int r = 1; r <= n; ++r)
    for (int e = 1; e <= n; ++e) {
      const complex d = loaded.at(r, e) - plain.at(r, e);
      if (e != 3) {
        EXPECT_EQ(d, complex(0, 0)) << r << "," << e;
      } else {
        EXPECT_LT(std::abs(d - expect[r]), 1e-4f * std::abs(z)) << r;
      }
    }
}

class RecordingFile : public MatrixBlockFile {
 public:
  std::vector<std::vector<complex>> records;
  int rewinds = 0;
  void rewind() override { ++rewinds; }
  void write_record(std::span<const complex> v) override { records.emplace_back(v.begin(), v.end()); }
};

TEST(MatrixFill, blocks_on_file_hold_the_in_core_matrix) {
  const int n = 7;
  const auto g = straight(n, 0.07, 0.001).build();
  const Filled whole = fill(*g, in_core_plan(n, n));
  StoragePlan plan;
  plan.matrix_case = 3;
  plan.block_cols = 3;
  plan.n_matrix_blocks = 3;
  plan.last_block_cols = 1;
  Report rep;
  JunctionList list;
  KernelState ks;
  FillContext fc{*g, ks, list, rep};
  RecordingFile file;
  // storage left dirty on purpose: the short last block must still be zero
  std::vector<complex> m(static_cast<std::size_t>(3 * n), complex(7, 7));
  cmset(fc, plan, SegmentLoads{}, 0, n, m, 1.0f, 0, &file);
  EXPECT_EQ(file.rewinds, 2);
  ASSERT_EQ(file.records.size(), 3u);
  for (int b = 0; b < 3; ++b) {
    ASSERT_EQ(file.records[b].size(), std::size_t(3 * n));
    for (int c = 0; c < 3; ++c) {
      const int e = 3 * b + c + 1;
      for (int r = 1; r <= n; ++r) {
        const complex v = file.records[b][(r - 1) + c * n];
        if (e <= n) {
          EXPECT_EQ(v, whole.at(r, e)) << "row " << r << " equation " << e;
        } else {
          EXPECT_EQ(v, complex(0, 0)) << "beyond the last equation, column " << c + 1;
        }
      }
    }
  }
}

TEST(MatrixFill, symmetric_modes_combine_the_cells_of_each_column) {
  // Four cells of a rotationally symmetric square loop; the mode columns are
  // the mode sums of the full matrix's cell blocks.
  WireBuilder w;
  const double s = 0.1;
  const End corners[] = {{s, -s, 0.2}, {s, s, 0.2}, {-s, s, 0.2}, {-s, -s, 0.2}, {s, -s, 0.2}};
  for (int c = 0; c < 4; ++c) w.wire(corners[c], corners[c + 1], 2, 0.001);
  auto g = w.build();
  const int n = g->n_seg;
  const Filled full = fill(*g, in_core_plan(n, n));
  g->n_seg_cell = 2;
  StoragePlan plan = in_core_plan(n, 2);
  set_symmetry_modes(plan.symmetry_modes, 4, -1);
  const Filled modes = fill(*g, plan);
  for (int e = 1; e <= 2; ++e)
    for (int r = 1; r <= 2; ++r)
      for (int m = 1; m <= 4; ++m) {
        complex expect = full.at(r, e);
        for (int k = 2; k <= 4; ++k) {
          const complex coef = m == 1 ? complex(1, 0) : plan.symmetry_modes(m, k);
          expect += coef * full.at(r + (k - 1) * 2, e);
        }
        EXPECT_LT(std::abs(modes.at(r + (m - 1) * 2, e) - expect), 1e-5f * std::abs(full.at(e, e)))
            << "mode " << m << " row " << r << " equation " << e;
      }
}

TEST(MatrixFill, extended_kernel_end_treatment_follows_the_junction) {
  struct Case {
    const char* what;
    int end1, end2;  // expected kinds for segment 2
    std::function<void(WireBuilder&)> build;
    std::function<void(StructureTables&)> edit;
  };
  const Case cases[] = {
      {"collinear, same radius", 0, 0, [](WireBuilder& w) { w.wire({0, 0, 0.1}, {0, 0, 0.4}, 3, 0.001); },
       nullptr},
      {"collinear, radius off by 1e-5", 2, 0,
       [](WireBuilder& w) {
         w.add({0, 0, 0.1}, {0, 0, 0.2}, 0.00100001);
         w.add({0, 0, 0.2}, {0, 0, 0.3}, 0.001);
         w.add({0, 0, 0.3}, {0, 0, 0.4}, 0.001);
       },
       nullptr},
      {"bend at end 2", 0, 2,
       [](WireBuilder& w) {
         w.wire({0, 0, 0.1}, {0, 0, 0.3}, 2, 0.001);
         w.add({0, 0, 0.3}, {0.1, 0, 0.3}, 0.001);
       },
       nullptr},
      {"free end 2", 0, 1, [](WireBuilder& w) { w.wire({0, 0, 0.1}, {0, 0, 0.3}, 2, 0.001); }, nullptr},
      {"three wires at end 2", 0, 2,
       [](WireBuilder& w) {
         w.wire({0, 0, 0.1}, {0, 0, 0.3}, 2, 0.001);
         w.add({0, 0, 0.3}, {0.1, 0, 0.4}, 0.001);
         w.add({0, 0, 0.3}, {-0.1, 0, 0.4}, 0.001);
       },
       nullptr},
      {"vertical end on the ground", 0, 0,
       [](WireBuilder& w) {
         w.add({0, 0, 0.1}, {0, 0, 0.2}, 0.001);
         w.add({0, 0, 0.0}, {0, 0, 0.1}, 0.001);
       },
       nullptr},
      {"tilted end on the ground", 2, 1,
       [](WireBuilder& w) {
         w.add({0.5, 0, 0.1}, {0.6, 0, 0.2}, 0.001);
         w.add({0.0, 0, 0.0}, {0.1, 0, 0.1}, 0.001);
       },
       nullptr},
      {"end on a patch", 2, 1,
       [](WireBuilder& w) {
         w.add({0.5, 0, 0.1}, {0.6, 0, 0.2}, 0.001);
         w.add({0.0, 0, 0.0}, {0.1, 0, 0.1}, 0.001);
       },
       [](StructureTables& g) { g.conn_end1[2] = 10003; }},
  };
  for (const Case& c : cases) {
    WireBuilder w;
    c.build(w);
    auto g = w.build(/*ground=*/true);
    if (c.edit) c.edit(*g);
    Report rep;
    JunctionList list;
    list.junction_count = 0;
    KernelState ks;
    ks.extended_kernel = 1;
    FillContext fc{*g, ks, list, rep};
    std::vector<complex> m(static_cast<std::size_t>(g->n_seg * g->n_seg));
    cmww(fc, 2, 1, g->n_seg, m, g->n_seg, m, g->n_seg, place_transposed);
    EXPECT_EQ(ks.ext_end1_kind, c.end1) << c.what;
    EXPECT_EQ(ks.ext_end2_kind, c.end2) << c.what;
  }
}

TEST(MatrixFill, placement_modes) {
  // One source, one list entry of row 3, two observation segments: where
  // each mode puts the two elements.
  const auto g = straight(4, 0.1, 0.001).build();
  Report rep;
  JunctionList list;
  list.junction_count = 1;
  list.junction_segs[1] = 3;
  list.junction_coef_a[1] = 1;
  list.junction_coef_b[1] = 0;
  list.junction_coef_c[1] = 0;
  KernelState ks;
  FillContext fc{*g, ks, list, rep};
  std::vector<complex> t(16), rowwise(16), cm(16), cw(16);
  cmww(fc, 1, 2, 3, t, 4, t, 4, place_transposed);
  cmww(fc, 1, 2, 3, rowwise, 4, rowwise, 4, place_row_is_equation);
  // transposed: (row 3, equation e) at 2 + (e-1)*4; row-wise: (e-1) + 2*4
  for (int e = 1; e <= 2; ++e) {
    EXPECT_NE(t[2 + (e - 1) * 4], complex(0, 0));
    EXPECT_EQ(rowwise[(e - 1) + 2 * 4], t[2 + (e - 1) * 4]);
  }
  // split at nr = 2: row 3 goes to cw row 1 (leading dimension 3)
  cmww(fc, 1, 2, 3, cm, 2, cw, 3, place_split);
  for (int e = 1; e <= 2; ++e) EXPECT_EQ(cw[0 + (e - 1) * 3], t[2 + (e - 1) * 4]);
  for (const complex& v : cm) EXPECT_EQ(v, complex(0, 0));
}

}  // namespace
}  // namespace kel
