// libFuzzer target of the scratch-file path of the out-of-core storage.
//
// Part one: a program of unit operations (write, read, rewind, backspace)
// drawn from the input runs against a model held in memory; every read must
// give what the model says, bytes and end of unit alike.
// Part two: a matrix of order n in blocks of w columns (n, w, the count of
// matrices and the entries drawn from the input) factored on the units; the
// blocks must equal, bit for bit, the in-core factors of the transposed
// storage, and the solve must run through.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared/format.hpp"
#include "shared/stop.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/out_of_core.hpp"
#include "solver/solution/scratch_units.hpp"
#include "solver/solution/storage_plan.hpp"

namespace {

struct Bytes {
  const std::uint8_t* p;
  std::size_t n, at = 0;
  unsigned next() { return at < n ? p[at++] : 0u; }
  bool done() const { return at >= n; }
};

void unit_program(Bytes& in) {
  kel::Report report;
  kel::ScratchUnits units(report);
  constexpr int n_units = kel::ScratchUnits::last_unit - kel::ScratchUnits::first_unit + 1;
  struct Model {
    std::vector<std::vector<unsigned char>> records;
    std::size_t pos = 0;
  };
  Model model[n_units];
  for (int op = 0; op < 64 && !in.done(); ++op) {
    const unsigned code = in.next();
    const int k = static_cast<int>(code % n_units);
    const int unit = kel::ScratchUnits::first_unit + k;
    Model& m = model[k];
    switch ((code / n_units) % 4) {
      case 0: {  // write a record of up to 1020 bytes, filled from the input
        const std::size_t len = 4 * (in.next() % 256);
        std::vector<unsigned char> rec(len);
        for (auto& b : rec) b = static_cast<unsigned char>(in.next() ^ op);
        units.write(unit, rec.data(), rec.size());
        m.records.resize(m.pos);
        m.records.push_back(rec);
        m.pos = m.records.size();
        break;
      }
      case 1: {  // read the first bytes of the next record
        const std::size_t want = 4 * (in.next() % 256);
        std::vector<unsigned char> got(want);
        if (m.pos >= m.records.size()) {
          if (units.read(unit, got.data(), want)) std::abort();
          break;
        }
        if (m.records[m.pos].size() < want) {
          try {
            units.read(unit, got.data(), want);
            std::abort();  // a short record must stop the run
          } catch (const kel::RunStop&) {
          }
          return;  // a stopped run does not go on
        }
        if (!units.read(unit, got.data(), want)) std::abort();
        if (want > 0 && std::memcmp(got.data(), m.records[m.pos].data(), want) != 0) std::abort();
        ++m.pos;
        break;
      }
      case 2:
        units.rewind(unit);
        m.pos = 0;
        break;
      case 3:
        units.backspace(unit);
        if (m.pos > 0) --m.pos;
        break;
    }
    if (units.record_count(unit) != static_cast<int>(m.records.size()) ||
        units.position(unit) != static_cast<int>(m.pos))
      std::abort();
  }
}

// Equal values, any NaN equal to any NaN (a singular matrix gives them).
bool same_value(float x, float y) { return (std::isnan(x) && std::isnan(y)) || x == y; }
bool same_bits(kel::complex a, kel::complex b) {
  return same_value(a.real(), b.real()) && same_value(a.imag(), b.imag());
}

void blocked_factorisation(Bytes& in) {
  // at least two blocks: a matrix of one block is factored in core
  const int n = 2 + static_cast<int>(in.next() % 23);
  const int w = 1 + static_cast<int>(in.next() % static_cast<unsigned>(n - 1));
  const int p = 1 + static_cast<int>(in.next() % 3);
  kel::StoragePlan plan;
  plan.matrix_case = 3;
  plan.fact_cols_per_block = w;
  plan.fact_blocks = (n - 1) / w + 1;
  plan.fact_cols_last = n - (plan.fact_blocks - 1) * w;
  plan.block_cols = w;
  plan.n_matrix_blocks = plan.fact_blocks;
  plan.last_block_cols = plan.fact_cols_last;

  kel::Report report;
  kel::ScratchUnits units(report);
  std::vector<std::vector<kel::complex>> mats;
  for (int m = 0; m < p; ++m) {
    // small whole entries (singular matrices included), a dominant diagonal
    // when the input asks for it
    std::vector<kel::complex> s(static_cast<std::size_t>(n) * n);
    const bool dominant = in.next() & 1u;
    for (auto& v : s) {
      const unsigned b = in.next();
      v = kel::complex(static_cast<float>(static_cast<int>(b & 15u) - 8), static_cast<float>(static_cast<int>(b >> 4) - 8));
    }
    if (dominant)
      for (int i = 0; i < n; ++i) s[i + i * n] += kel::complex(static_cast<float>(16 * n), 1.0f);
    const int nb = plan.fact_blocks;
    for (int b = 0; b < nb; ++b) {
      std::vector<kel::complex> rec(static_cast<std::size_t>(w) * n, kel::complex(0, 0));
      for (int c = 0; c < w && b * w + c < n; ++c)
        std::copy_n(s.begin() + static_cast<std::ptrdiff_t>(b * w + c) * n, n, rec.begin() + static_cast<std::ptrdiff_t>(c) * n);
      kel::blckot(units, std::span<const kel::complex>(rec), 11, 0);
    }
    mats.push_back(std::move(s));
  }
  std::vector<kel::complex> a(2 * static_cast<std::size_t>(w) * n);
  std::vector<int> piv(static_cast<std::size_t>(p) * n), perm(piv.size());
  std::vector<kel::lu_complex> work(static_cast<std::size_t>(n));
  kel::facio(units, a, n, p, piv, 11, 12, 13, 14, plan, work, report);
  if (units.record_count(12) != p * plan.fact_blocks) std::abort();
  for (int m = 0; m < p; ++m) {
    std::vector<kel::complex> t(mats[m].size());
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < n; ++c) t[c + i * n] = mats[m][i + c * n];
    std::vector<int> ip(static_cast<std::size_t>(n));
    kel::Report core_report;
    kel::factr(n, t, ip, n, work, core_report);
    // A singular matrix leaves non-finite factors; what they become (inf or
    // NaN, and the pivots chosen after them) follows the compiler's complex
    // division (without Fortran rules, as in a clang build, 1/0 is
    // infinite). Finite factors must agree to the bit, and their pivots.
    const bool finite = std::all_of(t.begin(), t.end(), [](kel::complex v) {
      return std::isfinite(v.real()) && std::isfinite(v.imag());
    });
    for (int k = 0; k < n && finite; ++k)
      if (piv[m * n + k] != ip[k]) std::abort();
    for (int b = 0; b < plan.fact_blocks; ++b) {
      std::vector<kel::complex> rec(static_cast<std::size_t>(w) * n);
      kel::blckin(units, std::span<kel::complex>(rec), 12, 1, 0);
      for (int c = 0; c < w && b * w + c < n && finite; ++c)
        for (int i = 0; i < n; ++i)
          if (!same_bits(rec[i + c * n], t[(b * w + c) + i * n])) std::abort();
    }
  }
  units.rewind(12);
  kel::lunscr(units, a, n, p, perm, piv, 12, 13, 14, plan);
  if (units.record_count(13) != p * plan.fact_blocks || units.record_count(14) != p * plan.fact_blocks) std::abort();
  for (int m = 0; m < p; ++m) {
    std::vector<kel::complex> b(static_cast<std::size_t>(n), kel::complex(1, 0));
    kel::ltsolv(units, a, n, std::span<const int>(perm).subspan(static_cast<std::size_t>(m) * n, n), b, n, 1, 13, 14,
                plan);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  const bool factorisation = in.next() & 1u;
  if (factorisation)
    blocked_factorisation(in);
  else
    unit_program(in);
  return 0;
}
