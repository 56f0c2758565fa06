// Plot file (unit 8, FOR008.DAT): free-format numeric records, opened in the
// current directory on the first record written.
//
// A regular file (or none yet) is written under a fresh temporary name in
// the same directory and renamed over the plot file when it is closed, so
// that runs started together in one directory never mix their records: the
// plot file is always the whole file of one of them. A plot file that
// cannot be written completely is not renamed (the old file, or none, is
// left). A name that leads to a device or a pipe, or a directory that takes
// no new file, is written directly.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "shared/format.hpp"

namespace kel {

// The PL card: plot_kind 1 currents, 2 near fields, 3 patterns (0 none);
// the other three fields choose the values written for that kind.
struct PlotRequest {
  int plot_kind = 0, plot_opt2 = 0, plot_opt3 = 0, plot_opt4 = 0;
};

class PlotFile {
 public:
  PlotFile() = default;
  explicit PlotFile(std::string path) : path_(std::move(path)) {}
  PlotFile(const PlotFile&) = delete;
  PlotFile& operator=(const PlotFile&) = delete;
  ~PlotFile() { discard(); }

  // A file the plot file must never be (the input deck, the report): when
  // the plot path names the same file, directly or through a link, the
  // first record stops the run before anything is opened or written.
  // `what` names it in the message, e.g. "THE INPUT DECK".
  void keep_apart(std::string path, std::string what);

  // One record: the values separated by blanks, ended by a newline. A
  // failed write stops the run (RunStop) with a message naming the file.
  void record(std::initializer_list<FmtArg> values);
  // Flushes, closes and renames the temporary over the plot file; a failure
  // stops the run as a failed write does (once: a file whose write has
  // already failed closes silently, and its temporary is removed).
  void close();
  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  void open();
  [[noreturn]] void fail(int err);
  void discard();
  void finish(bool keep);  // closes the temporary and renames or removes it

  struct Guarded {
    std::string path, what;
  };
  std::string path_ = "FOR008.DAT";
  std::vector<Guarded> guarded_;
  std::FILE* file_ = nullptr;
  std::string temporary_, target_;  // temporary_ empty: written directly
  bool failed_ = false;
  std::string line_;
};

}  // namespace kel
