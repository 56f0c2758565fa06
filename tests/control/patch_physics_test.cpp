// Structures of surface patches, and wires joined to them, against
// physics: the back-scatter of a conducting sphere against the Mie series,
// the same structure built with and without symmetry, the physical-optics
// current on the lit face of a large box, the field inside a closed body,
// and a monopole on a closed box (its impedance against the one over an
// infinite ground, and the current running on from the wire into the
// surface).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "solver/fields/far_field.hpp"
#include "solver/fields/near_field.hpp"
#include "tests/control/deck_runner.hpp"

namespace kel {
namespace {

using testing::DeckRun;
using cd = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

// Frequency of the decks: the wavelength is 1 metre (to the four digits
// of 299.8), so deck metres are wavelengths.
const std::string one_metre = "FR 0 1 0 0 299.8\n";

// sigma / lambda^2 of a perfectly conducting sphere of k*a = x, seen in
// the back-scatter direction (Mie series).
double mie_backscatter(double x) {
  const int n_max = int(x + 4 * std::cbrt(x) + 10);
  std::vector<double> j(n_max + 2), y(n_max + 2);
  j[0] = std::sin(x) / x;
  j[1] = std::sin(x) / (x * x) - std::cos(x) / x;
  y[0] = -std::cos(x) / x;
  y[1] = -std::cos(x) / (x * x) - std::sin(x) / x;
  for (int n = 1; n <= n_max; ++n) {
    j[n + 1] = (2 * n + 1) / x * j[n] - j[n - 1];
    y[n + 1] = (2 * n + 1) / x * y[n] - y[n - 1];
  }
  cd sum = 0;
  for (int n = 1; n <= n_max; ++n) {
    const cd h(j[n], -y[n]), hm(j[n - 1], -y[n - 1]);
    const cd a = j[n] / h;                                // TM: j_n(x) / h_n(x)
    const cd b = (x * j[n - 1] - n * j[n]) / (x * hm - double(n) * h);  // TE: [x j_n]' / [x h_n]'
    sum += (n % 2 == 0 ? 1.0 : -1.0) * (2 * n + 1) * (b - a);
  }
  return std::norm(sum) / (4 * pi);
}

// Arbitrary patches covering the sphere of radius a: bands of equal polar
// angle, each cut into patches of about square shape; octant x, y, z > 0
// mirrored into the octants of the sign list.
struct SpherePatch {
  double x, y, z, area;
};
std::vector<SpherePatch> octant(double a, int bands) {
  std::vector<SpherePatch> out;
  const double dt = pi / 2 / bands;
  for (int i = 0; i < bands; ++i) {
    const double t1 = i * dt, t2 = t1 + dt, tm = t1 + 0.5 * dt;
    const int n_phi = std::max(1, int(std::lround(pi / 2 * std::sin(tm) / dt)));
    const double dp = pi / 2 / n_phi;
    for (int k = 0; k < n_phi; ++k) {
      const double pm = (k + 0.5) * dp;
      out.push_back({a * std::sin(tm) * std::cos(pm), a * std::sin(tm) * std::sin(pm), a * std::cos(tm),
                     a * a * (std::cos(t1) - std::cos(t2)) * dp});
    }
  }
  return out;
}

std::string sp_cards(const std::vector<SpherePatch>& cell, const std::vector<std::array<int, 3>>& signs,
                     double z0 = 0) {
  std::string s;
  char line[160];
  for (const auto& sg : signs) {
    for (const SpherePatch& p : cell) {
      const double x = sg[0] * p.x, y = sg[1] * p.y, z = sg[2] * p.z;
      const double r = std::sqrt(x * x + y * y + z * z);
      std::snprintf(line, sizeof line, "SP 0 0 %.7f %.7f %.7f %.5f %.5f %.8f\n", x, y, z + z0,
                    std::asin(z / r) * 180 / pi, std::atan2(y, x) * 180 / pi, p.area);
      s += line;
    }
  }
  return s;
}

const std::vector<std::array<int, 3>> first_octant = {{1, 1, 1}};
const std::vector<std::array<int, 3>> quarter = {{1, 1, 1}, {1, 1, -1}};
const std::vector<std::array<int, 3>> all_octants = {{1, 1, 1},  {1, 1, -1},  {1, -1, 1},  {1, -1, -1},
                                                     {-1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1}};

// sigma / lambda^2 of the solved structure in the direction (theta, phi).
double scattering_width(const DeckRun& d, double theta, double phi) {
  const Session& s = *d.s;
  const std::span<const complex> pc =
      std::span<const complex>(s.sol->currents).subspan(std::size_t(s.geo->n_seg), 3 * std::size_t(s.geo->n_patch));
  const FarFieldSource src{*s.geo, *s.cur, pc, FarFieldGround{}};
  complex eth, eph;
  ffld(src, real(theta), real(phi), eth, eph);
  return 4 * pi * (std::norm(cd(eth)) + std::norm(cd(eph)));
}

complex patch_current(const DeckRun& d, int p, int component) {
  return d.s->sol->currents[std::size_t(d.s->geo->n_seg + 3 * (p - 1) + component)];
}

// The back-scatter of a sphere of 192 patches (one octant of 24 reflected
// into the others) follows the Mie series from the Rayleigh region into
// the resonance region.
TEST(PatchSphere, BackScatterFollowsTheMieSeries) {
  for (const double ka : {0.5, 1.0, 2.0}) {
    SCOPED_TRACE(ka);
    const std::string deck = "CE\n" + sp_cards(octant(ka / (2 * pi), 6), first_octant) + "GX 0 111\nGE\n" +
                             one_metre + "EX 1 1 1 0 0. 0. 0.\nXQ\nEN\n";
    const DeckRun d(deck);
    ASSERT_EQ(d.s->geo->n_patch, 192);
    // the wave arrives from theta = 0: back-scatter towards theta = 0
    const double db = 10 * std::log10(scattering_width(d, 0, 0) / mie_backscatter(ka));
    EXPECT_LT(std::abs(db), 0.3);
  }
}

// Reflected (GX) and rotated (GR) cells give the currents of the sphere
// built patch by patch, for an oblique wave that excites every mode.
TEST(PatchSphere, SymmetricCellsGiveTheCurrentsOfTheWholeSphere) {
  const std::vector<SpherePatch> cell = octant(0.15, 4);
  const std::string wave = one_metre + "EX 1 1 1 0 30. 20. 40.\nXQ\nEN\n";
  const DeckRun whole("CE\n" + sp_cards(cell, all_octants) + "GE\n" + wave);
  struct Case {
    const char* name;
    std::string geometry;
  };
  const Case cases[] = {{"GX 111", sp_cards(cell, first_octant) + "GX 0 111\n"},
                        {"GX 110 on a half", sp_cards(cell, quarter) + "GX 0 110\n"},
                        {"GR 4", sp_cards(cell, quarter) + "GR 0 4\n"}};
  const int n = whole.s->geo->n_patch;
  ASSERT_EQ(n, 80);
  double jmax = 0;
  for (int p = 1; p <= n; ++p)
    for (int c = 0; c < 3; ++c) jmax = std::max(jmax, double(std::abs(patch_current(whole, p, c))));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeckRun sym("CE\n" + c.geometry + "GE\n" + wave);
    ASSERT_EQ(sym.s->geo->n_patch, n);
    EXPECT_NE(sym.s->geo->symmetry_flag, 0);
    const StructureTables& gs = *sym.s->geo;
    const StructureTables& gw = *whole.s->geo;
    for (int p = 1; p <= n; ++p) {
      // the patch of the whole sphere at the same centre
      const PatchData a = get_patch(gs, p);
      int q = 0;
      for (int r = 1; r <= n && q == 0; ++r) {
        const PatchData b = get_patch(gw, r);
        if (std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z) < 1e-5f) q = r;
      }
      ASSERT_NE(q, 0) << p;
      for (int k = 0; k < 3; ++k)
        EXPECT_LT(std::abs(patch_current(sym, p, k) - patch_current(whole, q, k)), 2e-4 * jmax) << p << " " << k;
    }
  }
}

