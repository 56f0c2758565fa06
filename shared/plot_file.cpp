#include "shared/plot_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <filesystem>
#include <system_error>

#include "shared/stop.hpp"

namespace kel {

void PlotFile::keep_apart(std::string path, std::string what) {
  guarded_.push_back({std::move(path), std::move(what)});
}

void PlotFile::open() {
  // Same device and inode, through symbolic or hard links alike; a plot
  // file that does not exist yet is none of them.
  for (const Guarded& g : guarded_) {
    std::error_code ec;
    if (std::filesystem::equivalent(path_, g.path, ec) && !ec)
      stop_run(" ERROR - THE PLOT FILE " + path_ + " IS " + g.what + " " + g.path + "; NOTHING WRITTEN TO IT");
  }
  // A symbolic link is followed: its target is the file replaced.
  namespace fs = std::filesystem;
  std::error_code ec;
  target_ = path_;
  if (fs::exists(path_, ec)) {
    const fs::path real = fs::canonical(path_, ec);
    if (!ec) target_ = real.string();
    if (!fs::is_regular_file(target_, ec)) {
      file_ = std::fopen(path_.c_str(), "w");
      if (!file_) stop_run(" ERROR OPENING PLOT FILE " + path_ + ": " + std::strerror(errno));
      return;
    }
    // a file the user may not write is not replaced either
    if (::access(target_.c_str(), W_OK) != 0)
      stop_run(" ERROR OPENING PLOT FILE " + path_ + ": " + std::strerror(errno));
  }
  std::minstd_rand gen(static_cast<unsigned>(std::random_device{}()) ^
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
    temporary_ = target_ + ".tmp" + std::to_string(gen() % 1000000u);
    file_ = std::fopen(temporary_.c_str(), "wx");
  }
  if (!file_) {
    // a directory that takes no new file: the plot file itself, in place
    temporary_.clear();
    file_ = std::fopen(path_.c_str(), "w");
    if (!file_) stop_run(" ERROR OPENING PLOT FILE " + path_ + ": " + std::strerror(errno));
    return;
  }
  // the new file keeps the permissions of the one it replaces
  const fs::file_status old = fs::status(target_, ec);
  if (!ec && fs::exists(old)) fs::permissions(temporary_, old.permissions(), ec);
}

void PlotFile::finish(bool keep) {
  if (temporary_.empty()) return;
  const std::string tmp = std::move(temporary_);
  temporary_.clear();
  if (keep && std::rename(tmp.c_str(), target_.c_str()) == 0) return;
  const int err = errno;
  std::remove(tmp.c_str());
  if (keep) fail(err);
}

void PlotFile::record(std::initializer_list<FmtArg> values) {
  if (failed_) return;
  if (!file_) open();
  line_.clear();
  char buf[48];
  for (const FmtArg& v : values) {
    switch (v.kind) {
      case FmtArg::Kind::integer:
        std::snprintf(buf, sizeof buf, " %lld", v.i);
        break;
      case FmtArg::Kind::floating:
        // Single-precision values: nine significant digits round-trip.
        std::snprintf(buf, sizeof buf, " %.8E", v.r);
        break;
      case FmtArg::Kind::text:
        line_ += ' ';
        line_ += v.s;
        continue;
    }
    line_ += buf;
  }
  line_ += '\n';
  errno = 0;
  if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size() || std::ferror(file_)) fail(errno);
}

void PlotFile::close() {
  if (!file_) return;
  errno = 0;
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  const int flush_errno = errno;
  const bool closed = std::fclose(file_) == 0;
  const int close_errno = errno;
  file_ = nullptr;
  const bool whole = !failed_ && flushed && closed;
  if (!whole) finish(false);
  if (failed_) return;
  if (!flushed) fail(flush_errno);
  if (!closed) fail(close_errno);
  finish(true);
}

void PlotFile::fail(int err) {
  failed_ = true;
  stop_run(write_failure_message("THE PLOT FILE " + path_, err));
}

void PlotFile::discard() {
  if (!file_) return;
  const bool whole = std::fflush(file_) == 0 && !std::ferror(file_) && !failed_;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  // the records written so far, unless a write failed; no stop from here
  if (temporary_.empty()) return;
  if (whole && closed && std::rename(temporary_.c_str(), target_.c_str()) == 0) {
    temporary_.clear();
    return;
  }
  std::remove(temporary_.c_str());
  temporary_.clear();
}

}  // namespace kel
