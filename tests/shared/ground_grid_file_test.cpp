// The grid file "fort.21": byte layout, replacement of an old file, and the
// reader's rejection of damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "shared/ground_grid_file.hpp"

namespace {

namespace fs = std::filesystem;
using kel::complex;
using kel::GroundGridFile;

// Gives each test an empty directory of its own and a path to fort.21 inside it. Most tests write
// sample() through kel::write_grid_file, then take the raw file with bytes(), patch it with
// set_u32 or set_real, store it again with put_bytes, and check the reader's answer. The raw
// helpers bypass the writer, so the layout is checked against fixed offsets and not against the
// code under test.
class GridFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name in the path keeps tests of this fixture from sharing a directory.
    dir_ = fs::temp_directory_path() /
           ("kel_gridfile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that ended before TearDown may have left; the test that counts directory
    // entries depends on an empty start.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "fort.21").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A grid whose every value is distinct and recognisable.
  static GroundGridFile sample() {
    GroundGridFile g;
    // The real part is 1000 times the grid number plus the index. No grid has more than 440
    // values, so the ranges do not overlap and a single number tells its grid and position: 2001
    // is value 1 of grid 2.
    for (int k = 1; k <= 3; ++k) {
      auto v = g.values(k);
      for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = complex(float(k) * 1000.0f + float(i), -0.5f * float(i));
    }
    g.ground_epsc = complex(10.0f, -17.976007f);
    g.grid_r_step = {0.02f, 0.05f, 0.1f};
    g.grid_theta_step = {0.17453292f, 0.08726646f, 0.17453292f};
    g.grid_r_start = {0.0f, 0.2f, 0.2f};
    g.grid_theta_start = {0.0f, 0.0f, 0.34906584f};
    // With four components per point these counts give 11*10*4 = 440, 17*5*4 = 340 and 9*8*4 = 288
    // values, which all the file offsets below rest on. The reader refuses other counts.
    g.grid_r_count = {11, 17, 9};
    g.grid_theta_count = {10, 5, 8};
    return g;
  }

  std::vector<unsigned char> bytes() const {
    std::ifstream f(path_, std::ios::binary);
    // Stream buffer iterators pass on every byte, while formatted input would skip those that look
    // like white space.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  void put_bytes(const std::vector<unsigned char>& b) const {
    // Truncation matters when a shorter image replaces a longer file; otherwise the old tail would
    // remain and hide the damage being tested.
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  static std::uint32_t u32_at(const std::vector<unsigned char>& b, std::size_t off) {
    // Building the number from shifted bytes reads little-endian data the same way on any host.
    return std::uint32_t(b[off]) | std::uint32_t(b[off + 1]) << 8 | std::uint32_t(b[off + 2]) << 16 |
           std::uint32_t(b[off + 3]) << 24;
  }
  static float real_at(const std::vector<unsigned char>& b, std::size_t off) {
    const std::uint32_t u = u32_at(b, off);
    float f;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules.
    std::memcpy(&f, &u, 4);
    return f;
  }
  static void set_u32(std::vector<unsigned char>& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<unsigned char>(v >> (8 * i));
  }
  static void set_real(std::vector<unsigned char>& b, std::size_t off, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    set_u32(b, off, u);
  }

  // Reads the file; expects a failure whose message contains `part`.
  void expect_rejected(const std::string& part) const {
    GroundGridFile g;
    g.grid_r_count[0] = 0;  // "not loaded": must stay so on failure
    // The reader returns an empty message on success. Searching that for a non-empty part finds
    // nothing, so a damaged file that is wrongly accepted fails the next check too.
    const std::string why = kel::read_grid_file(path_, g);
    EXPECT_NE(why.find(part), std::string::npos) << "message: " << why;
    EXPECT_EQ(g.grid_r_count[0], 0);
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(GridFileTest, LayoutIsTheFramedLittleEndianRecord) {
  const GroundGridFile g = sample();
  ASSERT_EQ(kel::write_grid_file(path_, g), "");
  const auto b = bytes();
  // The payload is 1068 complex values of 8 bytes, the ground constant of 8, twelve reals and six
  // integers: 8544 + 8 + 48 + 24 = 8624. A 4-byte count on either side makes 8632.
  ASSERT_EQ(b.size(), 8632u);
  EXPECT_EQ(u32_at(b, 0), 8624u);
  EXPECT_EQ(u32_at(b, 8628), 8624u);
  // grid 1 value 0, grid 1 value 439 (imaginary part), grid 2 and 3 starts
  EXPECT_EQ(real_at(b, 4), 1000.0f);
  // The real part comes first, so the imaginary part lies 4 bytes further on; -0.5 * 439 is
  // -219.5.
  EXPECT_EQ(real_at(b, 4 + 439 * 8 + 4), -219.5f);
  // Grid 2 starts after the leading count and 440 values, 4 + 440*8 = 3524. Grid 3 follows at 3524
  // + 340*8 = 6244, and the ground constant at 6244 + 288*8 = 8548.
  EXPECT_EQ(real_at(b, 3524), 2000.0f);
  EXPECT_EQ(real_at(b, 3524 + 8), 2001.0f);
  EXPECT_EQ(real_at(b, 6244), 3000.0f);
  EXPECT_EQ(real_at(b, 6244 + 287 * 8), 3287.0f);
  EXPECT_EQ(real_at(b, 8548), 10.0f);
  EXPECT_EQ(real_at(b, 8552), -17.976007f);
  // From here the file holds arrays of three, one entry per grid, and not one block per grid:
  // radial steps at 8556, angle steps at 8568, radial starts at 8580, angle starts at 8592, then
  // the two count arrays at 8604 and 8616.
  EXPECT_EQ(real_at(b, 8556), 0.02f);
  EXPECT_EQ(real_at(b, 8564), 0.1f);
  EXPECT_EQ(real_at(b, 8568 + 4), 0.08726646f);
  EXPECT_EQ(real_at(b, 8580 + 4), 0.2f);
  EXPECT_EQ(real_at(b, 8592 + 8), 0.34906584f);
  EXPECT_EQ(u32_at(b, 8604), 11u);
  EXPECT_EQ(u32_at(b, 8608), 17u);
  EXPECT_EQ(u32_at(b, 8612), 9u);
  EXPECT_EQ(u32_at(b, 8616), 10u);
  EXPECT_EQ(u32_at(b, 8620), 5u);
  EXPECT_EQ(u32_at(b, 8624), 8u);
}

TEST_F(GridFileTest, RoundTripAndValueIndexing) {
  const GroundGridFile g = sample();
  ASSERT_EQ(kel::write_grid_file(path_, g), "");
  GroundGridFile r;
  ASSERT_EQ(kel::read_grid_file(path_, r), "");
  for (int k = 1; k <= 3; ++k) {
    const auto a = g.values(k);
    const auto c = r.values(k);
    ASSERT_TRUE(std::equal(a.begin(), a.end(), c.begin())) << "grid " << k;
  }
  EXPECT_EQ(r.ground_epsc, g.ground_epsc);
  EXPECT_EQ(r.grid_theta_start, g.grid_theta_start);
  EXPECT_EQ(r.grid_theta_count, g.grid_theta_count);
  // (ir, ith, c): ir fastest, then ith, then c
  EXPECT_EQ(&r.value_at(2, 1, 1, 1), &r.grid2_values[0]);
  // Comparing addresses checks the index formula itself, whatever the values are. Indices start at
  // 1, and in grid 2 a step in ith moves 17 places and a step in c moves 17*5 = 85.
  EXPECT_EQ(&r.value_at(2, 2, 1, 1), &r.grid2_values[1]);
  EXPECT_EQ(&r.value_at(2, 1, 2, 1), &r.grid2_values[17]);
  EXPECT_EQ(&r.value_at(2, 1, 1, 2), &r.grid2_values[85]);
  // The last element of grid 3 gives 8 + 7*9 + 3*72 = 287, the end of its 288 values.
  EXPECT_EQ(&r.value_at(3, 9, 8, 4), &r.grid3_values[287]);
}

TEST_F(GridFileTest, ReplacesALongerFileAndLeavesNoTemporary) {
  // The old file is longer than a grid file, so overwriting it in place without cutting it would
  // leave some of these bytes behind.
  put_bytes(std::vector<unsigned char>(20000, 0xAB));
  ASSERT_EQ(kel::write_grid_file(path_, sample()), "");
  EXPECT_EQ(fs::file_size(path_), 8632u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  // Only fort.21 may remain; a working file left beside it would count as a second entry.
  EXPECT_EQ(entries, 1);
}

TEST_F(GridFileTest, FailedWriteLeavesTheTargetAlone) {
  const std::string missing_dir = (dir_ / "no_such_dir" / "fort.21").string();
  // The parent directory does not exist, so the file cannot be created. The writer must report
  // this through its message and must not create the path.
  EXPECT_NE(kel::write_grid_file(missing_dir, sample()), "");
  EXPECT_FALSE(fs::exists(missing_dir));
}

TEST_F(GridFileTest, LongerRecordIsReadAndItsTailSkipped) {
  ASSERT_EQ(kel::write_grid_file(path_, sample()), "");
  auto b = bytes();
  b.resize(8628);  // drop the trailing count
  for (int i = 0; i < 12; ++i) b.push_back(0xEE);
  // Makes room for a new trailing count. The payload is now 8624 + 12 = 8636 bytes, and both
  // counts are set to that, because the reader requires them to agree.
  b.resize(b.size() + 4);
  set_u32(b, 0, 8636);
  set_u32(b, b.size() - 4, 8636);
  put_bytes(b);
  GroundGridFile r;
  ASSERT_EQ(kel::read_grid_file(path_, r), "");
  // This value and the count below lie near the end of the known payload, so they show that the
  // extra bytes did not shift it.
  EXPECT_EQ(r.grid3_values[287], sample().grid3_values[287]);
  EXPECT_EQ(r.grid_theta_count[2], 8);
}

TEST_F(GridFileTest, MissingFileIsReported) { expect_rejected("CANNOT OPEN"); }

TEST_F(GridFileTest, TruncatedFilesAreRejected) {
  ASSERT_EQ(kel::write_grid_file(path_, sample()), "");
  const auto whole = bytes();
  // The sizes stop at the boundaries of the record: nothing, part of the leading count, the count
  // alone, one payload byte, the end of grid 1, one byte short of the payload, no trailing count,
  // and part of the trailing count.
  for (std::size_t size : {0u, 3u, 4u, 5u, 3524u, 8627u, 8628u, 8631u}) {
    put_bytes(std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(size)));
    SCOPED_TRACE("size " + std::to_string(size));
    expect_rejected("TRUNCATED");
  }
  // A leading count announcing far more than the file holds
  auto b = whole;
  // This count is still positive as a signed number, so it is long enough to pass as a record
  // length and fails only because the bytes are not there.
  set_u32(b, 0, 0x7FFFFFF0u);
  put_bytes(b);
  expect_rejected("TRUNCATED");
}

TEST_F(GridFileTest, BadRecordLengthsAreRejected) {
  ASSERT_EQ(kel::write_grid_file(path_, sample()), "");
  const auto whole = bytes();
  struct Case {
    std::size_t offset;
    std::uint32_t count;
    const char* part;
  };
  // A leading count below 8624 is too short, and 0xFFFFFFFF belongs there because it is read as
  // signed. The trailing count must equal the leading one exactly, so 8625 is refused just as 8623
  // is.
  const Case cases[] = {
      {0, 8623, "SHORTER"}, {0, 0, "SHORTER"}, {0, 0xFFFFFFFFu, "SHORTER"},  // -1
      {8628, 8623, "TRAILING"}, {8628, 8625, "TRAILING"}, {8628, 0, "TRAILING"},
  };
  for (const Case& c : cases) {
    auto b = whole;
    set_u32(b, c.offset, c.count);
    put_bytes(b);
    SCOPED_TRACE(std::to_string(c.offset) + ": " + std::to_string(c.count));
    expect_rejected(c.part);
  }
}

TEST_F(GridFileTest, CorruptedPayloadIsRejected) {
  ASSERT_EQ(kel::write_grid_file(path_, sample()), "");
  const auto whole = bytes();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // is_count chooses whether count or value is written at offset; the other member is ignored and
  // left at 0 in the table.
  struct Case {
    std::size_t offset;
    bool is_count;
    std::uint32_t count;
    float value;
    const char* part;
  };
  // Each row damages one field and leaves both record counts intact, so the rejection must come
  // from the check on the contents. The offset 3524 + 8*339 + 4 is the imaginary part of the last
  // value of grid 2, which shows that both parts are tested up to the end. A start that is not
  // finite is reported with the same message as a bad step.
  const Case cases[] = {
      {8604, true, 12, 0, "GRID 1 HAS NR=12"},          // NR of grid 1
      {8620, true, 0, 0, "GRID 2 HAS NR=17, NTH=0"},   // NTH of grid 2
      {8624, true, 0x80000000u, 0, "GRID 3"},          // NTH of grid 3, most negative
      {8612, true, 1000000, 0, "GRID 3 HAS NR=1000000"},
      {4 + 8 * 100, false, 0, nan, "GRID 1 HOLDS A VALUE THAT IS NOT FINITE"},
      {3524 + 8 * 339 + 4, false, 0, -inf, "GRID 2 HOLDS"},
      {6244, false, 0, inf, "GRID 3 HOLDS"},
      {8552, false, 0, nan, "DIELECTRIC CONSTANT IS NOT FINITE"},
      {8556, false, 0, 0.0f, "GRID 1 HAS A STEP"},     // DR of grid 1 zero
      {8568 + 8, false, 0, -0.1f, "GRID 3 HAS A STEP"},  // DTH of grid 3 negative
      {8580 + 4, false, 0, nan, "GRID 2 HAS A STEP"},  // R(1) of grid 2
  };
  for (const Case& c : cases) {
    // Starting from the undamaged image each time keeps the faults from adding up, so the message
    // belongs to this row alone.
    auto b = whole;
    if (c.is_count) {
      set_u32(b, c.offset, c.count);
    } else {
      set_real(b, c.offset, c.value);
    }
    put_bytes(b);
    SCOPED_TRACE("offset " + std::to_string(c.offset));
    expect_rejected(c.part);
  }
}

}  // namespace