// Four wires standing on a closed box, one per quarter: the quarter rotated
// as a symmetric cell (GR) and copied without symmetry (GM) give the same
// solution for a source on one wire, on the wires and on the surface,
// where each wire joins its patch.
TEST(PatchBox, RotatedCellsWithWiresGiveTheCurrentsOfTheCopiedStructure) {
  const std::string cell =
      "CE\nGW 1 3 .225 .225 0. .225 .225 .2 .001\nSM 2 2 0. 0. 0. .3 0. 0.\nSC 0 0 .3 .3 0.\n"
      "SM 2 2 0. 0. -.3 0. .3 -.3\nSC 0 0 .3 .3 -.3\nSM 2 2 .3 0. -.3 .3 .3 -.3\nSC 0 0 .3 .3 0.\n"
      "SM 2 2 0. .3 -.3 0. .3 0.\nSC 0 0 .3 .3 0.\n";
  const std::string run = "GE\n" + one_metre + "EX 0 1 1 0 1.\nXQ\nEN\n";
  const DeckRun sym(cell + "GR 1 4\n" + run), copied(cell + "GM 1 3 0. 0. 90.\n" + run);
  const StructureTables &gs = *sym.s->geo, &gc = *copied.s->geo;
  ASSERT_EQ(gs.symmetry_flag, -1);
  ASSERT_EQ(gc.symmetry_flag, 0);
  ASSERT_EQ(gs.n_patch, 76);  // 4 x 16, each wire's patch divided in four
  ASSERT_EQ(gc.n_patch, 76);
  const complex zs = sym.input_impedance(), zc = copied.input_impedance();
  EXPECT_LT(std::abs(zs - zc), 1e-4f * std::abs(zc)) << zs << " " << zc;
  double jmax = 0;
  for (int p = 1; p <= gc.n_patch; ++p)
    for (int k = 0; k < 3; ++k) jmax = std::max(jmax, double(std::abs(patch_current(copied, p, k))));
  for (int p = 1; p <= gs.n_patch; ++p) {
    const PatchData a = get_patch(gs, p);
    int q = 0;
    for (int r = 1; r <= gc.n_patch && q == 0; ++r) {
      const PatchData b = get_patch(gc, r);
      if (std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z) < 1e-5f) q = r;
    }
    ASSERT_NE(q, 0) << p;
    for (int k = 0; k < 3; ++k)
      EXPECT_LT(std::abs(patch_current(sym, p, k) - patch_current(copied, q, k)), 2e-4 * jmax) << p;
  }
  for (int i = 1; i <= gs.n_seg; ++i) {
    int m = 0;
    for (int r = 1; r <= gc.n_seg && m == 0; ++r)
      if (std::abs(gs.seg_x[i] - gc.seg_x[r]) + std::abs(gs.seg_y[i] - gc.seg_y[r]) +
              std::abs(gs.seg_z[i] - gc.seg_z[r]) < 1e-5f)
        m = r;
    ASSERT_NE(m, 0) << i;
    EXPECT_LT(std::abs(sym.current(i) - copied.current(m)), 2e-4f * std::abs(copied.current(1))) << i;
  }
}

