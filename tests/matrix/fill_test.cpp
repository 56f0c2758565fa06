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
#include "solver/matrix/kernel.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/storage_plan.hpp"
#include "tests/matrix/field_reference.hpp"
#include "tests/matrix/recording_file.hpp"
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
  // equal segments: the segment-to-segment fields depend on e - s only
  std::vector<test::TermFields> by_offset;
  for (int d = -(n - 1); d <= n - 1; ++d) by_offset.push_back(test::line_current_field(0.5 * len, d * len, a));
  Report rep;
  JunctionList l;
  for (int i = 1; i <= n; ++i) {
    tbf(*g, l, rep, i, 1);
    for (int e = 1; e <= n; ++e) {
      cd ref = 0;
      for (int k = 1; k <= l.junction_count; ++k) {
        const int s = l.junction_segs[k];
        const auto& t = by_offset[static_cast<std::size_t>(e - s + n - 1)];
        ref += double(l.junction_coef_a[k]) * t.k.ax + double(l.junction_coef_b[k]) * t.s.ax +
               double(l.junction_coef_c[k]) * t.c.ax;
      }
      const cd got(f.at(i, e).real(), f.at(i, e).imag());
      EXPECT_LT(std::abs(got - ref), 3e-4 * std::abs(ref) + 1e-3) << "row " << i << " equation " << e;
    }
  }
}

// Independent assembly of the matrix: for every basis function, its full
// list from tbf (every segment it covers, with the end cap), the field of
// each covered segment from efld at every observation centre, summed here in
// double. The fill reaches the same numbers the other way round (by source
// segment through trio) and rounds each element once.
struct Env {
  const char* what;
  KernelState ks;
  real kh;
};

std::vector<cd> assembled_by_basis(const StructureTables& g, KernelState ks, real kh) {
  const int n = g.n_seg;
  std::vector<cd> m(static_cast<std::size_t>(n) * n);
  ks.far_approx_distance = kh;
  Report rep;
  JunctionList l;
  for (int i = 1; i <= n; ++i) {
    tbf(g, l, rep, i, 1);
    for (int k = 1; k <= l.junction_count; ++k) {
      const int s = l.junction_segs[k];
      set_source(ks, g, s);
      for (int e = 1; e <= n; ++e) {
        efld(ks, g.seg_x[e], g.seg_y[e], g.seg_z[e], g.seg_radius[e], e - s);
        const double t[3] = {g.seg_dir_x[e], g.seg_dir_y[e], g.seg_dir_z[e]};
        cd ek = 0, es = 0, ec = 0;
        for (int c = 0; c < 3; ++c) {
          ek += cd(ks.field_const[c]) * t[c];
          es += cd(ks.field_sin[c]) * t[c];
          ec += cd(ks.field_cos[c]) * t[c];
        }
        m[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(e - 1) * n] +=
            double(l.junction_coef_a[k]) * ek + double(l.junction_coef_b[k]) * es +
            double(l.junction_coef_c[k]) * ec;
      }
    }
  }
  return m;
}

// The fill sums every element in the fill precision and rounds it once:
// each part of it is the reference to single-precision rounding.
void expect_rounded_once(const Filled& f, const std::vector<cd>& ref, int n) {
  double largest = 0;
  for (const cd& v : ref) largest = std::max(largest, std::abs(v));
  for (int e = 1; e <= n; ++e)
    for (int i = 1; i <= n; ++i) {
      const cd want = ref[(i - 1) + (e - 1) * n];
      const cd got(f.at(i, e));
      const double tol = 0x1p-24 * 1.01;
      EXPECT_LE(std::abs(got.real() - want.real()), tol * std::abs(want.real()) + 1e-13 * largest)
          << "row " << i << " equation " << e;
      EXPECT_LE(std::abs(got.imag() - want.imag()), tol * std::abs(want.imag()) + 1e-13 * largest)
          << "row " << i << " equation " << e;
    }
}

