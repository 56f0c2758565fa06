/*
 * Finds the radiated field of the segment currents at one point near the ground and prints it as a
 * table row. Where the surface wave is not used, gfld takes the far field of ffld and applies the
 * distance factor itself. Otherwise it integrates each segment's current along a direct and an
 * image ray, passes both to gwave in one reused state, and sums the answers in x, y, z. Only the
 * finished sum is projected on the theta, phi and radial directions.
 */
#include "solver/fields/ground_wave_field.hpp"

#include <cmath>

#include "shared/format.hpp"
#include "solver/matrix/ground_wave.hpp"

namespace kel {
namespace {

constexpr real tp = 6.2831855f;  // 2*pi
constexpr real pi_gw = 3.1415927f;

}  // namespace

GroundWaveField gfld(const FarFieldSource& src, real rho, real phi, real rz) {
  const StructureTables& g = src.geo;
  const CurrentCoefficients& cur = src.cur;
  const complex zr = src.ground.ground_impedance_ratio;
  GroundWaveField out;
  const real r = std::sqrt(rho * rho + rz * rz);

  // A perfect ground takes the space wave whatever Zr holds: the ratio is
  // only set for a finite ground, and one left from an earlier GN card of
  // the structure would give the surface wave of that ground.
  if (src.ground.ground_kind == 1 || src.ground.ground_model == 1 || std::abs(zr) > 0.5f || r > 100000.0f) {
    // space wave only
    const real thet = rz >= 1.0e-20f ? std::atan(rho / rz) : 0.5f * pi_gw;
    ffld(src, thet, phi, out.eth, out.eph);
    // ffld leaves out the spherical-wave factor. With r in wavelengths, dividing by r gives volts
    // per metre; r must not be zero.
    const complex f = complex(std::cos(-tp * r), std::sin(-tp * r)) / r;
    out.eth = out.eth * f;
    out.eph = out.eph * f;
    out.erd = 0;
    return out;
  }

  // space and ground wave: every segment an element with its two rays
  GroundWaveState<real> gw;
  // These two depend on the ground alone and are set once; the loop below overwrites the ray
  // values for every segment.
  gw.u = zr;
  gw.u2 = zr * zr;
  const real phx = -std::sin(phi), phy = std::cos(phi);
  const real rx = rho * phy, ry = -rho * phx;
  complex cix = 0, ciy = 0, ciz = 0;
  for (int i = 1; i <= g.n_seg; ++i) {
    const real dx = g.seg_dir_x[i], dy = g.seg_dir_y[i], dz = g.seg_dir_z[i];
    const real x = g.seg_x[i], y = g.seg_y[i], z = g.seg_z[i];
    const real rix = rx - x, riy = ry - y;
    const real rhp = std::sqrt(rix * rix + riy * riy);
    // Less than 1E-6 wavelength away horizontally, the direction to the point is undefined, so the
    // x axis stands in and the division is avoided.
    real rhx = 1, rhy = 0;
    if (rhp >= 1.0e-6f) {
      rhx = rix / rhp;
      rhy = riy / rhp;
    }
    // Squared horizontal part of the segment direction. For a nearly vertical segment it stays
    // this tiny number, which makes the horizontal terms below vanish; otherwise its root is taken
    // and cphi, sphi describe the angle from the segment to the point.
    real calp = 1.0f - dz * dz;
    real cphi, sphi;
    if (calp < 1.0e-6f) {
      cphi = rhx;
      sphi = rhy;
    } else {
      calp = std::sqrt(calp);
      const real cphx = dx / calp, cphy = dy / calp;
      cphi = cphx * rhx + cphy * rhy;
      sphi = cphx * rhy - cphy * rhx;
    }
    // Half the segment length as a phase in radians.
    const real el = pi_gw * g.seg_length[i];
    for (int ray = 0; ray < 2; ++ray) {
      const real rfl = ray == 0 ? 1.0f : -1.0f;
      // The image lies at -z: with rz = 2 and z = 0.5 the height difference is 1.5 for the direct
      // ray and 2.5 for the image.
      const real riz = rz - z * rfl;
      const real rxyz = std::sqrt(rix * rix + riy * riy + riz * riz);
      const real rnx = rix / rxyz, rny = riy / rxyz, rnz = riz / rxyz;
      // closed-form integral of the segment current along the ray
      const real omega = -(rnx * dx + rny * dy + rnz * dz * rfl);
      const real sill = omega * el;
      const real top = el + sill;
      const real bot = el - sill;
      // Broadside to the segment omega is 0 and the quotient would be 0/0; the series gives the
      // limit 2*el. The next two quotients have the same trouble when the ray runs along the
      // segment.
      const real a = std::abs(omega) < 1.0e-7f ? (2.0f - omega * omega * el * el / 3.0f) * el
                                                : 2.0f * std::sin(sill) / omega;
      const real too = std::abs(top) < 1.0e-7f ? 1.0f - top * top / 6.0f : std::sin(top) / top;
      const real boo = std::abs(bot) < 1.0e-7f ? 1.0f - bot * bot / 6.0f : std::sin(bot) / bot;
      const real b = el * (boo - too);
      const real c = el * (boo + too);
      const complex ca = cur.cur_a[i], cb = cur.cur_b[i], cc = cur.cur_c[i];
      // Together rr + j*ri is a*ca - j*b*cb + c*cc: the sine part is odd about the segment centre,
      // so its integral is imaginary and swaps real and imaginary parts.
      const real rr = a * ca.real() + b * cb.imag() + c * cc.real();
      const real ri = a * ca.imag() - b * cb.real() + c * cc.imag();
      const real arg = tp * (x * rnx + y * rny + z * rnz * rfl);
      const complex exa = complex(std::cos(arg), std::sin(arg)) * complex(rr, ri) / tp;
      if (ray == 0) {
        gw.xx1 = exa;
        gw.r1 = rxyz;
        gw.zmh = riz;
      } else {
        gw.xx2 = exa;
        gw.r2 = rxyz;
        gw.zph = riz;
      }
    }
    const GroundWaveFields<real> e = gwave(gw);
    // The horizontal part of the segment scales with calp and the vertical part with dz; a
    // vertical segment adds nothing to the phi component.
    const complex erh = e.erh * cphi * calp + e.erv * dz;
    const complex eph = e.eph * sphi * calp;
    const complex ezh = e.ezh * cphi * calp + e.ezv * dz;
    cix += erh * rhx - eph * rhy;
    ciy += erh * rhy + eph * rhx;
    ciz += ezh;
  }
  // Common phase for the distance from the origin, without the 1/r used in the space-wave branch.
  const complex f(std::cos(-tp * r), std::sin(-tp * r));
  cix = cix * f;
  ciy = ciy * f;
  ciz = ciz * f;
  const real rnx = rx / r, rny = ry / r, rnz = rz / r;
  const real thx = rnz * phy, thy = -rnz * phx, thz = -rho / r;
  out.eth = cix * thx + ciy * thy + ciz * thz;
  out.eph = cix * phx + ciy * phy;
  out.erd = cix * rnx + ciy * rny + ciz * rnz;
  return out;
}

void write_ground_wave_heading(Report& report) {
  report.write(
      "(///,28X,' - - - RADIATED FIELDS NEAR GROUND - - -',//,8X,'- - - LOCATION - - -',10X,"
      "'- - E(THETA) - -',8X,'- - E(PHI) - -',8X,'- - E(RADIAL) - -',/,7X,'RHO',6X,'PHI',9X,'Z',"
      "12X,'MAG',6X,'PHASE',9X,'MAG',6X,'PHASE',9X,'MAG',6X,'PHASE',/,5X,'METERS',3X,'DEGREES',"
      "4X,'METERS',8X,'VOLTS/M',3X,'DEGREES',6X,'VOLTS/M',3X,'DEGREES',6X,'VOLTS/M',3X,'DEGREES',/)");
}

void write_ground_wave_line(Report& report, real rho_m, real phi_deg, real z_m, const GroundWaveField& e) {
  const real ethm = std::sqrt((e.eth * std::conj(e.eth)).real());
  const real ephm = std::sqrt((e.eph * std::conj(e.eph)).real());
  // 0P must cancel 1P before each F7.2, or the scale factor would print a phase of 45 as 450.
  report.write("(3X,F9.2,2X,F7.2,2X,F9.2,1X,3(3X,1P,E11.4,2X,0P,F7.2))",
               {rho_m, phi_deg, z_m, ethm, cang(e.eth), ephm, cang(e.eph), std::abs(e.erd), cang(e.erd)});
}

}  // namespace kel
