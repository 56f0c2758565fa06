#include "solver/solution/lu.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "shared/threads.hpp"
#include "solver/solution/panel_sweep.hpp"

namespace kel {

namespace {

// Squared magnitude as the real part of d * conj(d).
inline double measure(lu_complex d) { return d.real() * d.real() + d.imag() * d.imag(); }

[[maybe_unused]] bool fits(std::size_t size, int n, int ndim) {
  return n <= 0 || size >= static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(ndim) +
                               static_cast<std::size_t>(n);
}

inline lu_complex wide(complex v) { return lu_complex(v.real(), v.imag()); }
inline complex narrow(lu_complex v) {
  return complex(static_cast<real>(v.real()), static_cast<real>(v.imag()));
}

// ---------------------------------------------------------------------------
// Blocked elimination.
//
// The factors are defined by the column-by-column elimination: column r is
// the working column of unknown r (in double) taken through steps 1 .. r-1
// in order, where step j applies interchange ip(j), stores the element a_j
// it leaves in row j rounded as U(j, r), and subtracts L(i, j) a_j (L as
// stored, in single) from every element below row j; then the pivot search,
// and the multipliers rounded from the elements times 1 / U(r, r).
//
// Only interchanges move elements, so the steps can be replayed on a panel
// of columns at once in any arrangement that carries each multiplier with
// its element: the panel is loaded in the row order after all earlier
// interchanges, and the multipliers are kept in a copy Lp whose row q is
// the row that ends at position q (the later interchanges applied to the
// earlier columns). Each element then receives exactly the terms
// L(i, j) a_j of the column elimination, in increasing j, each product
// formed and subtracted as there, so the factors are bitwise the same. The
// steps of the panel's own columns are applied right-looking within the
// panel, again in step order for every element.
//
// The panel is held in double with separate real and imaginary parts, row
// by row (panel_width values per row), so that one step updates a row of
// the panel with whole vectors; the products are formed with the
// multiplier broadcast, (lr ar - li ai, lr ai + li ar), as the complex
// product forms them.

constexpr int panel_width = panel::width;  // columns eliminated together
constexpr int step_chunk = 64;   // steps applied per sweep of the panel
constexpr int thread_order = 400;  // below this one thread

using panel::v4d;
using panel::load;
using panel::store;
using PanelView = panel::View;

inline std::size_t lp_offset(int q) {
  return static_cast<std::size_t>(q) * static_cast<std::size_t>(q - 1) / 2;
}

// Runs body(t) for t = 0 .. count-1, t = 0 on the calling thread; the
// others on worker threads kept for the whole factorisation, which meet
// the caller at each barrier.
class Crew {
 public:
  explicit Crew(int count) : count_(count) {}
  int size() const { return count_; }

  // Generation-counting barrier for count_ threads: a short spin, then a
  // blocking wait (a busy machine deschedules spinning threads).
  void wait() {
    if (count_ == 1) return;
    const unsigned gen = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
      arrived_.store(0, std::memory_order_relaxed);
      generation_.store(gen + 1, std::memory_order_release);
      generation_.notify_all();
      return;
    }
    for (int spins = 0; spins < 2000; ++spins)
      if (generation_.load(std::memory_order_acquire) != gen) return;
    while (generation_.load(std::memory_order_acquire) == gen) generation_.wait(gen, std::memory_order_acquire);
  }

