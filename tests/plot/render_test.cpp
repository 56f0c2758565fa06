// The pictures as a browser draws them: headless Chromium renders the SVG
// to PNG, and the pixels show a picture that is not blank with the curve
// where it must be. Skipped when no browser is installed (KELPLOT_BROWSER
// names one explicitly) or when the tests were built without zlib to read
// the PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plot/output.hpp"
#include "tests/plot/plot_fixture.hpp"

#ifdef KEL_HAVE_ZLIB
#include <zlib.h>
#endif

namespace kel::plot {
namespace {

using namespace kel::plot::testing;
using kel::testing::read_file;

// A non-empty KELPLOT_BROWSER wins without a check that the file exists; set but empty, it counts
// as unset. An empty result means that no browser was found, which SetUp turns into a skip.
std::string browser() {
  if (const char* b = std::getenv("KELPLOT_BROWSER"); b && *b) return b;
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-headless-shell", "/usr/bin/chromium-browser"})
    if (fs::exists(p)) return p;
  return "";
}

struct Image {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;  // w * h * 3
  // Rows run from the top with no padding: for w = 640, pixel (2, 1) starts at byte (640 + 2) * 3
  // = 1926. There is no range check, so x and y must lie inside the picture.
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * w + x) * 3]; }
};

#ifdef KEL_HAVE_ZLIB
// Big-endian, as PNG stores its numbers. Going through uint8_t first stops a byte of 0x80 or more
// from being sign-extended over the higher bytes.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// An 8-bit RGB or RGBA, non-interlaced PNG (what the browser writes).
Image read_png(const std::string& s) {
  if (s.size() < 8 || s.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error("not a PNG");
  Image im;
  int channels = 0;
  std::string idat;
  // Each chunk is a length, a type, n data bytes and a checksum, 4 bytes apiece besides the data,
  // hence the step of 12 + n. The checksum is skipped, not verified.
  for (std::size_t at = 8; at + 8 <= s.size();) {
    const std::uint32_t n = be32(s, at);
    const std::string type = s.substr(at + 4, 4);
    const std::string data = s.substr(at + 8, n);
    if (type == "IHDR") {
      im.w = static_cast<int>(be32(data, 0));
      im.h = static_cast<int>(be32(data, 4));
      if (data[8] != 8 || data[12] != 0) throw std::runtime_error("PNG not 8-bit non-interlaced");
      channels = data[9] == 2 ? 3 : data[9] == 6 ? 4 : 0;
      if (!channels) throw std::runtime_error("PNG neither RGB nor RGBA");
    } else if (type == "IDAT") {
      // The image data is one zlib stream that may be split over several chunks, so the pieces are
      // joined in file order before inflating.
      idat += data;
    }
    at += 12 + n;
  }
  const std::size_t stride = static_cast<std::size_t>(im.w) * channels;
  // Each scanline carries one filter byte ahead of its pixels. A 640 by 700 RGBA picture thus
  // needs (2560 + 1) * 700 = 1792700 bytes.
  std::vector<std::uint8_t> raw((stride + 1) * im.h);
  uLongf len = raw.size();
  if (uncompress(raw.data(), &len, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      len != raw.size())
    throw std::runtime_error("PNG data does not inflate");
  // prev is the decoded row above; all zeros is what the filters take as the row above the first.
  std::vector<std::uint8_t> px(stride * im.h), prev(stride, 0);
  for (int y = 0; y < im.h; ++y) {
    const std::uint8_t f = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* out = &px[y * stride];
    for (std::size_t i = 0; i < stride; ++i) {
      // a, b and c are the bytes to the left, above and above left, one whole pixel apart and 0
      // beyond the left edge. a comes from out, so a row must be decoded from left to right.
      const int a = i >= static_cast<std::size_t>(channels) ? out[i - channels] : 0, b = prev[i],
                c = i >= static_cast<std::size_t>(channels) ? prev[i - channels] : 0;
      int p = 0;
      switch (f) {
        case 0: p = 0; break;
        case 1: p = a; break;
        case 2: p = b; break;
        case 3: p = (a + b) / 2; break;
        case 4: {
          // Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b
          // = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b is taken.
          const int q = a + b - c, pa = std::abs(q - a), pb = std::abs(q - b), pc = std::abs(q - c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw std::runtime_error("bad PNG filter");
      }
      // The sum wraps modulo 256 as the filters require: 250 + 10 gives 4.
      out[i] = static_cast<std::uint8_t>(in[i] + p);
    }
    std::copy(out, out + stride, prev.begin());
  }
  im.rgb.resize(static_cast<std::size_t>(im.w) * im.h * 3);
  // Copies three channels of each pixel, which drops the alpha of an RGBA picture.
  for (std::size_t k = 0; k < static_cast<std::size_t>(im.w) * im.h; ++k)
    for (int c = 0; c < 3; ++c) im.rgb[k * 3 + c] = px[k * channels + c];
  return im;
}
#endif

// The picture `svg` rendered at its own size.
Image render(const fs::path& svg, int w, int h, const fs::path& scratch) {
#ifdef KEL_HAVE_ZLIB
  const fs::path png = scratch / (svg.stem().string() + ".png");
  // HOME and the profile point into the scratch directory, so the browser's files go away with it.
  // The window has the picture's size, so image pixels match SVG coordinates, and a hung browser
  // is ended after 120 seconds with a failing status.
  const std::string cmd = "HOME='" + scratch.string() + "' timeout 120 '" + browser() +
                          "' --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run"
                          " --user-data-dir='" + (scratch / "profile").string() + "' --window-size=" +
                          std::to_string(w) + "," + std::to_string(h) + " --screenshot='" + png.string() + "' 'file://" +
                          svg.string() + "' > '" + (scratch / "browser.txt").string() + "' 2>&1";
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(run_status(cmd), 0) << read_file(scratch / "browser.txt");
  return read_png(read_file(png));
#else
  (void)svg, (void)w, (void)h, (void)scratch;
  return {};
#endif
}

// Wants strong red with little green or blue, so the pale pixels that smoothing leaves at a
// curve's edge, such as 255, 128, 128, do not count.
bool red(const std::uint8_t* p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; }

class Render : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so render() is not reached without zlib or a
  // browser.
  void SetUp() override {
#ifndef KEL_HAVE_ZLIB
    GTEST_SKIP() << "built without zlib: PNG files cannot be read";
#endif
    if (browser().empty()) GTEST_SKIP() << "no headless browser (chromium) installed";
  }
};

// The Yagi's polar cut as drawn: mostly white but not blank, and its red
// lobe reaches farthest to the right of the centre (toward +x).
TEST_F(Render, YagiPolarCutPointsToPlusX) {
  Scratch dir("render_yagi");
  const ParsedReport r = parse_report(report_of_deck(dir.dir(), read_file(examples_dir / "yagi.deck")));
  write_svg(r, dir.dir() / "svg");
  const Image im = render(dir.dir() / "svg" / "s1_f1_e1_rp1_cut1_polar.svg", 640, 700, dir.dir());
  ASSERT_EQ(im.w, 640);
  ASSERT_EQ(im.h, 700);
  long ink = 0, reds = 0;
  // far starts below any distance, so the first red pixel always sets it and the angle together.
  double far = -1, angle = 0, sx = 0;
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) {
      const std::uint8_t* p = im.at(x, y);
      if (p[0] < 240 || p[1] < 240 || p[2] < 240) ++ink;
      if (!red(p)) continue;
      ++reds;
      sx += x;
      const double d = std::hypot(x - 320.0, y - 360.0);
      // Image y grows downward, so it is subtracted from the centre's 360 to make angles
      // counter-clockwise. A pixel at (560, 360) gives distance 240 and angle 0.
      if (d > far) far = d, angle = std::atan2(360.0 - y, x - 320.0) * 180 / 3.14159265358979323846;
    }
  // For 640 by 700 pixels the bounds are 4480 and 224000 inked pixels: neither blank nor mostly
  // filled.
  EXPECT_GT(ink, im.w * im.h / 100) << "blank picture";
  EXPECT_LT(ink, im.w * im.h / 2);
  ASSERT_GT(reds, 200) << "no curve drawn";
  EXPECT_NEAR(angle, 0.0, 4.0);
  EXPECT_GT(far, 200.0);
  EXPECT_GT(sx / reds, 320.0) << "the lobe's weight lies toward +x";
}

// The structure view shows the wires and the red feed mark between them.
TEST_F(Render, StructureViewShowsWiresAndFeed) {
  Scratch dir("render_struct");
  const ParsedReport r = parse_report(report_of_deck(dir.dir(), read_file(examples_dir / "yagi.deck")));
  write_svg(r, dir.dir() / "svg");
  const Image im = render(dir.dir() / "svg" / "s1_structure.svg", 640, 720, dir.dir());
  long dark = 0, reds = 0;
  // Rows above 60 and from 620 down are left out, so dark or red pixels there cannot stand in for
  // the wires or the feed.
  for (int y = 60; y < 620; ++y)
    for (int x = 0; x < im.w; ++x) {
      const std::uint8_t* p = im.at(x, y);
      if (p[0] < 80 && p[1] < 80 && p[2] < 80) ++dark;
      if (red(p)) ++reds;
    }
  EXPECT_GT(dark, 500) << "no wires drawn";
  EXPECT_GT(reds, 50) << "no feed drawn";
}

}  // namespace
}  // namespace kel::plot
