// Whole-file replacement: the bytes go to a fresh temporary beside the
// target (same directory, so the same file system) that is renamed over the
// target once it is complete. An interrupted writer leaves the old file, or
// none, never a truncated one.
#pragma once

#include <span>
#include <string>

namespace kel {

// Returns "" on success, else the reason (the temporary is removed and
// `path` is left as it was).
std::string replace_file(const std::string& path, std::span<const unsigned char> bytes);

}  // namespace kel
