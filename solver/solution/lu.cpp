#include "solver/solution/lu.hpp"

#include <cassert>
#include <cstddef>

namespace kel {

namespace {

// Squared magnitude as the real part of d * conj(d).
inline real measure(complex d) { return d.real() * d.real() + d.imag() * d.imag(); }

[[maybe_unused]] bool fits(std::size_t size, int n, int ndim) {
  return n <= 0 || size >= static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(ndim) +
                               static_cast<std::size_t>(n);
}

}  // namespace

void factr(int n, std::span<complex> a, std::span<int> ip, int ndim,
           std::span<complex> work, Report& report) {
  assert(n <= ndim && fits(a.size(), n, ndim));
  assert(ip.size() >= static_cast<std::size_t>(n) && work.size() >= static_cast<std::size_t>(n));
  const std::ptrdiff_t ld = ndim;
  // M(i, j), both from 1: coefficient of unknown j in equation i.
  auto at = [&](int i, int j) -> complex& { return a[(j - 1) + (i - 1) * ld]; };
  auto d = [&](int k) -> complex& { return work[k - 1]; };  // working column, from 1

  for (int r = 1; r <= n; ++r) {
    // working column: unknown r of every equation (still the original values)
    for (int k = 1; k <= n; ++k) d(k) = at(k, r);

    // apply the earlier elimination steps to it, storing U(1 .. r-1, r)
    for (int j = 1; j < r; ++j) {
      const int p = ip[j - 1];
      const complex aj = d(p);
      at(j, r) = aj;
      d(p) = d(j);
      for (int i = j + 1; i <= n; ++i) d(i) = d(i) - at(i, j) * aj;
    }

    // pivot search over r .. n; ties go to the later equation
    real dmax = measure(d(r));
    ip[r - 1] = r;
    for (int k = r + 1; k <= n; ++k) {
      const real elmag = measure(d(k));
      if (elmag >= dmax) {
        dmax = elmag;
        ip[r - 1] = k;
      }
    }
    const bool small = dmax < small_pivot_measure;

    // diagonal of U, then the multipliers of column r
    const int p = ip[r - 1];
    at(r, r) = d(p);
    d(p) = d(r);
    if (r < n) {
      const complex c = complex(1, 0) / at(r, r);
      for (int i = r + 1; i <= n; ++i) at(i, r) = d(i) * c;
    }

    if (small) report.write("(' ','PIVOT(',I3,')=',1P,E16.8)", {r, dmax});
  }
}

void solve(int n, std::span<const complex> a, std::span<const int> ip,
           std::span<complex> b, int ndim, std::span<complex> work) {
  assert(n <= ndim && fits(a.size(), n, ndim));
  assert(ip.size() >= static_cast<std::size_t>(n) && b.size() >= static_cast<std::size_t>(n) &&
         work.size() >= static_cast<std::size_t>(n));
  const std::ptrdiff_t ld = ndim;
  auto at = [&](int i, int j) -> const complex& { return a[(j - 1) + (i - 1) * ld]; };
  auto y = [&](int k) -> complex& { return work[k - 1]; };  // forward-eliminated vector
  auto x = [&](int k) -> complex& { return b[k - 1]; };

  // forward elimination, replaying the interchanges in step order
  for (int i = 1; i <= n; ++i) {
    const int p = ip[i - 1];
    y(i) = x(p);
    x(p) = x(i);
    const complex yi = y(i);
    for (int j = i + 1; j <= n; ++j) x(j) = x(j) - at(j, i) * yi;
  }

  // back substitution; each sum accumulated in increasing j from zero
  for (int i = n; i >= 1; --i) {
    complex s(0, 0);
    for (int j = i + 1; j <= n; ++j) s = s + at(i, j) * x(j);
    x(i) = (y(i) - s) / at(i, i);
  }
}

}  // namespace kel
