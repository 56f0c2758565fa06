// Small helpers for the geometry tests: segments written straight into the
// tables in building form, and the text of a stopped run.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "shared/format.hpp"
#include "shared/stop.hpp"
#include "solver/geometry/structure_tables.hpp"

namespace geotest {

using kel::real;
using kel::StructureTables;

inline std::unique_ptr<StructureTables> empty_tables() {
  return std::make_unique<StructureTables>();
}

// Appends one segment from a to b (building form), radius 0.001.
inline int add_segment(StructureTables& g, std::array<real, 3> a, std::array<real, 3> b,
                       int tag = 1) {
  const int i = ++g.n_seg;
  kel::set_segment(g, i, a[0], a[1], a[2], b[0], b[1], b[2], 0.001f, tag);
  g.n_seg_cell = g.n_seg;
  return i;
}

inline std::array<real, 3> end1(const StructureTables& g, int i) {
  return {g.seg_x[i], g.seg_y[i], g.seg_z[i]};
}
inline std::array<real, 3> end2(const StructureTables& g, int i) {
  return {g.seg_length[i], g.seg_dir_x[i], g.seg_dir_y[i]};
}

// Runs f, which must stop the run; returns the stop's console text.
inline std::string expect_stop(const std::function<void()>& f) {
  try {
    f();
  } catch (const kel::RunStop& stop) {
    return stop.console.empty() ? std::string("<stopped>") : stop.console;
  }
  ADD_FAILURE() << "the run did not stop";
  return {};
}

// The report text split into lines.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Last line of the report.
inline std::string last_line(const kel::Report& r) {
  auto v = lines(r.text());
  return v.empty() ? std::string() : v.back();
}

}  // namespace geotest
