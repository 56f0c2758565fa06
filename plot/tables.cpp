/*
 * Stores rows as two flat arrays, numbers and texts, addressed by row and slot.
 */
#include "plot/tables.hpp"

#include <stdexcept>

namespace kel::plot {

void Table::add_column(std::string name, char fmt, int d) {
  Column c{std::move(name), fmt, d, 0};
  // Numeric and text columns count separately: formats I, T, F get slots 0, 0, 1.
  c.slot = static_cast<int>(fmt == 'T' ? n_text_++ : n_num_++);
  cols_.push_back(std::move(c));
}

int Table::column(const std::string& name) const {
  for (std::size_t i = 0; i < cols_.size(); ++i)
    if (cols_[i].name == name) return static_cast<int>(i);
  throw std::out_of_range("table " + name_ + " has no column " + name);
}

void Table::end_row() {
  ++rows_;
  // Compares running totals, so every column must be added before the first row closes.
  if (nums_.size() != rows_ * n_num_ || texts_.size() != rows_ * n_text_)
    throw std::logic_error("table " + name_ + ": a row of the wrong size");
}

}  // namespace kel::plot
