// Console warnings about patch surfaces the patch equations cannot hold on:
// wire ends on a patch away from its centre, open surfaces and inward
// normals. The report stays unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "solver/geometry/connect.hpp"
#include "solver/geometry/patch.hpp"
#include "solver/input/console_notes.hpp"
#include "tests/geometry/fixture.hpp"

namespace kel {
namespace {

using geotest::add_segment;

// The faces of the box [-1, 1] x [-1, 1] x [z0 - h, z0] as 2 x 2 grids with
// outward normals (inward when `reversed`), the top first; `skip` leaves
// out one face (0 none, 1 the top, 2 the bottom).
void box(StructureTables& g, Report& r, double h, double z0 = 0, int skip = 0, bool reversed = false) {
  const real H = real(z0 - h), T = real(z0);
  const Point3 none{};
  struct Face {
    Point3 a, b, c;
  };
  const Face faces[] = {
      {{-1, -1, T}, {1, -1, T}, {1, 1, T}},   // +z
      {{-1, -1, H}, {-1, 1, H}, {1, 1, H}},   // -z
      {{1, -1, H}, {1, 1, H}, {1, 1, T}},     // +x
      {{-1, -1, H}, {-1, -1, T}, {-1, 1, T}}, // -x
      {{-1, 1, H}, {-1, 1, T}, {1, 1, T}},    // +y
      {{-1, -1, H}, {1, -1, H}, {1, -1, T}}}; // -y
  for (int f = 0; f < 6; ++f) {
    if (f + 1 == skip) continue;
    const Face& F = faces[f];
    if (!reversed) {
      patch(g, r, 2, 2, F.a, F.b, F.c, none);
    } else {
      // the same corners walked the other way round
      const Point3 d{F.a[0] + F.c[0] - F.b[0], F.a[1] + F.c[1] - F.b[1], F.a[2] + F.c[2] - F.b[2]};
      patch(g, r, 2, 2, F.a, d, F.c, none);
    }
  }
}

int warnings_of(const StructureTables& g, int ground_flag, std::string& text) {
  std::FILE* f = std::tmpfile();
  const int n = check_patch_surface(g, ground_flag, f);
  std::rewind(f);
  char buf[512];
  text.clear();
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  return n;
}

TEST(PatchSurface, WarnsAboutSurfacesThePatchEquationsCannotHoldOn) {
  struct Case {
    const char* name;
    int skip;
    bool reversed;
    double wire_x;  // a wire standing on the top face at (x, 0.5); none when 9
    int ground_flag;  // with a ground the box stands on it
    const char* warning;  // nullptr: none
  };
  const Case cases[] = {
      {"closed box", 0, false, 9, 0, nullptr},
      {"wire at a patch centre", 0, false, 0.5, 0, nullptr},
      {"wire off a patch centre", 0, false, 0.3, 0, "end 1 of segment 1 lies on patch 4 away from its centre"},
      {"open top", 1, false, 9, 0, "do not enclose a volume (sum of area times normal 0.5 of"},
      {"inward normals", 0, true, 9, 0, "normals point into the enclosed volume"},
      {"bottom open over a ground", 2, false, 9, 1, nullptr},
      {"top open over a ground", 1, false, 9, 1, "do not enclose a volume"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = geotest::empty_tables();
    Report r;
    const double top = c.ground_flag != 0 ? 0.5 : 0.0;
    if (c.wire_x != 9) add_segment(*g, {real(c.wire_x), 0.5f, real(top)}, {real(c.wire_x), 0.5f, real(top + 0.5)});
    box(*g, r, 0.5, top, c.skip, c.reversed);
    std::string text;
    const int n = warnings_of(*g, c.ground_flag, text);
    if (c.warning == nullptr) {
      EXPECT_EQ(n, 0) << text;
    } else {
      EXPECT_EQ(n, 1) << text;
      EXPECT_NE(text.find(c.warning), std::string::npos) << text;
    }
  }
}

// The check runs with the connectivity and leaves the report alone.
TEST(PatchSurface, ConnectivityWarnsOnTheConsoleOnly) {
  auto g = geotest::empty_tables();
  Report r;
  box(*g, r, 0.5, 0.0, 1);
  const std::string before = r.text();
  // as a program run has them: on, to standard error
  ConsoleNotes& notes = console_notes();
  const ConsoleNotes saved = notes;
  notes.enabled = true;
  notes.out = stderr;
  ::testing::internal::CaptureStderr();
  conect(*g, r, 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  notes = saved;
  EXPECT_NE(err.find("kelsolve: warning: the patches do not enclose a volume"), std::string::npos) << err;
  EXPECT_EQ(r.text().find("warning"), std::string::npos);
  // off (KELVANE_DIAGNOSTICS=0, or library use): nothing on the console
  ::testing::internal::CaptureStderr();
  conect(*g, r, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace kel
