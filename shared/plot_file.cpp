#include "shared/plot_file.hpp"

#include <cmath>

#include "shared/stop.hpp"

namespace kel {

void PlotFile::record(std::initializer_list<FmtArg> values) {
  if (!file_) {
    file_ = std::fopen(path_.c_str(), "w");
    if (!file_) stop_run(" ERROR OPENING PLOT FILE " + path_);
  }
  line_.clear();
  char buf[48];
  for (const FmtArg& v : values) {
    switch (v.kind) {
      case FmtArg::Kind::integer:
        std::snprintf(buf, sizeof buf, " %lld", v.i);
        break;
      case FmtArg::Kind::real:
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
  std::fwrite(line_.data(), 1, line_.size(), file_);
}

void PlotFile::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace kel
