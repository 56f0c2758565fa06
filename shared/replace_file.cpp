/*
 * Writes a block of bytes to a fresh temporary beside the target and renames it over the target as
 * the last step. Each failure after the temporary exists removes it again and comes back as a
 * reason in words. A signal recorded during the write counts as such a failure, checked just
 * before the rename.
 */
#include "shared/replace_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "shared/interrupt.hpp"

namespace kel {

std::string replace_file(const std::string& path, std::span<const unsigned char> bytes, const std::string& shown_as,
                         bool keep_permissions) {
  namespace fs = std::filesystem;
  const std::string& shown = shown_as.empty() ? path : shown_as;
  std::error_code ec;
  // Follows links and is taken before anything is written; for a target that does not exist yet,
  // exists(old) below is false and no permissions are copied.
  const fs::file_status old = fs::status(path, ec);
  std::minstd_rand gen(static_cast<unsigned>(std::random_device{}()) ^
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::string tmp;
  std::FILE* f = nullptr;
  for (int attempt = 0; attempt < 16 && !f; ++attempt) {
    tmp = path + ".tmp" + std::to_string(gen() % 1000000u);
    // The x mode fails on a name already taken, so another writer's temporary is not overwritten;
    // up to 16 random names are tried.
    f = std::fopen(tmp.c_str(), "wbx");
  }
  if (!f) return "CANNOT CREATE A TEMPORARY FILE FOR " + shown + ": " + std::strerror(errno);

  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
  // Saved here because fclose may change errno.
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(tmp.c_str());
    return "CANNOT WRITE " + shown + ": " + std::strerror(written ? errno : write_errno);
  }
  // An interrupted run leaves the old file.
  if (pending_interrupt() != 0) {
    std::remove(tmp.c_str());
    return "INTERRUPTED; " + shown + " NOT REPLACED";
  }
  if (keep_permissions && fs::exists(old)) fs::permissions(tmp, old.permissions(), ec);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int rename_errno = errno;
    std::remove(tmp.c_str());
    return "CANNOT REPLACE " + shown + ": " + std::strerror(rename_errno);
  }
  return {};
}

}  // namespace kel