 private:
  int count_;
  std::atomic<int> arrived_{0};
  std::atomic<unsigned> generation_{0};
};

// Rows of a sweep dealt to thread t of count: whole pairs, nearly even.
std::pair<int, int> share(int q0, int q1, int t, int count) {
  const int pairs = (q1 - q0 + 1) / 2;
  const int b = q0 + 2 * static_cast<int>(static_cast<long long>(pairs) * t / count);
  const int e = t + 1 == count ? q1 : q0 + 2 * static_cast<int>(static_cast<long long>(pairs) * (t + 1) / count);
  return {std::min(b, q1), std::min(e, q1)};
}

// The panel's own steps, right-looking on the panel: at step r the pivot
// row is swapped into place across the panel, the multipliers of column r
// formed and stored, and the later columns updated. Each element of a later
// column receives the steps r0 .. in order, each term formed as the column
// algorithm forms it. The panel's earlier columns are dead below their
// diagonal and take the swaps and updates harmlessly.
[[gnu::always_inline]] inline void own_steps_impl(const PanelView& v, int n, int r0, int w,
                                                std::span<complex> a, std::ptrdiff_t ld, std::span<int> ip,
                                                lu_complex* own, Report& report) {
  auto at = [&](int i, int j) -> complex& { return a[j + i * ld]; };
  double* const re = v.re;
  double* const im = v.im;
  auto row = [&](int q) { return static_cast<std::size_t>(q) * panel_width; };
  for (int c = 0; c < w; ++c) {
    const int r = r0 + c;
    // pivot search over r .. n; ties go to the later equation
    double dmax = measure(lu_complex(re[row(r) + c], im[row(r) + c]));
    int p = r;
    for (int k = r + 1; k < n; ++k) {
      const double elmag = measure(lu_complex(re[row(k) + c], im[row(k) + c]));
      if (elmag >= dmax) {
        dmax = elmag;
        p = k;
      }
    }
    ip[r] = p + 1;
    if (p != r)
      for (int k = 0; k < panel_width; ++k) {
        std::swap(re[row(r) + k], re[row(p) + k]);
        std::swap(im[row(r) + k], im[row(p) + k]);
      }
    // U(r, r ..) and the multipliers of column r
    for (int k = c; k < w; ++k) at(r, r0 + k) = narrow(lu_complex(re[row(r) + k], im[row(r) + k]));
    lu_complex* const m = own + static_cast<std::size_t>(c) * n;
    if (r + 1 < n) {
      const lu_complex cr = lu_complex(1, 0) / wide(at(r, r));
      for (int i = r + 1; i < n; ++i) at(i, r) = narrow(lu_complex(re[row(i) + c], im[row(i) + c]) * cr);
      for (int i = r + 1; i < n; ++i) m[i] = wide(at(i, r));
    }
    if (dmax < small_pivot_measure)
      report.write("(' ','PIVOT(',I3,')=',1P,E16.8)", {r + 1, static_cast<real>(dmax)});
    if (c + 1 == w) break;
    // step r on the later columns
    const double* const ar = re + row(r);
    const double* const ai = im + row(r);
    for (int g = 0; g < panel_width; g += 4) {
      if (g + 4 <= c + 1) continue;  // columns up to r are finished
      const v4d a0r = load(ar + g), a0i = load(ai + g);
      for (int i = r + 1; i < n; ++i) {
        const double xr = m[i].real(), xi = m[i].imag();
        double* const dr = re + row(i) + g;
        double* const di = im + row(i) + g;
        store(dr, load(dr) - (xr * a0r - xi * a0i));
        store(di, load(di) - (xr * a0i + xi * a0r));
      }
    }
  }
}

// own_steps compiled for AVX2 and for the base instruction set, chosen by
// the processor as the sweeps are.
[[gnu::target("avx2")]] void own_steps_avx2(const PanelView& v, int n, int r0, int w, std::span<complex> a,
                                            std::ptrdiff_t ld, std::span<int> ip, lu_complex* own,
                                            Report& report) {
  own_steps_impl(v, n, r0, w, a, ld, ip, own, report);
}
void own_steps_base(const PanelView& v, int n, int r0, int w, std::span<complex> a, std::ptrdiff_t ld,
                    std::span<int> ip, lu_complex* own, Report& report) {
  own_steps_impl(v, n, r0, w, a, ld, ip, own, report);
}
void own_steps(const PanelView& v, int n, int r0, int w, std::span<complex> a, std::ptrdiff_t ld,
               std::span<int> ip, lu_complex* own, Report& report) {
  if (panel::use_avx2())
    own_steps_avx2(v, n, r0, w, a, ld, ip, own, report);
  else
    own_steps_base(v, n, r0, w, a, ld, ip, own, report);
}

void factr_blocked(int n, std::span<complex> a, std::span<int> ip, int ndim, Report& report, int threads) {
  const std::ptrdiff_t ld = ndim;
  // from 0 here: coefficient of unknown j in equation i
  auto at = [&](int i, int j) -> complex& { return a[j + i * ld]; };

  std::vector<int> origin(n);  // equation now at position q
  for (int q = 0; q < n; ++q) origin[q] = q;
  std::vector<double> lre(lp_offset(n)), lim(lp_offset(n));
  std::vector<double> pre(static_cast<std::size_t>(n) * panel_width), pim(pre.size());
  // multipliers of the panel's columns, by column, in their own row order
  std::vector<lu_complex> own(static_cast<std::size_t>(n) * panel_width);
  std::vector<std::size_t> row_at(n);
  for (int q = 0; q < n; ++q) row_at[q] = lp_offset(q);
  const PanelView v{pre.data(), pim.data(), lre.data(), lim.data(), row_at.data()};

  Crew crew(threads);
  const int count = crew.size();
  int r0 = 0, w = 0;  // the current panel (shared, read between barriers)
  std::atomic<bool> done{false};

  // Thread t's part of one panel: its rows of the load, then for each chunk
  // of earlier steps its share of the sweep. Thread 0 sweeps the rows of
  // the next chunk first and then its triangle, while the others sweep the
  // rows below; one barrier per chunk.
  auto earlier_steps = [&](int t) {
    const int panel_r0 = r0, panel_w = w;
    const int first_rows = std::min(step_chunk, panel_r0);
    {
      // thread 0 loads the rows of the first triangle, which it sweeps at once
      const int first = first_rows;
      const int q0 = t == 0 ? 0 : first + static_cast<int>(static_cast<long long>(n - first) * t / count);
      const int q1 = first + static_cast<int>(static_cast<long long>(n - first) * (t + 1) / count);
      for (int q = q0; q < q1; ++q) {
        const complex* const src = &at(origin[q], panel_r0);
        for (int c = 0; c < panel_width; ++c) {
          const complex x = c < panel_w ? src[c] : complex(0, 0);
          pre[static_cast<std::size_t>(q) * panel_width + c] = x.real();
          pim[static_cast<std::size_t>(q) * panel_width + c] = x.imag();
        }
      }
    }
    if (t == 0 && panel_r0 > 0) panel::sweep_triangle(v, 0, first_rows);
    crew.wait();
    for (int j0 = 0; j0 < panel_r0; j0 += step_chunk) {
      const int j1 = std::min(j0 + step_chunk, panel_r0);
      const int j2 = std::min(j1 + step_chunk, panel_r0);
      if (t == 0) {
        if (j1 < j2) {
          panel::sweep_block(v, j0, j1, j1, j2);
          panel::sweep_triangle(v, j1, j2);
        }
        if (count == 1) panel::sweep_block(v, j0, j1, j2, n);
      }
      if (count > 1) {
        // thread 0 also takes rows below when its own part (the rows of the
        // next chunk and its triangle, about 1.5 times as many row sweeps)
        // is less than an even share
        const int fixed = 3 * (j2 - j1) / 2;
        const int extra = std::max(0, (fixed + n - j2) / count - fixed);
        const int split = std::min(n, j2 + extra);
        if (t == 0) {
          if (j2 < split) panel::sweep_block(v, j0, j1, j2, split);
        } else {
          const auto [q0, q1] = share(split, n, t - 1, count - 1);
          if (q0 < q1) panel::sweep_block(v, j0, j1, q0, q1);
        }
      }
      crew.wait();
    }
    // U above the panel, rounded once
    const int q0 = static_cast<int>(static_cast<long long>(panel_r0) * t / count);
    const int q1 = static_cast<int>(static_cast<long long>(panel_r0) * (t + 1) / count);
    for (int q = q0; q < q1; ++q)
      for (int c = 0; c < panel_w; ++c) {
        const std::size_t o = static_cast<std::size_t>(q) * panel_width + c;
        at(q, panel_r0 + c) = narrow(lu_complex(pre[o], pim[o]));
      }
    crew.wait();  // every thread is done with this panel before it changes
  };

  std::vector<std::thread> workers;
  for (int t = 1; t < count; ++t)
    workers.emplace_back([&, t] {
      while (true) {
        crew.wait();  // a panel is set, or the end
        if (done.load(std::memory_order_acquire)) return;
        earlier_steps(t);
      }
    });

  for (r0 = 0; r0 < n; r0 += panel_width) {
    w = std::min(panel_width, n - r0);
    crew.wait();
    earlier_steps(0);
    own_steps(v, n, r0, w, a, ld, ip, own.data(), report);

    // the panel's multipliers into Lp, then its interchanges on Lp's rows
    // (row by row: each row's new entries are adjacent)
    for (int i = r0 + 1; i < n; ++i) {
      const std::size_t o = lp_offset(i) + static_cast<std::size_t>(r0);
      for (int c = 0; c < w && r0 + c < i; ++c) {
        const lu_complex m = own[static_cast<std::size_t>(c) * n + static_cast<std::size_t>(i)];
        lre[o + c] = m.real();
        lim[o + c] = m.imag();
      }
    }
    for (int s = r0; s < r0 + w; ++s) {
      const int p = ip[s] - 1;
      if (p == s) continue;
      std::swap_ranges(lre.begin() + lp_offset(s), lre.begin() + lp_offset(s) + s, lre.begin() + lp_offset(p));
      std::swap_ranges(lim.begin() + lp_offset(s), lim.begin() + lp_offset(s) + s, lim.begin() + lp_offset(p));
      std::swap(origin[s], origin[p]);
    }
  }
  done.store(true, std::memory_order_release);
  crew.wait();
  for (auto& th : workers) th.join();
}

}  // namespace