// Inside a closed conducting body the scattered field cancels the incident
// one: at the centre of the sphere the patch currents give -E_inc and
// -H_inc.
TEST(PatchSphere, FieldInsideTheClosedSurfaceCancelsTheIncidentWave) {
  const DeckRun d("CE\n" + sp_cards(octant(0.15, 6), first_octant) + "GX 0 111\nGE\n" + one_metre +
                  "EX 1 1 1 0 0. 0. 0.\nXQ\nEN\n");
  Session& s = *d.s;
  const std::span<const complex> pc =
      std::span<const complex>(s.sol->currents).subspan(std::size_t(s.geo->n_seg), 3 * std::size_t(s.geo->n_patch));
  NearFieldSource src{*s.geo, *s.cur, pc, s.kernel};
  // incident wave along -z, E along x, H = W x E / eta along -y
  const FieldVector e = nefld(src, 0, 0, 0.02f), h = nhfld(src, 0, 0, 0.02f);
  const cd phase = std::exp(cd(0, 2 * pi * 0.02));
  const double h0 = 1 / 376.73;
  EXPECT_LT(std::abs(cd(e[0]) + phase), 0.03);
  EXPECT_LT(std::abs(cd(e[1])) + std::abs(cd(e[2])), 0.03);
  EXPECT_LT(std::abs(cd(h[1]) - h0 * phase), 0.03 * h0);
  EXPECT_LT(std::abs(cd(h[0])) + std::abs(cd(h[2])), 0.03 * h0);
}

