#include "solver/geometry/generators.hpp"

#include <algorithm>
#include <cmath>

#include "shared/stop.hpp"
#include "solver/geometry/capacity.hpp"

namespace kel {

namespace {


// Common prologue of the generators: the slots of the new segments and the
// symmetry reset. Returns the first new segment number.
int start_segments(StructureTables& geo, Report& report, int NS) {
  const int add = NS > 0 ? NS : 0;
  reserve_slots(geo, report, add, 0);
  const int s0 = geo.n_seg + 1;
  geo.n_seg += add;
  geo.n_seg_cell = geo.n_seg;
  geo.n_patch_cell = geo.n_patch;
  geo.symmetry_flag = 0;
  return s0;
}

bool equal_segments(real rdel) { return std::fabs(rdel - 1.0f) < 1.0e-6f; }

}  // namespace

bool wire_grading_defined(real rdel, int NS) {
  if (NS < 1 || equal_segments(rdel)) return true;
  return 1.0f - std::pow(rdel, static_cast<real>(NS)) != 0.0f;
}

void wire(StructureTables& geo, Report& report, real x1, real y1, real z1, real x2, real y2,
          real z2, real rad, real rdel, real rrad, int NS, int tag) {
  const int s0 = start_segments(geo, report, NS);
  if (NS < 1) return;

  const real dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  real sx, sy, sz;  // step vector
  real f, r;        // length factor of the current segment and its ratio
  if (equal_segments(rdel)) {
    const real ns = static_cast<real>(NS);
    sx = dx / ns;
    sy = dy / ns;
    sz = dz / ns;
    f = 1.0f;
    r = 1.0f;
  } else {
    // Graded: first length L(1 - rdel) / (1 - rdel^NS), each next rdel times
    // the previous one, along the unit vector of the wire.
    const real L = std::sqrt(dx * dx + dy * dy + dz * dz);
    sx = dx / L;
    sy = dy / L;
    sz = dz / L;
    f = L * (1.0f - rdel) / (1.0f - std::pow(rdel, static_cast<real>(NS)));
    r = rdel;
  }

  real px = x1, py = y1, pz = z1, rho = rad;
  for (int i = s0; i <= geo.n_seg; ++i) {
    const real qx = px + f * sx, qy = py + f * sy, qz = pz + f * sz;
    set_segment(geo, i, px, py, pz, qx, qy, qz, rho, tag);
    f = f * r;
    rho = rho * rrad;
    px = qx;
    py = qy;
    pz = qz;
  }
  // The far end exactly as given, without the accumulated rounding.
  geo.seg_length[geo.n_seg] = x2;
  geo.seg_dir_x[geo.n_seg] = y2;
  geo.seg_dir_y[geo.n_seg] = z2;
}

void arc(StructureTables& geo, Report& report, int tag, int NS, real arc_radius, real angle1,
         real angle2, real rad) {
  const int s0 = start_segments(geo, report, NS);
  if (std::fabs(angle2 - angle1) >= 360.0f) {
    report.write("(' ERROR -- ARC ANGLE EXCEEDS 360. DEGREES')");
    stop_run();
  }
  if (NS < 1) return;

  real theta = angle1 * deg_to_rad;
  const real delta = (angle2 - angle1) * deg_to_rad / static_cast<real>(NS);
  real xs = arc_radius * std::cos(theta), zs = arc_radius * std::sin(theta);
  for (int i = s0; i <= geo.n_seg; ++i) {
    theta = theta + delta;
    const real xe = arc_radius * std::cos(theta), ze = arc_radius * std::sin(theta);
    set_segment(geo, i, xs, 0.0f, zs, xe, 0.0f, ze, rad, tag);
    xs = xe;
    zs = ze;
  }
}

void helix(StructureTables& geo, Report& report, real S, real HL, real A1, real B1, real A2,
           real B2, real rad, int NS, int tag) {
  constexpr real pi_helix = 3.1415925f;  // this routine's own rounding of pi
  constexpr real two_pi_helix = 2.0f * pi_helix;

  const int s0 = start_segments(geo, report, NS);
  const real hl = std::fabs(HL);
  const real zstep = NS > 0 ? std::fabs(HL / static_cast<real>(NS)) : 0.0f;

  real z1 = 0.0f;
  for (int i = s0; i <= geo.n_seg; ++i) {
    if (i > s0) z1 = z1 + zstep;
    const real z2 = z1 + zstep;
    const real w1 = two_pi_helix * z1 / S, w2 = two_pi_helix * z2 / S;
    real x1, y1, x2, y2;
    if (A1 == A2) {
      if (B1 == 0.0f) B1 = A1;
      x1 = A1 * std::cos(w1);
      y1 = B1 * std::sin(w1);
      x2 = A1 * std::cos(w2);
      y2 = B1 * std::sin(w2);
    } else {
      if (B2 == 0.0f) B2 = A2;
      // Radii linear in z from (A1, B1) at z = 0 to (A2, B2) at z = |HL|.
      const real a1 = A1 + (A2 - A1) * z1 / hl, b1 = B1 + (B2 - B1) * z1 / hl;
      const real a2 = A1 + (A2 - A1) * z2 / hl, b2 = B1 + (B2 - B1) * z2 / hl;
      x1 = a1 * std::cos(w1);
      y1 = b1 * std::sin(w1);
      x2 = a2 * std::cos(w2);
      y2 = b2 * std::sin(w2);
    }
    if (HL <= 0.0f) {  // opposite winding sense
      std::swap(x1, y1);
      std::swap(x2, y2);
    }
    set_segment(geo, i, x1, y1, z1, x2, y2, z2, rad, tag);
  }

  if (A1 != A2) {
    const real cone = std::atan(A2 / (hl + hl * A1 / (A2 - A1)));
    report.write("(5X,'THE CONE ANGLE OF THE SPIRAL IS',F10.4)", {cone});
    return;
  }
  real pitch, turn;
  if (B1 == A1) {
    pitch = std::atan(S / (two_pi_helix * A1));
    turn = two_pi_helix * A1 / std::cos(pitch);
  } else {
    // Elliptical helix: an equivalent diameter, informative only.
    const real a = 2.0f * std::max(A1, B1), b = 2.0f * std::min(A1, B1);
    const real d = std::sqrt(((a * a + b * b) / 2.0f) * a);
    pitch = std::atan(S / (pi_helix * d));
    turn = two_pi_helix * d;
  }
  report.write("(5X,'THE PITCH ANGLE IS',F10.4/5X,'THE LENGTH OF WIRE/TURN IS',F10.4)",
               {pitch * 180.0f / pi_helix, turn});
}

real atgn2(real a, real b) {
  if (a == 0.0f && b == 0.0f) return 0.0f;
  return std::atan2(a, b);
}

}  // namespace kel
