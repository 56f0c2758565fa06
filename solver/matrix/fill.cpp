#include "solver/matrix/fill.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shared/threads.hpp"
#include "solver/matrix/kernel.hpp"
#include "solver/matrix/sommerfeld_ground.hpp"

namespace kel {
namespace {

constexpr int patch_code_base = 10000;  // codes above this join a patch

// Element of matrix row r for equation e under a placement mode.
template <class T>
T& placed(std::span<T> cm, int nr, std::span<T> cw, int nw, int mode, int r, int e) {
  switch (mode) {
    case place_row_is_equation:
      return cm[static_cast<std::size_t>(e - 1) + static_cast<std::size_t>(r - 1) * nr];
    case place_split:
      if (r > nr) return cw[static_cast<std::size_t>(r - nr - 1) + static_cast<std::size_t>(e - 1) * nw];
      [[fallthrough]];
    default:
      return cm[static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(e - 1) * nr];
  }
}

// Tangential field at the centre of segment i of the constant, sine and
// cosine currents of the source in ks.
struct TangentialField {
  fill_complex ek, es, ec;
};

TangentialField tangential_field(KernelState& ks, const StructureTables& g, int i, int self_flag) {
  efld(ks, g.seg_x[i], g.seg_y[i], g.seg_z[i], g.seg_radius[i], self_flag);
  const fill_real tx = g.seg_dir_x[i], ty = g.seg_dir_y[i], tz = g.seg_dir_z[i];
  return {ks.field_const[0] * tx + ks.field_const[1] * ty + ks.field_const[2] * tz,
          ks.field_sin[0] * tx + ks.field_sin[1] * ty + ks.field_sin[2] * tz,
          ks.field_cos[0] * tx + ks.field_cos[1] * ty + ks.field_cos[2] * tz};
}

// One basis function nonzero on a source segment: its matrix row and its
// coefficients there.
struct SourceTerm {
  int row;
  fill_real a, b, c;
};

// The basis functions of every source segment (trio, rows mapped), built
// once per fill.
struct SourceTable {
  std::vector<SourceTerm> terms;
  std::vector<int> first;  // terms of segment j: first[j] .. first[j+1]-1
};

void build_sources(FillContext& fc, SourceTable& t) {
  const StructureTables& g = fc.geo;
  JunctionList& list = fc.list;
  t.first.assign(static_cast<std::size_t>(g.n_seg) + 2, 0);
  t.terms.clear();
  t.terms.reserve(static_cast<std::size_t>(g.n_seg) * 3);
  for (int j = 1; j <= g.n_seg; ++j) {
    trio(g, list, fc.report, j);
    t.first[j] = static_cast<int>(t.terms.size());
    for (int k = 1; k <= list.junction_count; ++k) {
      t.terms.push_back({basis_row(g, list.junction_segs[k]), list.junction_coef_a[k], list.junction_coef_b[k],
                         list.junction_coef_c[k]});
    }
  }
  t.first[g.n_seg + 1] = static_cast<int>(t.terms.size());
}

// The list of source segment j back in fc.list (rows mapped), for the patch
// routines.
void load_list(const SourceTable& t, JunctionList& list, int j) {
  int k = 0;
  for (int q = t.first[j]; q < t.first[j + 1]; ++q) {
    ++k;
    list.junction_segs[k] = t.terms[q].row;
    list.junction_coef_a[k] = t.terms[q].a;
    list.junction_coef_b[k] = t.terms[q].b;
    list.junction_coef_c[k] = t.terms[q].c;
  }
  list.junction_count = k;
}

// Equations i1..i2 of the fill into acc (i1 first): each element the sum of
// its sources in a fixed order, whichever equations the call covers. The
// integration notes of the work are marked with its place in that order.
void fill_block(FillContext& fc, const SourceTable& src, const SegmentLoads& loads, int load_count, int nrow,
                int n_cells, int i1, int i2, std::span<fill_complex> acc) {
  const StructureTables& g = fc.geo;
  JunctionList& list = fc.list;
  const int cell_neq = g.cell_neq();
  StepNotes::Hold* const hold = fc.ks.notes.hold;
  auto mark = [hold](long long at) {
    if (hold != nullptr) hold->at = at;
  };
  // equations of the block: wire i1..iw2, patch ip1..ip2 from column pc
  const int iw2 = std::min(i2, g.n_seg_cell);
  const int ip1 = std::max(i1 - g.n_seg_cell, 1);
  const int ip2 = i2 - g.n_seg_cell;
  const int pc = i1 <= g.n_seg_cell ? g.n_seg_cell - i1 + 2 : 1;
  const std::size_t patch_col0 = static_cast<std::size_t>(pc - 1) * nrow;  // used when ip1 <= ip2
  std::fill(acc.begin(), acc.begin() + static_cast<std::ptrdiff_t>(i2 - i1 + 1) * nrow, fill_complex(0, 0));

  // wire sources at the wire equations, then the loads on the self terms
  if (i1 <= iw2) {
    for (int j = 1; j <= g.n_seg; ++j) {
      mark(j);
      load_list(src, list, j);
      cmww(fc, j, i1, iw2, acc, nrow, acc, nrow, place_transposed);
    }
    if (load_count > 0) {
      for (int i = i1; i <= iw2; ++i) {
        fill_complex* a = acc.data() + static_cast<std::size_t>(i - i1) * nrow;
        // load of segment i times the current of each basis function at its centre
        const fill_complex z = loads.seg_load_impedance[i];
        for (int q = src.first[i]; q < src.first[i + 1]; ++q) {
          const SourceTerm& st = src.terms[q];
          a[st.row - 1] -= (st.a + st.c) * z;
        }
      }
    }
  }
  // wire sources at the patch equations
  if (ip1 <= ip2) {
    for (int j = 1; j <= g.n_seg; ++j) {
      mark(static_cast<long long>(g.n_seg) + j);
      load_list(src, list, j);
      cmws(fc, j, ip1, ip2, acc.subspan(patch_col0), nrow, acc.subspan(patch_col0), nrow, place_transposed);
    }
  }

  // patch sources, cell by cell
  if (g.n_patch > 0) {
    for (int c = 1; c <= n_cells; ++c) {
      const int j1 = (c - 1) * g.n_patch_cell + 1;
      const int j2 = c * g.n_patch_cell;
      const std::size_t row0 = static_cast<std::size_t>((c - 1) * cell_neq + g.n_seg_cell);
      mark(2LL * g.n_seg + 2LL * c - 1);
      if (i1 <= iw2) cmsw(fc, j1, j2, i1, iw2, acc.subspan(row0), acc, 0, nrow, place_transposed);
      mark(2LL * g.n_seg + 2LL * c);
      if (ip1 <= ip2) {
        cmss(fc, j1, j2, ip1, ip2, acc.subspan(row0 + patch_col0), nrow, place_transposed);
      }
    }
  }
}

// Source-equation pairs each thread of the fill takes at least: below
// twice this a block is filled on one thread (a thread costs about as much
// as a few hundred pairs; a 100-segment block has 10000).
constexpr long long default_pairs_per_thread = 6000;
std::atomic<long long> pairs_per_thread{default_pairs_per_thread};

// The equations i1..i2 shared among `threads` threads in pieces of whole
// patches, each thread with a kernel state, junction list and near-ground
// state of its own. The elements are those of fill_block on one thread (each
// is summed by one thread in the same order); the pieces' notes are replayed
// in the order of the work, and the state the work leaves is that of the
// piece done last. A failing piece (a stop of the run) has the block done
// again on one thread, which fails at the same point with the same notes
// before it.
void fill_shared(FillContext& fc, const SourceTable& src, const SegmentLoads& loads, int load_count, int nrow,
                 int n_cells, int i1, int i2, std::span<fill_complex> acc, int threads) {
  const StructureTables& g = fc.geo;
  std::vector<std::pair<int, int>> pieces;
  const int size = std::max(1, (i2 - i1 + 1 + 4 * threads - 1) / (4 * threads));
  for (int s1 = i1; s1 <= i2;) {
    int s2 = std::min(i2, s1 + size - 1);
    if (s2 < i2 && s2 > g.n_seg_cell && (s2 - g.n_seg_cell) % 2 == 1) ++s2;  // a patch's two equations together
    pieces.emplace_back(s1, s2);
    s1 = s2 + 1;
  }
  threads = std::min<int>(threads, static_cast<int>(pieces.size()));

  struct Worker {
    KernelState ks;
    JunctionList list;
    std::optional<SommerfeldGround> near_ground;
    bool did_last = false;
    std::exception_ptr failure;
  };
  std::vector<Worker> crew(static_cast<std::size_t>(threads));
  for (Worker& me : crew) {
    me.ks = fc.ks;
    me.list = fc.list;
    me.ks.notes.report = nullptr;
    if (fc.ks.near_ground != nullptr) {
      me.near_ground = *fc.ks.near_ground;
      me.ks.near_ground = &*me.near_ground;
    }
  }
  std::vector<StepNotes::Hold> holds(pieces.size());
  std::atomic<std::size_t> next{0};
  auto work = [&](Worker& me) {
    FillContext own{fc.geo, me.ks, me.list, fc.report};
    try {
      for (std::size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces.size();) {
        me.ks.notes.hold = &holds[p];
        const auto [s1, s2] = pieces[p];
        fill_block(own, src, loads, load_count, nrow, n_cells, s1, s2,
                   acc.subspan(static_cast<std::size_t>(s1 - i1) * nrow));
        me.did_last = p + 1 == pieces.size();
      }
    } catch (...) {
      me.failure = std::current_exception();
      next.store(pieces.size(), std::memory_order_relaxed);  // no piece after it is wanted
    }
    me.ks.notes.hold = nullptr;
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < crew.size(); ++t) helpers.emplace_back(work, std::ref(crew[t]));
  work(crew[0]);
  for (auto& th : helpers) th.join();

  for (const Worker& me : crew) {
    if (me.failure) {
      fill_block(fc, src, loads, load_count, nrow, n_cells, i1, i2, acc);
      std::rethrow_exception(me.failure);  // should the block pass on one thread
    }
  }
  fc.ks.notes.replay(holds);
  for (Worker& me : crew) {
    if (!me.did_last) continue;
    const StepNotes notes = fc.ks.notes;
    SommerfeldGround* const near_ground = fc.ks.near_ground;
    fc.ks = me.ks;
    fc.ks.notes = notes;
    fc.ks.near_ground = near_ground;
    if (near_ground != nullptr) *near_ground = *me.near_ground;
    fc.list = me.list;
  }
}

}  // namespace

int extended_end_kind(const StructureTables& g, int j, int end) {
  const int c = end == 1 ? g.conn_end1[j] : g.conn_end2[j];
  if (c == 0) return 1;
  if (c == j) {
    const real h2 = g.seg_dir_x[j] * g.seg_dir_x[j] + g.seg_dir_y[j] * g.seg_dir_y[j];
    return h2 <= 1.0E-8f ? 0 : 2;
  }
  if (c > patch_code_base) return 2;
  const int m = std::abs(c);
  if (m < 1 || m > g.n_seg) return 2;  // not a segment: no reciprocal ring
  bool reciprocal;
  if (c < 0) {
    reciprocal = (end == 1 ? g.conn_end1[m] : g.conn_end2[m]) == -j;
  } else {
    reciprocal = (end == 1 ? g.conn_end2[m] : g.conn_end1[m]) == j;
  }
  if (!reciprocal) return 2;
  const real dot =
      g.seg_dir_x[j] * g.seg_dir_x[m] + g.seg_dir_y[j] * g.seg_dir_y[m] + g.seg_dir_z[j] * g.seg_dir_z[m];
  if (std::abs(dot) >= 0.999999f && std::abs(g.seg_radius[m] / g.seg_radius[j] - 1.0f) <= 1.0E-6f) return 0;
  return 2;
}

void set_source(KernelState& ks, const StructureTables& g, int j, int end1_kind, int end2_kind) {
  ks.src_seg_length = g.seg_length[j];
  ks.src_radius = g.seg_radius[j];
  ks.src_x = g.seg_x[j];
  ks.src_y = g.seg_y[j];
  ks.src_z = g.seg_z[j];
  ks.src_dir_x = g.seg_dir_x[j];
  ks.src_dir_y = g.seg_dir_y[j];
  ks.src_dir_z = g.seg_dir_z[j];
  if (ks.extended_kernel != 0) {
    ks.ext_end1_kind = end1_kind;
    ks.ext_end2_kind = end2_kind;
  }
}

void set_source(KernelState& ks, const StructureTables& g, int j) {
  const bool extended = ks.extended_kernel != 0;
  set_source(ks, g, j, extended ? extended_end_kind(g, j, 1) : 0, extended ? extended_end_kind(g, j, 2) : 0);
}

void cmww(FillContext& fc, int j, int i1, int i2, std::span<fill_complex> cm, int nr, std::span<fill_complex> cw,
          int nw, int mode) {
  const StructureTables& g = fc.geo;
  KernelState& ks = fc.ks;
  const JunctionList& list = fc.list;
  set_source(ks, g, j);
  const int n = list.junction_count;
  for (int i = i1; i <= i2; ++i) {
    const int e = i - i1 + 1;
    const TangentialField t = tangential_field(ks, g, i, i - j);
    // distributed over every basis function nonzero on the source
    for (int k = 1; k <= n; ++k) {
      placed(cm, nr, cw, nw, mode, list.junction_segs[k], e) +=
          t.ek * list.junction_coef_a[k] + t.es * list.junction_coef_b[k] + t.ec * list.junction_coef_c[k];
    }
  }
}

void set_fill_pairs_per_thread(long long pairs) {
  pairs_per_thread.store(pairs > 0 ? pairs : default_pairs_per_thread, std::memory_order_relaxed);
}

void cmset(FillContext& fc, const StoragePlan& plan, const SegmentLoads& loads, int load_count, int nrow,
           std::span<complex> matrix, real approx_value, int kernel_value, MatrixBlockFile* matrix_file) {
  const StructureTables& g = fc.geo;
  const int cell_neq = g.cell_neq();
  const int neq = g.NEQ();
  if (cell_neq < 1) return;  // nothing to fill
  const int n_cells = neq / cell_neq;
  const bool on_file = plan.matrix_case > 2;
  const bool symmetric = plan.matrix_case == 2 || plan.matrix_case == 4 || plan.matrix_case == 5;

  // contract with the storage plan
  const std::size_t block_size = static_cast<std::size_t>(plan.block_cols) * static_cast<std::size_t>(nrow);
  if ((g.n_seg > 0 && g.n_seg_cell < 1) || plan.n_matrix_blocks < 1 || plan.block_cols < 1 || plan.last_block_cols < 1 ||
      plan.last_block_cols > plan.block_cols || nrow < neq || matrix.size() < block_size ||
      (plan.n_matrix_blocks - 1) * plan.block_cols + plan.last_block_cols > cell_neq) {
    throw std::invalid_argument("cmset: storage plan does not fit the structure");
  }
  if (symmetric && n_cells > SymmetryModes::max_cells) {
    throw std::invalid_argument("cmset: more cells than the symmetric-mode table holds");
  }
  if (on_file && matrix_file == nullptr) throw std::invalid_argument("cmset: no matrix file");

  if (on_file) matrix_file->rewind();
  fc.ks.notes.begin(&fc.report);  // where intx notes a limited step
  fc.ks.far_approx_distance = approx_value;
  fc.ks.extended_kernel = kernel_value;
  SourceTable src;
  build_sources(fc, src);
  // The columns of a block, summed in the fill precision and rounded once
  // into the stored block.
  std::vector<fill_complex> acc(block_size);

  for (int b = 1; b <= plan.n_matrix_blocks; ++b) {
    const int w = b == plan.n_matrix_blocks ? plan.last_block_cols : plan.block_cols;
    const int i1 = (b - 1) * plan.block_cols + 1;
    const int i2 = i1 + w - 1;
    // The whole block record, so that the columns of a short last block
    // written to file are zero rather than left from the block before.
    std::fill(matrix.begin(), matrix.begin() + static_cast<std::ptrdiff_t>(block_size), complex(0, 0));

    const long long pairs = static_cast<long long>(w) * (g.n_seg + g.n_patch);
    const long long per_thread = pairs_per_thread.load(std::memory_order_relaxed);
    const int threads = static_cast<int>(std::clamp<long long>(pairs / per_thread, 1, thread_count()));
    if (threads > 1 && fc.ks.notes.report != nullptr) {
      fill_shared(fc, src, loads, load_count, nrow, n_cells, i1, i2, acc, threads);
    } else {
      fill_block(fc, src, loads, load_count, nrow, n_cells, i1, i2, acc);
    }

    // every element rounded once into the stored block
    for (int col = 1; col <= w; ++col) {
      const fill_complex* a = acc.data() + static_cast<std::size_t>(col - 1) * nrow;
      complex* m = matrix.data() + static_cast<std::size_t>(col - 1) * nrow;
      for (int r = 0; r < neq; ++r) m[r] = complex(a[r]);
    }

    // symmetric modes: each column's cell values v_L become
    // sum_L v_L (mode 1) and v_1 + sum_{L>=2} S(K, L) v_L (mode K)
    if (symmetric) {
      std::array<complex, SymmetryModes::max_cells + 1> v{};
      for (int col = 1; col <= w; ++col) {
        complex* base = matrix.data() + static_cast<std::size_t>(col - 1) * nrow;
        for (int r = 0; r < cell_neq; ++r) {
          for (int l = 1; l <= n_cells; ++l) v[l] = base[r + (l - 1) * cell_neq];
          complex sum = v[1];
          for (int l = 2; l <= n_cells; ++l) sum = sum + v[l];
          base[r] = sum;
          for (int kk = 2; kk <= n_cells; ++kk) {
            complex s = v[1];
            for (int l = 2; l <= n_cells; ++l) s = s + plan.symmetry_modes(kk, l) * v[l];
            base[r + (kk - 1) * cell_neq] = s;
          }
        }
      }
    }

    if (on_file) matrix_file->write_record(matrix.first(block_size));
  }
  fc.ks.notes.end();
  if (on_file) matrix_file->rewind();
}

}  // namespace kel
