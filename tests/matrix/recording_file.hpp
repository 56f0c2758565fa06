// A matrix block file in memory: the records the fill writes, in order.
#pragma once

#include <span>
#include <vector>

#include "solver/matrix/fill.hpp"

namespace kel::test {

class RecordingFile : public MatrixBlockFile {
 public:
  std::vector<std::vector<complex>> records;
  int rewinds = 0;
  void rewind() override { ++rewinds; }
  void write_record(std::span<const complex> v) override { records.emplace_back(v.begin(), v.end()); }
};

}  // namespace kel::test