// Image theory: a sphere above a perfect ground under a wave at normal
// incidence carries the currents of the same sphere in free space next to
// its mirror image, lit by the incident and the reflected wave (the wave
// from below, of opposite polarisation) one after the other.
TEST(PatchSphere, SphereOverPerfectGroundIsTheSpherePairOfImageTheory) {
  const std::vector<SpherePatch> cell = octant(0.15, 4);
  const double h = 0.3;
  const DeckRun ground("CE\n" + sp_cards(cell, all_octants, h) + "GE 1\nGN 1\n" + one_metre +
                       "EX 1 1 1 0 0. 0. 0.\nXQ\nEN\n");
  const std::string pair = "CE\n" + sp_cards(cell, all_octants, h) + sp_cards(cell, all_octants, -h) + "GE\n" +
                           one_metre;
  const DeckRun down(pair + "EX 1 1 1 0 0. 0. 0.\nXQ\nEN\n"), up(pair + "EX 1 1 1 0 180. 0. 0.\nXQ\nEN\n");
  const int n = ground.s->geo->n_patch;
  ASSERT_EQ(n, 80);
  ASSERT_EQ(down.s->geo->n_patch, 160);
  double jmax = 0;
  for (int p = 1; p <= n; ++p)
    for (int c = 0; c < 3; ++c) jmax = std::max(jmax, double(std::abs(patch_current(ground, p, c))));
  for (int p = 1; p <= n; ++p)
    for (int c = 0; c < 3; ++c)
      EXPECT_LT(std::abs(patch_current(ground, p, c) - patch_current(down, p, c) - patch_current(up, p, c)),
                1e-3 * jmax)
          << p << " " << c;
  // the field of the pair above the ground, from the patches and their images
  const Session& s = *ground.s;
  const FarFieldSource src{*s.geo, *s.cur,
                           std::span<const complex>(s.sol->currents).first(3 * std::size_t(n)),
                           far_field_ground(s.kernel.ground, pending_pattern_request(s.run, s.seq), s.seq.wavelength)};
  for (const double theta : {0.0, 0.6, 1.2}) {
    complex eth, eph, e1, p1, e2, p2;
    ffld(src, real(theta), 0.5f, eth, eph);
    const Session& sd = *down.s;
    const Session& su = *up.s;
    const FarFieldSource fd{*sd.geo, *sd.cur, std::span<const complex>(sd.sol->currents).first(6 * std::size_t(n)),
                            FarFieldGround{}};
    const FarFieldSource fu{*su.geo, *su.cur, std::span<const complex>(su.sol->currents).first(6 * std::size_t(n)),
                            FarFieldGround{}};
    ffld(fd, real(theta), 0.5f, e1, p1);
    ffld(fu, real(theta), 0.5f, e2, p2);
    const double scale = std::abs(e1 + e2) + std::abs(p1 + p2);
    EXPECT_LT(std::abs(eth - e1 - e2) + std::abs(eph - p1 - p2), 2e-3 * scale) << theta;
  }
}

