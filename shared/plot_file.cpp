#include "shared/plot_file.hpp"

#include <cerrno>
#include <cmath>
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
  file_ = std::fopen(path_.c_str(), "w");
  if (!file_) stop_run(" ERROR OPENING PLOT FILE " + path_ + ": " + std::strerror(errno));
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
  file_ = nullptr;
  if (failed_) return;
  if (!flushed) fail(flush_errno);
  if (!closed) fail(errno);
}

void PlotFile::fail(int err) {
  failed_ = true;
  stop_run(write_failure_message("THE PLOT FILE " + path_, err));
}

void PlotFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace kel
