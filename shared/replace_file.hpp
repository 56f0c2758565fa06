// Whole-file replacement: the bytes go to a fresh temporary beside the
// target (same directory, so the same file system) that is renamed over the
// target once it is complete. An interrupted writer leaves the old file, or
// none, never a truncated one.
#pragma once

#include <span>
#include <string>

namespace kel {

// Returns "" on success, else the reason (the temporary is removed and
// `path` is left as it was). `shown` names the file in the reason (default
// `path`); with `keep_permissions` a replaced file's permissions pass to the
// new one.
std::string replace_file(const std::string& path, std::span<const unsigned char> bytes,
                         const std::string& shown = {}, bool keep_permissions = false);

}  // namespace kel
