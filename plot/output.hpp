// The writers of kelplot: CSV files, one JSON document, SVG pictures.
// Each throws std::runtime_error naming the file it could not write.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "plot/tables.hpp"

namespace kel::plot {

// A cell as text: numbers in the form they were printed in (empty for a
// value the report did not print); `json` spells a missing or infinite
// value null and quotes texts.
std::string cell_text(const Table& t, std::size_t row, int col, bool json = false);
void append_cell(std::string& out, const Table& t, std::size_t row, int col, bool json = false);

// DIR/NAME.csv for every table that has rows; the files written.
std::vector<std::filesystem::path> write_csv(const ParsedReport& r, const std::filesystem::path& dir);

void write_json(const ParsedReport& r, std::ostream& out);
void write_json(const ParsedReport& r, const std::filesystem::path& file);

// The pictures in DIR; the files written.
std::vector<std::filesystem::path> write_svg(const ParsedReport& r, const std::filesystem::path& dir);

}  // namespace kel::plot