// A wave at normal incidence on the 2 x 2 wavelength face of a flat box
// drives about the physical-optics current 2 n x H_inc there, away from
// the edges.
TEST(PatchBox, LitFaceCarriesTwiceTheTangentialIncidentField) {
  const DeckRun d(
      "CE\nSM 5 5 0. 0. 0.25 1. 0. 0.25\nSC 0 0 1. 1. 0.25\nSM 5 1 1. 0. 0. 1. 1. 0.\nSC 0 0 1. 1. 0.25\n"
      "SM 1 5 0. 1. 0. 0. 1. 0.25\nSC 0 0 1. 1. 0.25\nGX 0 111\nGE\n" +
      one_metre + "EX 1 1 1 0 0. 0. 0.\nXQ\nEN\n");
  const StructureTables& g = *d.s->geo;
  ASSERT_EQ(g.n_patch, 280);
  // n x H_inc = z x (-y / eta) with the phase of the wave at z = 0.25
  const cd po = 2 / 376.73 * std::exp(cd(0, 2 * pi * 0.25));
  cd mean = 0;
  int count = 0;
  for (int p = 1; p <= g.n_patch; ++p) {
    const PatchData a = get_patch(g, p);
    // the lit face, away from its edges
    if (std::abs(a.z - 0.25f) > 1e-4f || std::abs(a.x) > 0.8f || std::abs(a.y) > 0.8f) continue;
    const cd jx = patch_current(d, p, 0), jy = patch_current(d, p, 1);
    EXPECT_LT(std::abs(jx - po), 0.3 * std::abs(po)) << p;
    EXPECT_LT(std::abs(jy), 0.1 * std::abs(po)) << p;
    mean += jx;
    ++count;
  }
  ASSERT_EQ(count, 64);
  mean /= double(count);
  EXPECT_LT(std::abs(mean - po), 0.06 * std::abs(po));
}

// Quarter-wave monopole on the centre of the top face of a closed box,
// 5 x 5 patches on the top and bottom faces, 5 x 3 on the sides.
std::string monopole_on_box(double side) {
  const double h = side / 2, H = 0.25;
  char b[1200];
  std::snprintf(b, sizeof b,
                "CE\nGW 1 4 0. 0. 0. 0. 0. 0.25 0.001\n"
                "SM 5 5 %g %g 0. %g %g 0.\nSC 0 0 %g %g 0.\n"
                "SM 5 5 %g %g %g %g %g %g\nSC 0 0 %g %g %g\n"
                "SM 5 3 %g %g %g %g %g %g\nSC 0 0 %g %g 0.\n"
                "SM 3 5 %g %g %g %g %g 0.\nSC 0 0 %g %g 0.\n"
                "SM 3 5 %g %g %g %g %g 0.\nSC 0 0 %g %g 0.\n"
                "SM 5 3 %g %g %g %g %g %g\nSC 0 0 %g %g 0.\nGE\n",
                -h, -h, h, -h, h, h,                 // top, normal +z
                -h, -h, -H, -h, h, -H, h, h, -H,     // bottom, -z
                h, -h, -H, h, h, -H, h, h,           // x = +h
                -h, -h, -H, -h, -h, -h, h,           // x = -h
                -h, h, -H, -h, h, h, h,              // y = +h
                -h, -h, -H, h, -h, -H, h, -h);       // y = -h
  return std::string(b) + one_metre + "EX 0 1 1 0 1. 0.\nXQ\nEN\n";
}

TEST(MonopoleOnBox, ImpedanceApproachesTheInfiniteGroundAsTheBoxGrows) {
  const DeckRun ground("CE\nGW 1 4 0. 0. 0. 0. 0. 0.25 0.001\nGE 1\nGN 1\n" + one_metre +
                       "EX 0 1 1 0 1. 0.\nXQ\nEN\n");
  const complex z_inf = ground.input_impedance();
  const DeckRun small(monopole_on_box(0.5)), large(monopole_on_box(1.0));
  ASSERT_EQ(small.s->geo->n_patch, 113);  // the centre patch of the top face divided in four
  const complex zs = small.input_impedance(), zl = large.input_impedance();
  for (const complex z : {zs, zl}) {
    EXPECT_GT(z.real(), 10.f);
    EXPECT_LT(z.real(), 80.f);
    EXPECT_LT(std::abs(z.imag()), 60.f);
  }
  EXPECT_LT(std::abs(zl - z_inf), 0.5f * std::abs(zs - z_inf)) << zs << " " << zl << " " << z_inf;
}

