// Ground-wave formula of a current element: the attenuation function against
// an independent evaluation of its complementary-error-function form, the
// direct ray against the exact field of a Hertzian dipole, and the reflected
// ray over a nearly perfect conductor against the dipole's image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "solver/matrix/ground_wave.hpp"
#include "tests/erfc_reference.hpp"

namespace kel {
namespace {

using cd = std::complex<double>;
constexpr double dpi = 3.14159265358979323846;

using testing::attenuation;
using testing::scaled_erfc;

TEST(Fbar, AgreesWithTheErfcFormOnBothSidesOfTheSeriesLimit) {
  // p = -z^2 for z of modulus 0.5 .. 12 in all four quadrants of z (a
  // negative real part takes the reflected asymptotic form).
  struct Case {
    double mag, arg_deg;
  };
  const Case cases[] = {{0.5, 60},  {1.5, 100}, {2.5, 80},  {2.99, 45}, {2.99, 135}, {3.0, 70},
                        {3.01, 70}, {3.01, 120}, {4.0, 50}, {6.0, 95},  {8.0, 60},   {12.0, 80},
                        {2.0, -30}, {5.0, -20}};
  for (const Case& c : cases) {
    const cd z = std::polar(c.mag, c.arg_deg * dpi / 180);
    const cd p = -z * z;
    const cd ref = attenuation(p);
    const cd got = fbar(p);
    const double zm = std::abs(cd(0, 1) * std::sqrt(p));
    // the series of erf stops at a term of 1.0E-6 of its sum, which the
    // factor sqrt(pi) z exp(z^2) carries into F; the asymptotic form is good
    // to about its first omitted term, 135135 / (2|z|^2)^7
    const cd zz = cd(0, 1) * std::sqrt(p);
    const cd ez2 = std::exp(zz * zz);
    const double erf_mag = std::abs(1.0 - scaled_erfc(zz) / ez2);
    const double bound = zm <= 3 ? 2e-6 * std::sqrt(dpi) * zm * std::abs(ez2) * (1 + erf_mag) + 1e-10
                                 : 2 * 135135.0 / std::pow(2 * zm * zm, 7) + 1e-12;
    EXPECT_LT(std::abs(got - ref), bound * std::max(1.0, std::abs(ref)))
        << "|z|=" << c.mag << " arg=" << c.arg_deg << " got " << got << " ref " << ref;
  }
}

TEST(Fbar, SinglePrecisionFollowsTheDoubleAtGroundDistances) {
  // numerical distances of a lossy ground: p in the fourth quadrant
  for (const cd p : {cd(0.3, -0.1), cd(2.0, -0.5), cd(8.0, -2.0), cd(30.0, -5.0)}) {
    const std::complex<float> pf(float(p.real()), float(p.imag()));
    const std::complex<float> f = fbar(pf);
    const cd d = fbar(p);
    EXPECT_LT(std::abs(cd(f.real(), f.imag()) - d), 2e-5 * std::max(1.0, std::abs(d))) << p;
  }
}

TEST(Fbar, SmallAndLargeDistanceLimits) {
  // F(0) = 1; F(p) ~ -1/(2p) for large p (one term of the asymptotic series)
  EXPECT_NEAR(std::abs(fbar(cd(0, 0)) - 1.0), 0.0, 1e-15);
  const cd p(400.0, -50.0);
  EXPECT_LT(std::abs(fbar(p) + 1.0 / (2.0 * p)), 0.02 * std::abs(1.0 / (2.0 * p)));
}

// Exact field of a Hertzian dipole of unit moment along l at the origin, at
// r (wavelengths; k = 2 pi), with the field constant eta/2 of the formula.
struct Vec {
  cd x, y, z;
};
Vec dipole_field(const double l[3], const double r[3], double eta_half) {
  const double k = 2 * dpi;
  const double rm = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double u[3] = {r[0] / rm, r[1] / rm, r[2] / rm};
  const double lu = l[0] * u[0] + l[1] * u[1] + l[2] * u[2];
  const cd e = std::exp(cd(0, -k * rm)) / rm * eta_half;
  const double kr = k * rm;
  const cd trans = cd(0, -1) * (1.0 - cd(0, 1) / kr - 1.0 / (kr * kr));
  const cd along = (2.0 / kr) * (1.0 - cd(0, 1) / kr);
  cd f[3];
  for (int i = 0; i < 3; ++i) f[i] = e * ((l[i] - lu * u[i]) * trans + lu * u[i] * along);
  return {f[0], f[1], f[2]};
}

GroundWaveState<double> rays(double rho, double z_direct, double z_image, bool direct, bool reflected, cd u) {
  GroundWaveState<double> gw;
  gw.u = u;
  gw.u2 = u * u;
  gw.r1 = std::sqrt(rho * rho + z_direct * z_direct);
  gw.zmh = z_direct;
  gw.xx1 = direct ? std::exp(cd(0, -2 * dpi * gw.r1)) : 0.0;
  gw.r2 = std::sqrt(rho * rho + z_image * z_image);
  gw.zph = z_image;
  gw.xx2 = reflected ? std::exp(cd(0, -2 * dpi * gw.r2)) : 0.0;
  if (!direct) {  // as the near-ground kernel switches it off
    gw.r1 = 1;
    gw.zmh = 1;
  }
  return gw;
}

// The five components of gwave for the field of unit-moment elements at the
// origin seen at (rho, 0, z): vertical element, and an x-directed element
// (radial and vertical at azimuth 0, azimuthal from azimuth 90 degrees).
// sign_h = -1: the horizontal element reversed (its image over a conductor).
GroundWaveFields<double> dipole_components(double rho, double z, double sign_h) {
  const double vz[3] = {0, 0, 1}, hx[3] = {1, 0, 0};
  const double at0[3] = {rho, 0, z}, at90[3] = {0, rho, z};
  const double eh = 188.367;
  const Vec v = dipole_field(vz, at0, eh);
  const Vec h0 = dipole_field(hx, at0, eh);
  const Vec h90 = dipole_field(hx, at90, eh);
  // phi unit vector at azimuth 90 degrees is -x
  return {v.x, v.z, sign_h * h0.x, sign_h * h0.z, -sign_h * h90.x};
}

double max_diff(const GroundWaveFields<double>& a, const GroundWaveFields<double>& b) {
  return std::max({std::abs(a.erv - b.erv), std::abs(a.ezv - b.ezv), std::abs(a.erh - b.erh),
                   std::abs(a.ezh - b.ezh), std::abs(a.eph - b.eph)});
}
double max_mag(const GroundWaveFields<double>& a) {
  return std::max({std::abs(a.erv), std::abs(a.ezv), std::abs(a.erh), std::abs(a.ezh), std::abs(a.eph)});
}

TEST(Gwave, DirectRayIsTheFieldOfAHertzianDipole) {
  // near, intermediate and far points, above and below the element
  const double points[][2] = {{0.1, 0.05}, {0.3, -0.2}, {1.0, 0.4}, {5.0, 2.0}, {20.0, -1.0}};
  for (const auto& p : points) {
    const GroundWaveFields<double> got = gwave(rays(p[0], p[1], 1.0, true, false, cd(0.3, 0.1)));
    const GroundWaveFields<double> ref = dipole_components(p[0], p[1], 1.0);
    EXPECT_LT(max_diff(got, ref), 1e-9 * max_mag(ref)) << p[0] << " " << p[1];
  }
}

TEST(Gwave, ReflectedRayOverAPerfectConductorIsTheImage) {
  // u -> 0: the vertical element's image has the same moment, the horizontal
  // one the opposite; the surface-wave terms vanish with 1 - rv. Points seen
  // from the image at elevations from 10 to 80 degrees.
  const double points[][2] = {{0.2, 0.05}, {0.6, 0.3}, {2.0, 1.0}, {10.0, 2.0}, {3.0, 15.0}};
  for (const auto& p : points) {
    const GroundWaveFields<double> got = gwave(rays(p[0], 0.0, p[1], false, true, cd(1e-7, 1e-7)));
    const GroundWaveFields<double> ref = dipole_components(p[0], p[1], -1.0);
    EXPECT_LT(max_diff(got, ref), 1e-5 * max_mag(ref)) << p[0] << " " << p[1];
  }
}

TEST(Gwave, GrazingAndVerticalRaysStayFinite) {
  // zph = 0 (along the ground) and zph = r2 (straight up) clamp the squared
  // cosine; the direct ray switched off with r1 = 1, zmh = 1.
  for (const auto& p : {std::array<double, 2>{3.0, 0.0}, std::array<double, 2>{0.0, 2.0}}) {
    const GroundWaveFields<double> f = gwave(rays(p[0], 0.0, p[1], false, true, cd(0.2, 0.05)));
    for (const cd v : {f.erv, f.ezv, f.erh, f.ezh, f.eph})
      EXPECT_TRUE(std::isfinite(v.real()) && std::isfinite(v.imag())) << p[0] << " " << p[1];
  }
}

}  // namespace
}  // namespace kel
