// The run's calls into the numerical Green's function file and solution:
// the file written for a WG card and read for a GF card, the storage plan of
// the new sections, their fill and factorisation.
#include <algorithm>
#include <iostream>
#include <string>

#include "shared/stop.hpp"
#include "solver/control/session.hpp"
#include "solver/control/stage_calls.hpp"
#include "solver/matrix/fill.hpp"
#include "solver/matrix/sommerfeld_ground.hpp"
#include "solver/solution/ngf_file.hpp"
#include "solver/solution/ngf_solution.hpp"
#include "solver/solution/ngf_tables.hpp"
#include "solver/solution/scratch_units.hpp"
#include "solver/solution/storage_plan.hpp"

namespace kel {
namespace {

// Unit 20 in the current directory.
constexpr const char* ngf_file_name = "FOR020.DAT";

[[noreturn]] void file_error(Session& s, const std::string& why) {
  const std::string text = "NUMERICAL GREEN'S FUNCTION FILE " + why;
  s.report.write("(/, ' ERROR - ', A)", {text});
  stop_run(" ERROR - " + text);
}

}  // namespace

void write_ngf_file(Session& s) {
  const StructureTables& g = *s.geo;
  const RunState& run = s.run;
  const StoragePlan& plan = s.storage;
  NgfFile f;
  tables_to_ngf(g, f);
  f.wavelength = s.seq.wavelength;
  f.frequency_mhz = s.seq.frequency_mhz;
  f.ground_kind = run.ground_kind;
  f.ground_model = run.ground_model;
  f.radial_wire_count = run.radial_wire_count;
  f.ground_eps_r = run.ground_eps_r;
  f.ground_sigma = ground_conductivity(run, s.seq);
  f.screen_wire_length = run.screen_wire_length;
  f.screen_wire_radius = run.screen_wire_radius;
  f.load_count = run.ld.load_count;
  f.comment_count = s.comments.comment_count;
  if (f.load_count > 0)
    f.seg_load_impedance.assign(s.loads.seg_load_impedance.begin() + 1,
                                s.loads.seg_load_impedance.begin() + 1 + g.n_seg);

  f.matrix_case = plan.matrix_case;
  f.n_matrix_blocks = plan.n_matrix_blocks;
  f.block_cols = plan.block_cols;
  f.last_block_cols = plan.last_block_cols;
  f.fact_blocks = plan.fact_blocks;
  f.fact_cols_per_block = plan.fact_cols_per_block;
  f.fact_cols_last = plan.fact_cols_last;
  f.IMAT = plan.IMAT;
  // the grids of fort.21, read by the matrix stage of this pass
  if (f.ground_model == 2) f.grid = s.sommerfeld->grid;
  const int p = f.cells();
  if (p > 1) {
    f.symmetry_modes.resize(static_cast<std::size_t>(p * p));
    for (int j = 1; j <= p; ++j)
      for (int i = 1; i <= p; ++i)
        f.symmetry_modes[static_cast<std::size_t>((i - 1) + (j - 1) * p)] = plan.symmetry_modes(i, j);
  }
  const int neq = f.NEQ();
  f.pivot_rows.assign(s.sol->pivot_rows.begin(), s.sol->pivot_rows.begin() + neq);
  for (int line = 1; line <= CommentStore::max_lines; ++line)
    put_comment_line(f, line, s.comments.lines[static_cast<std::size_t>(line - 1)]);
  if (f.matrix_case <= 2) {
    const auto& a = s.sol->interaction_matrix;
    f.matrix_records.emplace_back(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(neq) * f.cell_neq());
  } else {
    // the factors on the scratch units: case 4 one block per mode on unit
    // 13; cases 3 and 5 per mode the blocks in order (unit 13), then in
    // reverse order (unit 14)
    ScratchUnits& u = s.scratch;
    const std::size_t size = static_cast<std::size_t>(f.matrix_record_size());
    auto copy = [&](int unit, int tag) {
      std::vector<complex> record(size);
      blckin(u, std::span<complex>(record), unit, 1, tag);
      f.matrix_records.push_back(std::move(record));
    };
    u.rewind(13);
    u.rewind(14);
    for (int mode = 1; mode <= p; ++mode) {
      if (f.matrix_case == 4) {
        copy(13, 201);
        continue;
      }
      const bool plain = f.matrix_case == 3;
      for (int b = 1; b <= f.fact_blocks; ++b) copy(13, plain ? 201 : 205);
      for (int b = 1; b <= f.fact_blocks; ++b) copy(14, plain ? 203 : 207);
    }
    u.rewind(13);
    u.rewind(14);
  }

  std::string fault = check_ngf_file(f, g.limits);
  if (fault.empty()) fault = store_ngf_file(ngf_file_name, f);
  if (!fault.empty()) file_error(s, std::string(ngf_file_name) + " NOT WRITTEN: " + fault);
  print_ngf_written(s.report, f.IMAT);
}

void read_ngf_file(Session& s, int print_flag) {
  NgfFile f;
  const std::string fault = load_ngf_file(ngf_file_name, f, s.geo->limits);
  if (!fault.empty()) {
    if (fault.ends_with(ngf_tables_too_small))
      std::cerr << " KELVANE_MAX_SEGMENTS AND KELVANE_MAX_PATCHES SET THE TABLES THE FILE'S STRUCTURE IS READ INTO"
                << std::endl;
    file_error(s, fault);
  }

  StructureTables& g = *s.geo;
  ngf_to_tables(f, g);
  for (int i = 1; i <= f.n_seg; ++i)
    s.loads.seg_load_impedance[i] =
        f.load_count > 0 ? f.seg_load_impedance[static_cast<std::size_t>(i - 1)] : complex(0, 0);
  RunState& run = s.run;
  run.ld.ngf_loaded = f.load_count;
  run.frequency_mhz = f.frequency_mhz;
  s.seq.sweep_ended = false;
  run.ground_kind = f.ground_kind;
  run.ground_model = f.ground_model;
  run.radial_wire_count = f.radial_wire_count;
  run.ground_eps_r = f.ground_eps_r;
  run.ground_sigma = f.ground_sigma;
  run.screen_wire_length = f.screen_wire_length;
  run.screen_wire_radius = f.screen_wire_radius;
  // The file's grids count as read: the run reads no fort.21 for them.
  if (f.ground_model == 2) {
    s.sommerfeld->grid = f.grid;
    reset_intrp(s.sommerfeld->intrp);
  }

  StoragePlan& plan = s.storage;
  plan = StoragePlan{};
  plan.matrix_case = f.matrix_case;
  plan.n_matrix_blocks = f.n_matrix_blocks;
  plan.block_cols = f.block_cols;
  plan.last_block_cols = f.last_block_cols;
  plan.fact_blocks = f.fact_blocks;
  plan.fact_cols_per_block = f.fact_cols_per_block;
  plan.fact_cols_last = f.fact_cols_last;
  plan.IMAT = f.IMAT;
  const int p = f.cells();
  for (int j = 1; j <= p && p > 1; ++j)
    for (int i = 1; i <= p; ++i)
      plan.symmetry_modes(i, j) = f.symmetry_modes[static_cast<std::size_t>((i - 1) + (j - 1) * p)];
  s.eq.IMAT = f.IMAT;
  std::copy(f.pivot_rows.begin(), f.pivot_rows.end(), s.sol->pivot_rows.begin());
  if (f.matrix_case <= 2) {
    const std::vector<complex>& m = f.matrix_records.front();
    if (m.size() > s.sol->interaction_matrix.size()) s.sol->size_storage_area(static_cast<long long>(m.size()));
    std::copy(m.begin(), m.end(), s.sol->interaction_matrix.begin());
  } else {
    // unit 13 holds, mode after mode, the blocks in order and then in
    // reverse order (case 4: one block per mode); the solution reads both
    // sets from it in sequence
    ScratchUnits& u = s.scratch;
    u.rewind(13);
    for (const std::vector<complex>& r : f.matrix_records) blckot(u, std::span<const complex>(r), 13, 205);
    u.rewind(13);
  }

  s.comments.comment_count = f.comment_count;
  for (int line = 1; line <= CommentStore::max_lines; ++line)
    s.comments.lines[static_cast<std::size_t>(line - 1)] = comment_line(f, line);

  print_ngf_summary(s.report, f);
  if (print_flag != 0) print_ngf_segment_ends(s.report, g, f.n_seg);
}

void fbngf(Session& s) {
  EquationCounts& eq = s.eq;
  // The solution vectors hold every unknown, connection unknowns included,
  // and the patch unknowns' expansion into three components.
  const int unknowns = eq.NEQ + eq.NEQ2;
  if (unknowns > s.geo->pivot_capacity() || unknowns + s.geo->n_patch > s.geo->current_capacity()) {
    s.report.write("(/, ' ERROR - N.G.F. STRUCTURE HAS', I5, ' UNKNOWNS, MORE THAN THE SOLUTION VECTORS HOLD')",
                   {unknowns});
    stop_run(" ERROR - N.G.F. STRUCTURE HAS MORE UNKNOWNS THAN THE SOLUTION VECTORS HOLD");
  }
  const int imax = matrix_storage_capacity();
  kel::fbngf(eq, s.ngf_blocks, eq.IMAT, s.storage.matrix_case, s.report, imax);
  // the new sections' blocks lie anywhere in the area beyond the file's matrix
  const long long area = std::max<long long>(imax, eq.IMAT);
  s.sol->size_storage_area(area);
  if (imax > IRESRV || !(s.geo->limits == TableLimits{}))
    note_storage_area(s.storage, std::max<long long>(area, IRESRV), 0);
}

void fill_ngf(Session& s) {
  FillContext fc{*s.geo, s.kernel, s.junctions, s.report};
  cmngf(fc, s.eq, s.ngf_blocks, s.loads, s.run.ld.load_count, s.run.ld.ngf_loaded, s.sol->interaction_matrix,
        s.run.far_approx_distance, s.run.extended_kernel, &s.scratch);
}

void factor_ngf(Session& s) {
  facgf(s.sol->interaction_matrix, s.sol->pivot_rows, *s.geo, s.eq, s.storage, s.work_vector, s.report,
        &s.ngf_blocks, &s.scratch);
}

}  // namespace kel