void factr(int n, std::span<complex> a, std::span<int> ip, int ndim,
           [[maybe_unused]] std::span<lu_complex> work, Report& report) {
  assert(n <= ndim && fits(a.size(), n, ndim));
  assert(ip.size() >= static_cast<std::size_t>(n) && work.size() >= static_cast<std::size_t>(n));
  // threads only where each has half a million multiply-adds per panel or
  // more: below that the barriers of each chunk cost more than they save
  const long long per_thread = 500000;
  const long long work_per_panel = static_cast<long long>(n) * n * panel_width / 2;
  const int threads = n < thread_order
                          ? 1
                          : static_cast<int>(std::clamp<long long>(work_per_panel / per_thread, 1, thread_count()));
  factr_blocked(n, a, ip, ndim, report, threads);
}

void solve(int n, std::span<const complex> a, std::span<const int> ip,
           std::span<complex> b, int ndim, std::span<lu_complex> work) {
  assert(n <= ndim && fits(a.size(), n, ndim));
  assert(ip.size() >= static_cast<std::size_t>(n) && b.size() >= static_cast<std::size_t>(n) &&
         work.size() >= static_cast<std::size_t>(n));
  const std::ptrdiff_t ld = ndim;
  auto at = [&](int i, int j) { return wide(a[(j - 1) + (i - 1) * ld]); };
  // One vector throughout: the right-hand side, then at step i of the
  // forward elimination y(i) in slot i (no later step reads or writes slot
  // i: they update slots j > i and interchange i' with ip(i') >= i' > i),
  // then in the back substitution x(i) replaces y(i), which nothing reads
  // afterwards.
  auto w = [&](int k) -> lu_complex& { return work[k - 1]; };

  for (int k = 1; k <= n; ++k) w(k) = wide(b[k - 1]);

  // forward elimination, replaying the interchanges in step order
  for (int i = 1; i <= n; ++i) {
    const int p = ip[i - 1];
    const lu_complex yi = w(p);
    w(p) = w(i);
    w(i) = yi;
    for (int j = i + 1; j <= n; ++j) w(j) = w(j) - at(j, i) * yi;
  }

  // back substitution; each sum accumulated in increasing j from zero
  for (int i = n; i >= 1; --i) {
    lu_complex s(0, 0);
    for (int j = i + 1; j <= n; ++j) s = s + at(i, j) * w(j);
    w(i) = (w(i) - s) / at(i, i);
  }

  for (int k = 1; k <= n; ++k) b[k - 1] = narrow(w(k));
}

}  // namespace kel
