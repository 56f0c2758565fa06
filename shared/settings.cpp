/*
 * Reads one whole-number setting from the environment and falls back, with a warning, when the
 * text is unusable.
 */
#include "shared/settings.hpp"

#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace kel {

long long count_setting(const char* name, long long fallback, long long lo, long long hi) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // Rejects empty text, trailing characters ("12x") and overflow, which strtoll reports through
  // errno.
  if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) {
    std::cerr << " WARNING - " << name << "=" << text << " IS NOT A WHOLE NUMBER FROM " << lo << " TO " << hi
              << "; " << fallback << " USED" << std::endl;
    return fallback;
  }
  return v;
}

}  // namespace kel
