// Number of threads the programs may use for their parallel stages.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace kel {

// The setting KELVANE_THREADS (a whole number from 1 to 1024), else the
// hardware's thread count. Read once; an unusable value is reported on
// stderr and the hardware's count used. Results never depend on it.
int thread_count();

// Overrides the count for the rest of the process (tests and benchmarks
// compare counts in one run); 0 returns to the setting.
void set_thread_count(int count);

// Threads for `work` units of work when each thread should have at least
// `per_thread` of them: from 1 to thread_count().
inline int threads_for(long long work, long long per_thread) {
  return static_cast<int>(std::clamp<long long>(work / std::max(per_thread, 1LL), 1, thread_count()));
}

// Calls work(i, t) for every i in [0, count) on `threads` threads (the
// caller's one of them, t = 0), t the thread's number; the indices are taken
// in increasing order, `piece` at a time. work must not throw.
template <class Work>
void parallel_for(std::size_t count, int threads, std::size_t piece, Work&& work) {
  piece = std::max<std::size_t>(piece, 1);
  const std::size_t pieces = (count + piece - 1) / piece;
  threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), pieces));
  std::atomic<std::size_t> next{0};
  auto run = [&](int t) {
    for (std::size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      const std::size_t end = std::min(count, (p + 1) * piece);
      for (std::size_t i = p * piece; i < end; ++i) work(i, t);
    }
  };
  if (threads <= 1) {
    run(0);
    return;
  }
  std::vector<std::thread> crew;
  for (int t = 1; t < threads; ++t) crew.emplace_back(run, t);
  run(0);
  for (auto& th : crew) th.join();
}

}  // namespace kel
