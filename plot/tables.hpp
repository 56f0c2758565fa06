// The results of one report as tables of rows, one table per kind of
// report table; every row carries its context (structure, frequency,
// solution) as leading columns. Numbers read from the report keep the
// form of the field they came from, so that they are written back at the
// precision they were printed with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kel::plot {

struct Column {
  std::string name;  // with its unit, e.g. "Z_re_ohm"
  char fmt;          // 'I' integer, 'F' fixed, 'E' exponent (d decimals), 'G' derived, 'T' text
  int d = 0;
  int slot = 0;      // index among the table's numeric or text cells
};

class Table {
 public:
  Table() = default;
  explicit Table(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  const std::vector<Column>& columns() const { return cols_; }
  std::size_t rows() const { return rows_; }
  bool empty() const { return rows_ == 0; }

  void add_column(std::string name, char fmt, int d = 0);
  // Index of the column `name`; throws std::out_of_range when absent.
  int column(const std::string& name) const;

  // A row is built by appending every numeric cell and every text cell in
  // column order, then closing it.
  void push(double v) { nums_.push_back(v); }
  void push_text(std::string s) { texts_.push_back(std::move(s)); }
  void end_row();

  double num(std::size_t row, int col) const { return nums_[row * n_num_ + cols_[col].slot]; }
  const std::string& text(std::size_t row, int col) const { return texts_[row * n_text_ + cols_[col].slot]; }

 private:
  std::string name_;
  std::vector<Column> cols_;
  std::vector<double> nums_;
  std::vector<std::string> texts_;
  std::size_t n_num_ = 0, n_text_ = 0, rows_ = 0;
};

// The kinds of table, in the order they are written.
enum TableKind {
  t_segments,
  t_patches,
  t_input,
  t_network_points,
  t_currents,
  t_charges,
  t_patch_currents,
  t_power,
  t_patterns,
  t_near_electric,
  t_near_magnetic,
  t_ground_wave,
  t_coupling,
  t_impedance,
  t_receiving,
  t_receiving_normalized,
  t_kind_count
};

struct StructureInfo {
  int index = 0;                       // 1-based, a new one after each NX
  int line = 0;                        // line of its banner
  std::vector<std::string> comments;   // the comment lines, trimmed
  std::string title() const { return comments.empty() ? std::string() : comments.front(); }
};

struct FrequencyInfo {
  int structure = 0;
  int index = 0;  // 1-based within the structure
  double mhz = 0, wavelength_m = 0;
  int line = 0;
};

// One RADIATION PATTERNS table: rows first_row .. first_row + rows - 1 of
// the pattern table.
struct PatternInfo {
  int structure = 0, frequency = 0, solution = 0, pattern = 0;
  double mhz = 0;
  bool directive = false;  // directive gains instead of power gains
  bool vert_hor = true;    // partial gains vertical/horizontal, else major/minor axis
  std::size_t first_row = 0, rows = 0;
  int line = 0;
};

struct ParsedReport {
  double z0_ohm = 50;
  std::vector<StructureInfo> structures;
  std::vector<FrequencyInfo> frequencies;
  std::vector<PatternInfo> patterns;
  std::vector<Table> tables;  // indexed by TableKind
  int missing_fields = 0;     // fields printed as asterisks
  std::vector<std::string> notes;  // what was read but is not a value (line: text)

  const Table& table(TableKind k) const { return tables[k]; }
};

}  // namespace kel::plot
