/*
 * Decides the thread count: a positive override wins, else the environment setting, else the
 * hardware's count.
 */
#include "shared/threads.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace kel {

namespace {

int read_thread_count() {
  const unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown.
  const int fallback = hw == 0 ? 1 : static_cast<int>(hw);
  const char* text = std::getenv("KELVANE_THREADS");
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < 1 || v > 1024) {
    std::cerr << " WARNING - KELVANE_THREADS=" << text << " IS NOT A WHOLE NUMBER FROM 1 TO 1024; " << fallback
              << " USED" << std::endl;
    return fallback;
  }
  return static_cast<int>(v);
}

// 0 means no override; set_thread_count stores negative counts as 0 too.
std::atomic<int> override_count{0};

}  // namespace

int thread_count() {
  const int o = override_count.load(std::memory_order_relaxed);
  if (o > 0) return o;
  // Initialised once, even with concurrent callers, so the warning appears at most once; later
  // changes of the variable have no effect.
  static const int count = read_thread_count();
  return count;
}

void set_thread_count(int count) { override_count.store(count > 0 ? count : 0, std::memory_order_relaxed); }

}  // namespace kel
