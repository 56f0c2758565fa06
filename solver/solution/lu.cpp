#include "solver/solution/lu.hpp"

#include <cassert>
#include <cstddef>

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

}  // namespace

void factr(int n, std::span<complex> a, std::span<int> ip, int ndim,
           std::span<lu_complex> work, Report& report) {
  assert(n <= ndim && fits(a.size(), n, ndim));
  assert(ip.size() >= static_cast<std::size_t>(n) && work.size() >= static_cast<std::size_t>(n));
  const std::ptrdiff_t ld = ndim;
  // M(i, j), both from 1: coefficient of unknown j in equation i.
  auto at = [&](int i, int j) -> complex& { return a[(j - 1) + (i - 1) * ld]; };
  auto d = [&](int k) -> lu_complex& { return work[k - 1]; };  // working column, from 1

  for (int r = 1; r <= n; ++r) {
    // working column: unknown r of every equation (still the original values)
    for (int k = 1; k <= n; ++k) d(k) = wide(at(k, r));

    // apply the earlier elimination steps to it, storing U(1 .. r-1, r);
    // the column keeps its double value, the stored U its rounding
    for (int j = 1; j < r; ++j) {
      const int p = ip[j - 1];
      const lu_complex aj = d(p);
      at(j, r) = narrow(aj);
      d(p) = d(j);
      for (int i = j + 1; i <= n; ++i) d(i) = d(i) - wide(at(i, j)) * aj;
    }

    // pivot search over r .. n; ties go to the later equation
    double dmax = measure(d(r));
    ip[r - 1] = r;
    for (int k = r + 1; k <= n; ++k) {
      const double elmag = measure(d(k));
      if (elmag >= dmax) {
        dmax = elmag;
        ip[r - 1] = k;
      }
    }
    const bool small = dmax < small_pivot_measure;

    // diagonal of U, then the multipliers of column r (divided by the
    // stored diagonal, so that L U reproduces the column)
    const int p = ip[r - 1];
    at(r, r) = narrow(d(p));
    d(p) = d(r);
    if (r < n) {
      const lu_complex c = lu_complex(1, 0) / wide(at(r, r));
      for (int i = r + 1; i <= n; ++i) at(i, r) = narrow(d(i) * c);
    }

    if (small) report.write("(' ','PIVOT(',I3,')=',1P,E16.8)", {r, static_cast<real>(dmax)});
  }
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