// The wire's current flows on into the surface: around the connection the
// surface current points at the foot of the wire with the density
// I / (2 pi r) of a current spreading radially from it.
TEST(MonopoleOnBox, WireCurrentRunsOnRadiallyIntoTheSurface) {
  const DeckRun d(monopole_on_box(0.5));
  const StructureTables& g = *d.s->geo;
  ASSERT_EQ(g.conn_end1[1], 10013);  // the centre patch of the top face
  const CurrentCoefficients& c = *d.s->cur;
  // current of segment 1 at its end 1 on the surface
  const double y = -pi * g.seg_length[1];
  const cd i0 = cd(c.cur_a[1]) + cd(c.cur_b[1]) * std::sin(y) + cd(c.cur_c[1]) * std::cos(y);
  struct Ring {
    int first, last;
    double tol;
  };
  // the four quarters of the divided patch, then its four neighbours
  for (const Ring ring : {Ring{13, 16, 0.05}, Ring{8, 8, 0.15}, Ring{12, 12, 0.15}, Ring{17, 17, 0.15},
                          Ring{21, 21, 0.15}}) {
    for (int p = ring.first; p <= ring.last; ++p) {
      SCOPED_TRACE(p);
      const PatchData a = get_patch(g, p);
      const double r = std::hypot(a.x, a.y);
      const cd radial = (patch_current(d, p, 0) * a.x + patch_current(d, p, 1) * a.y) / float(r);
      EXPECT_LT(std::abs(radial + i0 / (2 * pi * r)), ring.tol * std::abs(i0 / (2 * pi * r)));
    }
  }
}

// Power balance of the lossless wire on the box: the far field of the wire
// and patch currents, integrated over the sphere, carries the input power,
// closely with patches of 0.1 wavelength, within the error of the coarser
// solution with patches of 0.2 wavelength.
TEST(MonopoleOnBox, RadiatedPowerEqualsTheInputPower) {
  struct Case {
    double side, tol;
  };
  for (const Case c : {Case{0.5, 0.01}, Case{1.0, 0.08}}) {
    SCOPED_TRACE(c.side);
    const DeckRun d(monopole_on_box(c.side));
    const Session& s = *d.s;
    const FarFieldSource src{*s.geo, *s.cur,
                             std::span<const complex>(s.sol->currents).subspan(std::size_t(s.geo->n_seg),
                                                                               3 * std::size_t(s.geo->n_patch)),
                             FarFieldGround{}};
    const int nt = 90, np = 72;
    double p = 0;
    for (int it = 0; it < nt; ++it) {
      const double th = (it + 0.5) * pi / nt;
      for (int ip = 0; ip < np; ++ip) {
        const double ph = (ip + 0.5) * 2 * pi / np;
        complex eth, eph;
        ffld(src, real(th), real(ph), eth, eph);
        p += (std::norm(cd(eth)) + std::norm(cd(eph))) * std::sin(th) * (pi / nt) * (2 * pi / np);
      }
    }
    p /= 2 * 376.73;  // wavelength 1 m
    EXPECT_NEAR(p, d.input_power(), c.tol * d.input_power());
  }
}

// Closed box 0.3 x 0.3 x 0.2 wavelength under z = 0, n x n patches on top
// and bottom, n x m on the sides, after the wire cards given.
std::string small_box(const std::string& wire, int n, int m) {
  char b[900];
  std::snprintf(b, sizeof b,
                "SM %d %d -.15 -.15 0. .15 -.15 0.\nSC 0 0 .15 .15 0.\n"
                "SM %d %d -.15 -.15 -.2 -.15 .15 -.2\nSC 0 0 .15 .15 -.2\n"
                "SM %d %d .15 -.15 -.2 .15 .15 -.2\nSC 0 0 .15 .15 0.\n"
                "SM %d %d -.15 -.15 -.2 -.15 -.15 0.\nSC 0 0 -.15 .15 0.\n"
                "SM %d %d -.15 .15 -.2 -.15 .15 0.\nSC 0 0 .15 .15 0.\n"
                "SM %d %d -.15 -.15 -.2 .15 -.15 -.2\nSC 0 0 .15 -.15 0.\nGE\n",
                n, n, n, n, n, m, m, n, m, n, n, m);
  return "CE\n" + wire + b;
}

