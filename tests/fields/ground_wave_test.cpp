// Fields near the ground: the surface wave of a short vertical element on a
// lossy ground against the Norton attenuation function (evaluated here from
// its complementary-error-function form by quadrature), the ground-wave
// formula over a nearly perfect conductor against the space wave with a
// perfect image, and the choice between the two formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "solver/fields/ground_wave_field.hpp"
#include "tests/erfc_reference.hpp"
#include "tests/fields/fields_fixture.hpp"

namespace kel {
namespace {

using cd = std::complex<double>;
using test::dpi;

using testing::attenuation;

FarFieldSource source_over(const test::Radiator& r, int kind, int model, complex zr) {
  FarFieldGround g;
  g.ground_kind = kind;
  g.ground_model = model;
  g.pattern_request = 1;
  g.ground_impedance_ratio = zr;
  return FarFieldSource{*r.geo, *r.cur, r.patch_currents, g};
}

double magnitude(const GroundWaveField& e) {
  return std::sqrt(std::norm(e.eth) + std::norm(e.eph) + std::norm(e.erd));
}

TEST(GroundWave, SurfaceWaveOfAShortMonopoleFollowsNorton) {
  // A vertical element of 0.02 wavelength standing on the ground, seen
  // along the ground at 10 to 80 wavelengths over eps = (4, -30): the field
  // is the perfect-ground field (twice the direct wave) times F(p),
  // p = -j pi d u^2 (1 - u^2), u^2 = 1/eps; |F| goes from near 1 to the
  // 1/(2|p|) of the far surface wave. The formula's terms beyond F (of the
  // order of u and 1/(k d)) stay within a few percent.
  const test::Radiator mono = test::element({0, 0, 0.01}, {0, 0, 1}, 0.02, complex(1, 0));
  const cd eps(4.0, -30.0);
  const cd u = 1.0 / std::sqrt(eps);
  const complex zr(float(u.real()), float(u.imag()));
  const FarFieldSource lossy = source_over(mono, 2, 0, zr);
  const FarFieldSource perfect = source_over(mono, 2, 0, complex(1e-6f, 1e-6f));
  double last = 2;
  for (const double d : {10.0, 20.0, 40.0, 80.0}) {
    const GroundWaveField el = gfld(lossy, real(d), 0.0f, 0.0f);
    const GroundWaveField ep = gfld(perfect, real(d), 0.0f, 0.0f);
    const cd p = cd(0, -dpi * d) * u * u * (1.0 - u * u);
    const double f = std::abs(attenuation(p));
    const double ratio = magnitude(el) / magnitude(ep);
    EXPECT_NEAR(ratio, f, 0.05 * f) << "d " << d << " p " << p;
    EXPECT_LT(ratio, last);  // the surface wave dies away faster than 1/d
    // along the ground the wave front tilts forward: E_radial / E_vertical = u
    EXPECT_NEAR(std::abs(el.erd) / std::abs(el.eth), std::abs(u), 0.02 * std::abs(u)) << "d " << d;
    last = ratio;
  }
  EXPECT_LT(last, 0.2);
}

TEST(GroundWave, OverAPerfectConductorItIsTheSpaceWave) {
  // The ground-wave formula with u -> 0 against the space wave of the far
  // field over a perfect ground (ffld with its image, times exp(-jkr)/r),
  // for a vertical and a tilted element, on and above the ground, far
  // enough that the far-field phase of the rays (taken from the origin)
  // holds.
  const test::Radiator vert = test::element({0, 0, 0.1}, {0, 0, 1}, 0.05, complex(1, 0.5));
  const test::Radiator tilt = test::element({0.1, -0.05, 0.3}, {0.6, 0, 0.8}, 0.05, complex(0.5, -1));
  for (const test::Radiator* r : {&vert, &tilt}) {
    const FarFieldSource gw = source_over(*r, 2, 0, complex(1e-6f, 1e-6f));
    const FarFieldSource space = source_over(*r, 2, 1, complex(1, 0));  // |Zr| > 0.5: space wave
    for (const double z : {0.0, 30.0, 100.0}) {
      for (const double phi : {0.0, 1.0}) {
        const GroundWaveField a = gfld(gw, 300.0f, real(phi), real(z));
        const GroundWaveField b = gfld(space, 300.0f, real(phi), real(z));
        const double scale = magnitude(b) + 1e-3 * magnitude(a);
        EXPECT_LT(std::abs(a.eth - b.eth), 0.01 * scale) << "z " << z << " phi " << phi;
        EXPECT_LT(std::abs(a.eph - b.eph), 0.01 * scale) << "z " << z << " phi " << phi;
        // the space wave has no radial part; the ground-wave form only its
        // near-field remainder
        EXPECT_EQ(b.erd, complex(0, 0));
        EXPECT_LT(std::abs(a.erd), 0.02 * scale) << "z " << z << " phi " << phi;
      }
    }
  }
}

TEST(GroundWave, FormulaChoice) {
  // Free space, |Zr| > 0.5 and r > 100000 wavelengths give the space wave
  // (no radial field); |Zr| <= 0.5 nearer the ground wave.
  const test::Radiator mono = test::element({0, 0, 0.01}, {0, 0, 1}, 0.02, complex(1, 0));
  // A perfect ground (model 1) is the space wave even with the Zr of an
  // earlier finite ground still set.
  struct Case {
    int kind, model;
    complex zr;
    real rho;
    bool ground_wave;
  };
  const Case cases[] = {{1, 0, complex(0.1f, 0.05f), 20.0f, false},
                        {2, 0, complex(0.45f, 0.2f), 20.0f, true},  // |Zr| = 0.49
                        {2, 0, complex(0.5f, 0.1f), 20.0f, false},
                        {2, 0, complex(0.3f, 0.1f), 20.0f, true},
                        {2, 2, complex(0.3f, 0.1f), 20.0f, true},
                        {2, 1, complex(0.3f, 0.1f), 20.0f, false},
                        {2, 0, complex(0.3f, 0.1f), 200000.0f, false}};
  for (const Case& c : cases) {
    const FarFieldSource src = source_over(mono, c.kind, c.model, c.zr);
    const GroundWaveField e = gfld(src, c.rho, 0.0f, 1.0f);
    const bool radial = e.erd != complex(0, 0);
    EXPECT_EQ(radial, c.ground_wave) << c.kind << " " << c.model << " " << c.zr << " " << c.rho;
  }
}

}  // namespace
}  // namespace kel