TEST(MatrixFill, equals_the_fields_of_each_basis_function_assembled_from_tbf_and_efld) {
  // Wires of two segments each: a vertical wire standing on the ground, two
  // wires of other radii leaving its top (a junction of three unequal
  // radii, one arm bent back), and a free wire a wavelength and a half away
  // (its pairs beyond the lumped-element distance).
  WireBuilder w;
  w.wire({0, 0, 0}, {0, 0, 0.2}, 2, 0.002);
  w.wire({0, 0, 0.2}, {0.15, 0, 0.25}, 2, 0.001);
  w.wire({0, 0, 0.2}, {-0.1, 0.1, 0.2}, 2, 0.004);
  w.add({-0.1, 0.1, 0.2}, {-0.1, 0.1, 0.1}, 0.004);  // the bend of the thick arm
  w.wire({1.5, 0.1, 0.1}, {1.5, 0.1, 0.3}, 2, 0.001);
  const auto g = w.build(/*ground=*/true);
  const int n = g->n_seg;
  ASSERT_EQ(g->conn_end1[1], 1);

  KernelState perfect;
  perfect.ground.kind = 2;
  perfect.ground.model = 1;
  KernelState lossy = perfect;
  lossy.ground.model = 0;
  lossy.ground.impedance_ratio = complex(0.28f, 0.05f);
  KernelState screened = lossy;
  screened.ground.radial_wire_count = 12;
  screened.ground.screen_length_wl = 0.5f;
  screened.ground.screen_radius_sum_wl = 12 * 2e-4f;
  screened.ground.screen_factor = complex(0.0f, 2367.067f / 12);
  const Env envs[] = {{"free space", KernelState{}, 1.0f},
                      {"perfect ground", perfect, 1.0f},
                      {"reflection-coefficient ground", lossy, 1.0f},
                      {"radial-wire screen", screened, 1.0f},
                      {"perfect ground, every pair integrated", perfect, 1e30f}};
  for (const Env& env : envs) {
    SCOPED_TRACE(env.what);
    // free space has no ground ends: the vertical wire then ends freely
    auto gg = w.build(env.ks.ground.kind == 2);
    const Filled f = fill(*gg, in_core_plan(n, n), env.ks, 0, nullptr, env.kh);
    const std::vector<cd> ref = assembled_by_basis(*gg, env.ks, env.kh);
    expect_rounded_once(f, ref, n);
  }
  // Fine segmentation: the charge terms of the neighbouring segments, some
  // thousand times the element, cancel in every element.
  const int nf = 81;
  const auto fine = straight(nf, 0.5 / nf, 1e-4).build();
  expect_rounded_once(fill(*fine, in_core_plan(nf, nf)), assembled_by_basis(*fine, KernelState{}, 1.0f), nf);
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
    expect[l.junction_segs[k]] -= static_cast<real>(l.junction_coef_a[k] + l.junction_coef_c[k]) * z;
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

using test::RecordingFile;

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
  // A square loop of eight segments cut into cells; the mode columns are the
  // mode sums of the full matrix's cell blocks, for rotational and plane
  // mode tables.
  WireBuilder w;
  const double s = 0.1;
  const End corners[] = {{s, -s, 0.2}, {s, s, 0.2}, {-s, s, 0.2}, {-s, -s, 0.2}, {s, -s, 0.2}};
  for (int c = 0; c < 4; ++c) w.wire(corners[c], corners[c + 1], 2, 0.001);
  struct Case {
    int cells, symmetry_flag;
  };
  for (const Case& sc : {Case{4, -1}, Case{2, 1}, Case{4, 1}, Case{8, -1}}) {
    SCOPED_TRACE(testing::Message() << sc.cells << " cells, flag " << sc.symmetry_flag);
    auto g = w.build();
    const int n = g->n_seg;
    const int cell = n / sc.cells;
    const Filled full = fill(*g, in_core_plan(n, n));
    g->n_seg_cell = cell;
    StoragePlan plan = in_core_plan(n, cell);
    set_symmetry_modes(plan.symmetry_modes, sc.cells, sc.symmetry_flag);
    const Filled modes = fill(*g, plan);
    for (int e = 1; e <= cell; ++e)
      for (int r = 1; r <= cell; ++r)
        for (int m = 1; m <= sc.cells; ++m) {
          complex expect = full.at(r, e);
          for (int k = 2; k <= sc.cells; ++k) {
            const complex coef = m == 1 ? complex(1, 0) : plan.symmetry_modes(m, k);
            expect += coef * full.at(r + (k - 1) * cell, e);
          }
          EXPECT_LT(std::abs(modes.at(r + (m - 1) * cell, e) - expect), 1e-5f * std::abs(full.at(e, e)))
              << "mode " << m << " row " << r << " equation " << e;
        }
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
    std::vector<fill_complex> m(static_cast<std::size_t>(g->n_seg * g->n_seg));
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
  std::vector<fill_complex> t(16), rowwise(16), cm(16), cw(16);
  cmww(fc, 1, 2, 3, t, 4, t, 4, place_transposed);
  cmww(fc, 1, 2, 3, rowwise, 4, rowwise, 4, place_row_is_equation);
  // transposed: (row 3, equation e) at 2 + (e-1)*4; row-wise: (e-1) + 2*4
  for (int e = 1; e <= 2; ++e) {
    EXPECT_NE(t[2 + (e - 1) * 4], fill_complex(0, 0));
    EXPECT_EQ(rowwise[(e - 1) + 2 * 4], t[2 + (e - 1) * 4]);
  }
  // split at nr = 2: row 3 goes to cw row 1 (leading dimension 3)
  cmww(fc, 1, 2, 3, cm, 2, cw, 3, place_split);
  for (int e = 1; e <= 2; ++e) EXPECT_EQ(cw[0 + (e - 1) * 3], t[2 + (e - 1) * 4]);
  for (const fill_complex& v : cm) EXPECT_EQ(v, fill_complex(0, 0));
}


TEST(MatrixFill, monopole_on_perfect_ground_is_the_half_dipole) {
  // Image theory: a vertical monopole of n segments on a perfect ground has
  // the matrix of the dipole of 2n segments with the mirror-image basis
  // functions added. The bottom basis function, which runs into its image,
  // is the symmetric pair of the two basis functions at the dipole's centre.
  const int n = 4;
  const double len = 0.06;
  WireBuilder mono;
  mono.wire({0, 0, 0}, {0, 0, n * len}, n, 0.001);
  const auto gm = mono.build(/*ground=*/true);
  KernelState ground;
  ground.ground.kind = 2;
  ground.ground.model = 1;
  ground.ground.reflection_ratio = 1;
  const Filled m = fill(*gm, in_core_plan(n, n), ground, 0, nullptr, 1e30f);
  WireBuilder dip;
  dip.wire({0, 0, -n * len}, {0, 0, n * len}, 2 * n, 0.001);
  const auto gd = dip.build();
  const Filled d = fill(*gd, in_core_plan(2 * n, 2 * n), {}, 0, nullptr, 1e30f);
  for (int i = 1; i <= n; ++i)
    for (int e = 1; e <= n; ++e) {
      const complex expect = d.at(n + i, n + e) + d.at(n + 1 - i, n + e);
      EXPECT_LT(std::abs(m.at(i, e) - expect), 1e-4f * std::abs(d.at(n + e, n + e)))
          << "row " << i << " equation " << e;
    }
}


// Input impedance of a centre-fed straight dipole of n segments: the fill,
// factored and solved for an applied field -V/length on the centre segment
// (wavelength 1 m, V = 1), with the centre current from cabc.
complex dipole_impedance(double length, int n, double radius, int ek = 0) {
  WireBuilder w;
  w.wire({0, 0, -0.5 * length}, {0, 0, 0.5 * length}, n, radius);
  const auto g = w.build();
  Filled f = fill(*g, in_core_plan(n, n), {}, 0, nullptr, 1.0f, ek);
  Report rep;
  std::vector<int> ip(static_cast<std::size_t>(n));
  std::vector<lu_complex> work(static_cast<std::size_t>(n));
  std::vector<complex> v(static_cast<std::size_t>(n));
  factr(n, f.m, ip, n, work, rep);
  const int centre = n / 2 + 1;
  v[centre - 1] = -1.0f / g->seg_length[centre];
  solve(n, f.m, ip, v, n, work);
  JunctionList l;
  CurrentCoefficients cur;
  cabc(*g, l, rep, cur, v, {}, {}, 1.0f);
  return 1.0f / v[centre - 1];
}

// Solution of the stored matrix (equation i, unknown j at j + i n) by
// Gaussian elimination with partial pivoting in double.
std::vector<cd> solved_in_double(const std::vector<complex>& m, int n, std::vector<cd> b) {
  std::vector<std::vector<cd>> a(n, std::vector<cd>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = cd(m[j + static_cast<std::size_t>(i) * n]);
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::abs(a[i][k]) > std::abs(a[p][k])) p = i;
    std::swap(a[k], a[p]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; ++i) {
      const cd f = a[i][k] / a[k][k];
      for (int j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    cd s = b[i];
    for (int j = i + 1; j < n; ++j) s -= a[i][j] * b[j];
    b[i] = s / a[i][i];
  }
  return b;
}

TEST(MatrixFill, fine_dipole_matrix_solves_as_in_double) {
  // Half-wave dipole of radius 1e-4: with 81 and 161 segments the stored
  // matrix is ill-conditioned enough that accumulating the elimination in
  // single precision put relative errors of 1e-3 and 6e-3 into the
  // currents (a percent of the input reactance at 161 segments). With the
  // double working column and solve vector the factors and the solution
  // are rounded once: 1e-5 and 1e-6 from the double solution of the same
  // stored matrix.
  for (int n : {81, 161}) {
    SCOPED_TRACE(n);
    WireBuilder w;
    w.wire({0, 0, -0.25}, {0, 0, 0.25}, n, 1e-4);
    const auto g = w.build();
    Filled f = fill(*g, in_core_plan(n, n));
    std::vector<cd> b(static_cast<std::size_t>(n));
    b[n / 2] = cd(-1.0f / g->seg_length[n / 2 + 1]);
    const std::vector<cd> want = solved_in_double(f.m, n, b);

    Report rep;
    std::vector<int> ip(static_cast<std::size_t>(n));
    std::vector<lu_complex> work(static_cast<std::size_t>(n));
    std::vector<complex> v(b.begin(), b.end());
    factr(n, f.m, ip, n, work, rep);
    solve(n, f.m, ip, v, n, work);
    double err = 0, size = 0;
    for (int i = 0; i < n; ++i) {
      err += std::norm(cd(v[i]) - want[i]);
      size += std::norm(want[i]);
    }
    EXPECT_LT(std::sqrt(err / size), 1e-4);
  }
}

TEST(MatrixFill, half_wave_dipole_has_the_known_input_impedance) {
  // Thin dipole (radius 0.001 wavelength): about 84 + j45 ohms at half a
  // wavelength (73 + j42.5 for a vanishing radius, the radius adds some
  // ohms), resonant a few per cent shorter.
  const complex z = dipole_impedance(0.5, 21, 0.001);
  EXPECT_NEAR(z.real(), 84.0, 5.0);
  EXPECT_NEAR(z.imag(), 45.0, 6.0);
  EXPECT_LT(dipole_impedance(0.46, 21, 0.001).imag(), 0.0f);
  EXPECT_GT(dipole_impedance(0.49, 21, 0.001).imag(), 0.0f);
}


TEST(MatrixFill, extended_kernel_matters_only_for_thick_wires) {
  // Thin wire: the two kernels agree. Thick wire (radius 0.01): the
  // thin-wire kernel drifts as the segments shorten towards a few radii,
  // the extended kernel much less.
  const complex thin = dipole_impedance(0.5, 21, 0.001), thin_ek = dipole_impedance(0.5, 21, 0.001, 1);
  EXPECT_LT(std::abs(thin - thin_ek), 0.5f);
  const double drift = std::abs(dipole_impedance(0.5, 41, 0.01) - dipole_impedance(0.5, 11, 0.01));
  const double drift_ek = std::abs(dipole_impedance(0.5, 41, 0.01, 1) - dipole_impedance(0.5, 11, 0.01, 1));
  EXPECT_LT(drift_ek, 0.6 * drift);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST(MatrixFill, extreme_structures_fill_and_factor_to_the_end) {
  // Legal but extreme: the numbers may mean little, but the fill, the
  // factorisation and the solve run to the end (and, under the sanitizers,
  // stay in bounds).
  struct Case {
    const char* what;
    std::function<void(WireBuilder&)> build;
  };
  const Case cases[] = {
      {"segments far shorter than their radius",
       [](WireBuilder& w) { w.wire({0, 0, 0.1}, {0, 0, 0.1002}, 2, 0.01); }},
      {"two coincident segments joined at both ends",
       [](WireBuilder& w) {
         w.add({0, 0, 0.1}, {0, 0, 0.2}, 0.001);
         w.add({0, 0, 0.1}, {0, 0, 0.2}, 0.001);
         w.wire({0, 0, 0.2}, {0, 0, 0.4}, 2, 0.001);
       }},
      {"wire radius 1e-30", [](WireBuilder& w) { w.wire({0, 0, 0.1}, {0, 0, 0.6}, 5, 1e-30); }},
      {"radius of a third of a wavelength",
       [](WireBuilder& w) { w.wire({0, 0, 0.1}, {0, 0, 1.1}, 3, 0.33); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WireBuilder w;
    c.build(w);
    for (int ek = 0; ek <= 1; ++ek) {
      const auto g = w.build();
      const int n = g->n_seg;
      Filled f{{}, n};
      ASSERT_NO_THROW(f = fill(*g, in_core_plan(n, n), {}, 0, nullptr, 1.0f, ek));
      Report rep;
      std::vector<int> ip(static_cast<std::size_t>(n));
      std::vector<lu_complex> work(static_cast<std::size_t>(n));
      std::vector<complex> v(static_cast<std::size_t>(n), complex(1, 0));
      factr(n, f.m, ip, n, work, rep);
      solve(n, f.m, ip, v, n, work);
      for (int r = 1; r <= n; ++r) {
        EXPECT_GE(ip[r - 1], r);
        EXPECT_LE(ip[r - 1], n);
      }
    }
  }
}

}  // namespace
}  // namespace kel