// Reciprocity of the wire-surface coupling: the current a plane wave drives
// through the shorted feed of a slanted wire near a box is, from direction
// to direction and polarisation to polarisation, in proportion to the field
// the fed wire radiates there. The formulation is not reciprocal by
// construction (magnetic-field equations on the surface, electric-field
// equations on the wire): it holds to the accuracy of the patches, closely
// for a wire a tenth of a wavelength off the surface, more loosely for a
// wire standing on it off the centre of a face.
TEST(WireOnBox, ReceivedCurrentFollowsTheTransmittedField) {
  struct Case {
    const char* name;
    std::string geometry;
    int joined;  // patch code of the wire's end 1
    double tol;
  };
  const Case cases[] = {
      {"a tenth of a wavelength above", small_box("GW 1 4 .1 0. .1 .05 .08 .35 .001\n", 3, 2), 0, 0.04},
      {"standing on the top face", small_box("GW 1 4 .06 0. 0. .01 .08 .25 .001\n", 5, 3), 10014, 0.1},
  };
  struct Dir {
    double theta, phi, eta;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeckRun tx(c.geometry + one_metre + "EX 0 1 1 0 1.\nXQ\nEN\n");
    ASSERT_EQ(tx.s->geo->conn_end1[1], c.joined);
    const Session& s = *tx.s;
    const FarFieldSource src{*s.geo, *s.cur,
                             std::span<const complex>(s.sol->currents).subspan(std::size_t(s.geo->n_seg),
                                                                               3 * std::size_t(s.geo->n_patch)),
                             FarFieldGround{}};
    std::vector<cd> ratio;
    for (const Dir dir : {Dir{30, 10, 0}, Dir{60, 40, 0}, Dir{120, 70, 0}, Dir{60, 40, 90}, Dir{150, 200, 90}}) {
      char ex[80];
      std::snprintf(ex, sizeof ex, "EX 1 1 1 0 %.1f %.1f %.1f\nXQ\nEN\n", dir.theta, dir.phi, dir.eta);
      const DeckRun rx(c.geometry + one_metre + ex);
      complex eth, eph;
      ffld(src, real(dir.theta * pi / 180), real(dir.phi * pi / 180), eth, eph);
      // eta = 0: the wave's field along theta-hat; eta = 90: along phi-hat
      ratio.push_back(cd(rx.current(1)) / (dir.eta == 0 ? cd(eth) : cd(eph)));
    }
    for (std::size_t k = 1; k < ratio.size(); ++k)
      EXPECT_LT(std::abs(ratio[k] / ratio[0] - 1.0), c.tol) << k << " " << ratio[k] << " " << ratio[0];
  }
}

// With currents on the plot file, every patch adds one record after the
// segment records: its x, y or z component, or all three.
TEST(MonopoleOnBox, PlotRecordsHoldThePatchCurrents) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kel_patch_plot_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  for (const int component : {1, 2, 3, 4}) {
    SCOPED_TRACE(component);
    fs::remove(dir / "FOR008.DAT");
    std::string deck = monopole_on_box(0.5);
    deck.insert(deck.find("EX 0 1 1 0 1."), "PL 1 1 " + std::to_string(component) + "\n");
    const DeckRun d(deck);
    d.s->plot.close();
    std::ifstream in("FOR008.DAT");
    std::vector<std::vector<double>> records;
    for (std::string line; std::getline(in, line);) {
      std::istringstream is(line);
      records.emplace_back();
      for (double v; is >> v;) records.back().push_back(v);
    }
    const StructureTables& g = *d.s->geo;
    ASSERT_EQ(int(records.size()), g.n_seg + g.n_patch);
    for (int p = 1; p <= g.n_patch; ++p) {
      const std::vector<double>& r = records[std::size_t(g.n_seg + p - 1)];
      ASSERT_EQ(r.size(), component == 4 ? 6u : 2u) << p;
      for (int k = 0; k < int(r.size()) / 2; ++k) {
        const complex j = patch_current(d, p, component == 4 ? k : component - 1);
        EXPECT_NEAR(r[2 * k], j.real(), 1e-6 * std::abs(j) + 1e-12) << p;
        EXPECT_NEAR(r[2 * k + 1], j.imag(), 1e-6 * std::abs(j) + 1e-12) << p;
      }
    }
  }
  fs::current_path(back);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kel
