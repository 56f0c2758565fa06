// Patch interactions of the matrix fill. The patch field kernels (hsfld,
// unere, pcint, hintg) are not part of this build yet: a structure with
// patches cannot be filled, and saying so beats a matrix with holes.
#include <stdexcept>
#include <string>

#include "solver/matrix/fill.hpp"

namespace kel {
namespace {

[[noreturn]] void no_patch_kernels(const char* routine) {
  throw std::logic_error(std::string(routine) + ": patch field kernels not available");
}

}  // namespace

void cmws(FillContext&, int, int, int, std::span<complex>, int, std::span<complex>, int, int) {
  no_patch_kernels("cmws");
}

void cmsw(FillContext&, int, int, int, int, std::span<complex>, std::span<complex>, int, int, int) {
  no_patch_kernels("cmsw");
}

void cmss(FillContext&, int, int, int, int, std::span<complex>, int, int) { no_patch_kernels("cmss"); }

}  // namespace kel
