// Plot file (unit 8, FOR008.DAT): free-format numeric records, opened in the
// current directory on the first record written.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "shared/format.hpp"

namespace kel {

class PlotFile {
 public:
  PlotFile() = default;
  explicit PlotFile(std::string path) : path_(std::move(path)) {}
  PlotFile(const PlotFile&) = delete;
  PlotFile& operator=(const PlotFile&) = delete;
  ~PlotFile() { close(); }

  // One record: the values separated by blanks, ended by a newline.
  void record(std::initializer_list<FmtArg> values);
  void close();
  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  std::string path_ = "FOR008.DAT";
  std::FILE* file_ = nullptr;
  std::string line_;
};

}  // namespace kel
