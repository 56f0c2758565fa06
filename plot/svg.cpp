#include "plot/output.hpp"

namespace kel::plot {

std::vector<std::filesystem::path> write_svg(const ParsedReport&, const std::filesystem::path&) { return {}; }

}  // namespace kel::plot
