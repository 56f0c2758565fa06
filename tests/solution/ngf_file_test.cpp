// The numerical Green's function file: record order and lengths for each
// kind of structure, exact round trip of its bytes, and the reader's refusal
// of files that do not fit the tables or the matrix storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "solver/solution/ngf_file.hpp"
#include "solver/solution/ngf_tables.hpp"
#include "tests/report_text.hpp"

namespace {

namespace fs = std::filesystem;
using kel::complex;
using kel::NgfFile;

// A consistent file: n segments and m patches in p cells, the matrix in
// core (storage 0) or on files in storage case 3, 4 or 5 with blocks of w
// columns.
struct Shape {
  int n = 0, m = 0, p = 1;
  bool loads = false, sommerfeld = false;
  int storage = 0, w = 0;
};

// Blocks of w of `total` columns: count and columns of the last one.
void blocks_of(int total, int w, int& blocks, int& cols, int& last) {
  blocks = (total - 1) / w + 1;
  cols = w;
  last = total - (blocks - 1) * w;
}

NgfFile sample(const Shape& s) {
  NgfFile f;
  f.n_seg = s.n;
  f.n_patch = s.m;
  f.n_seg_cell = s.n / s.p;
  f.n_patch_cell = s.m / s.p;
  f.symmetry_flag = s.p > 1 ? -1 : 0;
  f.wavelength = 2.0f;
  f.frequency_mhz = 149.9f;
  f.ground_kind = s.sommerfeld ? 2 : 1;
  f.ground_model = s.sommerfeld ? 2 : 0;
  f.ground_eps_r = 10;
  f.ground_sigma = 0.01f;
  f.load_count = s.loads ? 2 : 0;
  f.comment_count = 1;
  for (int i = 1; i <= s.n; ++i) {
    for (auto* v : {&f.seg_x, &f.seg_y, &f.seg_dir_x, &f.seg_dir_y}) v->push_back(0.0f);
    f.seg_z.push_back(0.1f * float(i));
    f.seg_length.push_back(0.1f);
    f.seg_radius.push_back(0.001f);
    f.seg_dir_z.push_back(1.0f);
    f.conn_end1.push_back(i - 1);  // +j: end 1 on end 2 of segment i - 1
    f.conn_end2.push_back(i == s.n ? 0 : i + 1);
    f.ITAG.push_back(7);
    if (s.loads) f.seg_load_impedance.push_back(complex(float(i), -1.0f));
  }
  for (int j = 0; j < s.m; ++j) {
    for (auto* v : {&f.patch_x, &f.patch_y, &f.patch_t1y, &f.patch_t1z, &f.patch_t2x, &f.patch_t2z})
      v->push_back(0.0f);
    f.patch_z.push_back(1.0f + float(j));
    f.patch_t1x.push_back(1.0f);
    f.patch_t2y.push_back(1.0f);
    f.patch_area.push_back(0.01f);
    f.patch_normal_sign.push_back(1.0f);
  }
  const int neq = f.NEQ(), np = f.cell_neq();
  f.matrix_case = s.storage != 0 ? s.storage : s.p > 1 ? 2 : 1;
  f.n_matrix_blocks = 1;
  f.block_cols = f.last_block_cols = np;
  f.IMAT = neq * np;
  if (s.storage != 0) blocks_of(np, s.w, f.n_matrix_blocks, f.block_cols, f.last_block_cols);
  switch (s.storage) {
    case 3:
      f.fact_blocks = f.n_matrix_blocks;
      f.fact_cols_per_block = f.block_cols;
      f.fact_cols_last = f.last_block_cols;
      f.IMAT = neq * s.w;
      break;
    case 4:
      f.fact_blocks = 1;
      f.fact_cols_per_block = f.fact_cols_last = np;
      f.IMAT = np * np;
      break;
    case 5:
      blocks_of(np, s.w, f.fact_blocks, f.fact_cols_per_block, f.fact_cols_last);
      f.IMAT = np * s.w;
      break;
    default: break;
  }
  if (s.sommerfeld) {
    for (int k = 0; k < 3; ++k) {
      f.grid.grid_r_count[k] = kel::GroundGridFile::r_counts[k];
      f.grid.grid_theta_count[k] = kel::GroundGridFile::theta_counts[k];
      f.grid.grid_r_step[k] = 0.1f;
      f.grid.grid_theta_step[k] = 0.1f;
    }
  }
  for (int i = 0; i < (s.p > 1 ? s.p * s.p : 0); ++i) f.symmetry_modes.push_back(complex(float(i), 0.5f));
  // row interchanges of each step, or (blocked factors of cases 3 and 5)
  // a permutation of each mode's rows
  const bool permutation = s.storage == 3 || s.storage == 5;
  for (int md = 0; md < s.p; ++md)
    for (int r = 1; r <= np; ++r) f.pivot_rows.push_back(permutation ? np + 1 - r : r == 1 ? np : r);
  kel::put_comment_line(f, 1, "A SAMPLE STRUCTURE");
  int k = 0;
  for (int r = 0; r < f.matrix_record_count(); ++r) {
    f.matrix_records.emplace_back();
    for (int v = 0; v < f.matrix_record_size(); ++v, ++k) f.matrix_records.back().push_back(complex(float(k), -float(k)));
  }
  return f;
}

std::uint32_t word_at(const std::vector<unsigned char>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// Payload lengths of the framed records, checking each frame.
std::vector<long> record_lengths(const std::vector<unsigned char>& b) {
  std::vector<long> out;
  std::size_t at = 0;
  while (at < b.size()) {
    const std::uint32_t n = word_at(b, at);
    EXPECT_EQ(word_at(b, at + 4 + n), n) << "trailing count of record " << out.size() + 1;
    out.push_back(static_cast<long>(n));
    at += n + 8;
  }
  EXPECT_EQ(at, b.size());
  return out;
}

TEST(NgfFileLayout, RecordsAndLengthsByKindOfStructure) {
  struct Case {
    const char* name;
    Shape shape;
    std::vector<long> lengths;  // bytes of each payload
  };
  // n = 3: 3n words = 36 bytes, 2n = 24, n = 12; NEQ = 3.
  const Case cases[] = {
      {"wires only", {3, 0, 1}, {64, 36, 36, 24, 24, 12, 32, 12 + 380, 3 * 3 * 8}},
      {"wires with loads", {3, 0, 1, true}, {64, 36, 36, 24, 24, 12, 24, 32, 12 + 380, 72}},
      // m = 2: NEQ = 4
      {"patches only", {0, 2, 1}, {64, 24, 24, 16, 16, 8, 32, 16 + 380, 4 * 4 * 8}},
      {"Sommerfeld ground", {3, 0, 1, false, true}, {64, 36, 36, 24, 24, 12, 32, 8624, 12 + 380, 72}},
      // p = 2 cells of 2 segments: the 2 x 2 mode table, NEQ x cell_neq values
      {"two symmetric cells", {4, 0, 2}, {64, 48, 48, 32, 32, 16, 32, 4 * 8, 16 + 380, 4 * 2 * 8}},
      {"four symmetric cells", {4, 0, 4}, {64, 48, 48, 32, 32, 16, 32, 16 * 8, 16 + 380, 4 * 1 * 8}},
      {"wires and patches", {2, 2, 1}, {64, 24, 24, 16, 16, 8, 24, 24, 16, 16, 8, 32, 24 + 380, 36 * 8}},
      // on files: blocks of 2 of the 3 columns in order, then in reverse
      // order, each 2 x NEQ values
      {"matrix on files", {3, 0, 1, false, false, 3, 2}, {64, 36, 36, 24, 24, 12, 32, 12 + 380, 48, 48, 48, 48}},
      // one mode block of cell_neq^2 values per mode
      {"mode blocks on files", {4, 0, 2, false, false, 4, 1}, {64, 48, 48, 32, 32, 16, 32, 32, 16 + 380, 32, 32}},
      // per mode its 2 blocks of 1 x cell_neq values in order, then in
      // reverse order
      {"partitioned mode blocks on files",
       {4, 0, 2, false, false, 5, 1},
       {64, 48, 48, 32, 32, 16, 32, 32, 16 + 380, 16, 16, 16, 16, 16, 16, 16, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NgfFile f = sample(c.shape);
    ASSERT_EQ(kel::check_ngf_file(f), "");
    EXPECT_EQ(record_lengths(kel::encode_ngf_file(f)), c.lengths);
  }
}

TEST(NgfFileLayout, FieldsSitWhereTheRecordsSayInSlotOrder) {
  NgfFile f = sample({2, 2, 1});
  f.patch_z = {5.0f, 6.0f};  // slot order: patch 2, then patch 1
  f.patch_area = {0.25f, 0.5f};
  const std::vector<unsigned char> b = kel::encode_ngf_file(f);
  auto real_at = [&](std::size_t at) {
    const std::uint32_t w = word_at(b, at);
    float v;
    std::memcpy(&v, &w, 4);
    return v;
  };
  // record 1: n_seg, n_seg_cell, n_patch, n_patch_cell, then the wavelength
  EXPECT_EQ(word_at(b, 4), 2u);
  EXPECT_EQ(word_at(b, 12), 2u);
  EXPECT_EQ(real_at(20), 2.0f);
  EXPECT_EQ(real_at(24), 149.9f);
  // record 8 after records 1-6 (n = 2): patch_x, patch_y, then patch_z
  const std::size_t r8 = (64 + 8) + (24 + 8) * 2 + (16 + 8) * 2 + (8 + 8);
  EXPECT_EQ(word_at(b, r8), 24u);
  EXPECT_EQ(real_at(r8 + 4 + 16), 5.0f);
  EXPECT_EQ(real_at(r8 + 4 + 20), 6.0f);
  // record 9: t1x, area, t1y
  const std::size_t r9 = r8 + 24 + 8;
  EXPECT_EQ(real_at(r9 + 4 + 8), 0.25f);
  EXPECT_EQ(real_at(r9 + 4 + 12), 0.5f);
}

TEST(NgfFileLayout, CommentWordsHoldTheCharactersInOrder) {
  NgfFile f;
  kel::put_comment_line(f, 2, "ABCDEFG");
  EXPECT_EQ(f.comments[19], 0x44434241u);  // "ABCD", first character in the low byte
  EXPECT_EQ(f.comments[20], 0x20474645u);  // "EFG "
  const std::string line = kel::comment_line(f, 2);
  EXPECT_EQ(line.size(), 76u);
  EXPECT_EQ(line.substr(0, 8), "ABCDEFG ");
}

TEST(NgfFileRoundTrip, DecodeThenEncodeGivesTheSameBytes) {
  for (const Shape& s : {Shape{3, 0, 1}, Shape{3, 0, 1, true}, Shape{0, 2, 1}, Shape{4, 0, 4},
                         Shape{2, 2, 1, true, true}, Shape{3, 2, 1, true, false, 3, 3},
                         Shape{4, 4, 2, false, false, 4, 2}, Shape{4, 4, 2, false, false, 5, 3}}) {
    const std::vector<unsigned char> first = kel::encode_ngf_file(sample(s));
    NgfFile back;
    ASSERT_EQ(kel::check_ngf_file(sample(s)), "");
    ASSERT_EQ(kel::decode_ngf_file(first, back), "");
    EXPECT_EQ(kel::encode_ngf_file(back), first);
  }
}

class NgfFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kel_ngffile_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "FOR020.DAT").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string path_;
};

TEST_F(NgfFileOnDisk, ReplacedWholeWithNoTemporaryLeft) {
  kel::testing::write_file(path_, "an older file");
  const NgfFile f = sample({3, 0, 1, true});
  ASSERT_EQ(kel::store_ngf_file(path_, f), "");
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  const std::string text = kel::testing::read_file(path_);
  EXPECT_EQ(std::vector<unsigned char>(text.begin(), text.end()), kel::encode_ngf_file(f));
  NgfFile back;
  EXPECT_EQ(kel::load_ngf_file(path_, back), "");
  EXPECT_EQ(back.seg_load_impedance, f.seg_load_impedance);
}

TEST_F(NgfFileOnDisk, MissingFileIsNamed) {
  NgfFile f;
  const std::string fault = kel::load_ngf_file(path_, f);
  EXPECT_NE(fault.find("CANNOT OPEN"), std::string::npos) << fault;
  EXPECT_NE(fault.find("FOR020.DAT"), std::string::npos) << fault;
}

// ----------------------------------------------------------- bad files

void put_word(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

// Offset of the payload of record k (from 1).
std::size_t payload_of(const std::vector<unsigned char>& b, int k) {
  std::size_t at = 0;
  for (int r = 1; r < k; ++r) at += word_at(b, at) + 8;
  return at + 4;
}

TEST(NgfFileReader, RefusesContentThatDoesNotFitTablesOrStorage) {
  struct Case {
    const char* name;
    void (*damage)(NgfFile&);
    const char* reason;
  };
  const Case cases[] = {
      {"more segments than the table holds", [](NgfFile& f) { f.n_seg = f.n_seg_cell = 700; }, "EXCEED"},
      {"segments and patches together too many", [](NgfFile& f) { f.n_patch = f.n_patch_cell = 637; }, "EXCEED"},
      {"negative count", [](NgfFile& f) { f.n_seg = -3; }, "EXCEED"},
      {"cell larger than the structure", [](NgfFile& f) { f.n_seg_cell = 4; }, "SYMMETRIC CELL"},
      {"not a whole number of cells", [](NgfFile& f) { f.n_seg_cell = 2; }, "WHOLE NUMBER"},
      {"comment count", [](NgfFile& f) { f.comment_count = 6; }, "COMMENT"},
      {"load count", [](NgfFile& f) { f.load_count = 31; }, "LOAD"},
      {"ground model", [](NgfFile& f) { f.ground_model = 3; }, "GROUND"},
      {"zero frequency", [](NgfFile& f) { f.frequency_mhz = 0; }, "FREQUENCY"},
      {"storage case", [](NgfFile& f) { f.matrix_case = 7; }, "STORAGE CASE"},
      {"symmetric case without symmetry", [](NgfFile& f) { f.matrix_case = 2; }, "SYMMETRY"},
      {"matrix storage", [](NgfFile& f) { f.IMAT = 10; }, "MATRIX STORAGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NgfFile f = sample({3, 0, 1});
    c.damage(f);
    // the header fields as a writer would put them, the rest unchanged
    std::vector<unsigned char> b = kel::encode_ngf_file(sample({3, 0, 1}));
    const std::int32_t header[] = {f.n_seg, f.n_seg_cell, f.n_patch, f.n_patch_cell};
    for (int k = 0; k < 4; ++k) put_word(b, 4 + 4 * k, static_cast<std::uint32_t>(header[k]));
    float fr = f.frequency_mhz;
    std::uint32_t w;
    std::memcpy(&w, &fr, 4);
    put_word(b, 4 + 20, w);
    put_word(b, 4 + 32, static_cast<std::uint32_t>(f.ground_model));
    put_word(b, 4 + 56, static_cast<std::uint32_t>(f.load_count));
    put_word(b, 4 + 60, static_cast<std::uint32_t>(f.comment_count));
    const std::size_t r13 = payload_of(b, 7);
    put_word(b, r13, static_cast<std::uint32_t>(f.matrix_case));
    put_word(b, r13 + 28, static_cast<std::uint32_t>(f.IMAT));
    NgfFile out;
    const std::string fault = kel::decode_ngf_file(b, out);
    EXPECT_NE(fault.find(c.reason), std::string::npos) << fault;
  }
}

TEST(NgfFileReader, RefusesValuesALaterStageWouldIndexWith) {
  struct Case {
    const char* name;
    int record;       // payload of this record
    std::size_t word; // word within it
    std::uint32_t value;
    const char* reason;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::uint32_t nan_bits;
  std::memcpy(&nan_bits, &nan, 4);
  const Case cases[] = {
      {"connection to a segment beyond the file", 5, 0, 9, "CONNECTION CODE"},
      {"connection to a patch beyond the file", 5, 1, 10001, "CONNECTION CODE"},
      {"connection to its own end 1", 5, 1, static_cast<std::uint32_t>(-2), "CONNECTION CODE"},
      {"pivot beyond the block", 8, 0, 4, "PIVOT"},
      {"pivot before its step", 8, 1, 1, "PIVOT"},
      {"non-finite centre", 2, 4, nan_bits, "NOT FINITE"},
      {"zero radius", 3, 4, 0, "NO RADIUS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> b = kel::encode_ngf_file(sample({3, 0, 1}));
    put_word(b, payload_of(b, c.record) + 4 * c.word, c.value);
    NgfFile out;
    const std::string fault = kel::decode_ngf_file(b, out);
    EXPECT_NE(fault.find(c.reason), std::string::npos) << fault;
  }
}

// The matrix on files: blocking and storage that do not fit the equations,
// record counts and sizes, and the pivots of each storage case (row
// interchanges of each step in case 4, a permutation of each mode's rows in
// cases 3 and 5, which the solution indexes with).
TEST(NgfFileReader, RefusesMatrixOnFilesThatDoesNotFit) {
  const Shape plain{3, 0, 1, false, false, 3, 2}, modes{4, 0, 2, false, false, 4, 1},
      partitioned{4, 0, 2, false, false, 5, 1};
  for (const Shape& s : {plain, modes, partitioned}) ASSERT_EQ(kel::check_ngf_file(sample(s)), "");
  struct Content {
    const char* name;
    Shape shape;
    void (*damage)(NgfFile&);
    const char* reason;
  };
  const Content contents[] = {
      {"factorisation blocks other than the fill blocks", plain, [](NgfFile& f) { f.fact_cols_per_block = 1; },
       "BLOCKING"},
      {"fill blocks that miss a column", plain, [](NgfFile& f) { f.fact_blocks = f.n_matrix_blocks = 1; },
       "BLOCKING"},
      {"two blocks of a mode block in core", modes, [](NgfFile& f) { f.fact_blocks = 2; }, "BLOCKING"},
      {"a last block wider than the others", partitioned, [](NgfFile& f) { f.fact_cols_last = 2; }, "BLOCKING"},
      {"storage of the whole matrix for its blocks", plain, [](NgfFile& f) { f.IMAT = 9; }, "MATRIX STORAGE"},
      {"mode blocks on files without symmetry", plain, [](NgfFile& f) { f.matrix_case = 4; }, "SYMMETRY"},
      {"the whole matrix on files of a symmetric structure", modes, [](NgfFile& f) { f.matrix_case = 3; },
       "SYMMETRY"},
      {"a block record missing", plain, [](NgfFile& f) { f.matrix_records.pop_back(); }, "SIZE"},
      {"a block record short", partitioned, [](NgfFile& f) { f.matrix_records[3].pop_back(); }, "SIZE"},
  };
  for (const Content& c : contents) {
    SCOPED_TRACE(c.name);
    NgfFile f = sample(c.shape);
    c.damage(f);
    const std::string fault = kel::check_ngf_file(f);
    EXPECT_NE(fault.find(c.reason), std::string::npos) << fault;
  }

  // the pivot record (16, the 8th or, with the mode table, the 9th of these
  // files): plain [3 2 1]; modes [2 2] [2 2]; partitioned [2 1] [2 1]
  struct Pivot {
    const char* name;
    Shape shape;
    int record;
    std::size_t word;
    std::uint32_t value;
    const char* reason;  // "" when the file is sound
  };
  const Pivot pivots[] = {
      {"a permutation with a row twice", plain, 8, 0, 2, "REPEATED"},
      {"a permutation entry 0", plain, 8, 1, 0, "OUT OF RANGE"},
      {"a permutation entry past the rows", plain, 8, 2, 4, "OUT OF RANGE"},
      {"a row of the next mode", partitioned, 9, 1, 3, "OUT OF RANGE"},
      {"a repeat in the second mode", partitioned, 9, 2, 1, "REPEATED"},
      {"an interchange before its step", modes, 9, 1, 1, "OUT OF RANGE"},
      {"an interchange past the mode block", modes, 9, 2, 3, "OUT OF RANGE"},
      {"an interchange with itself", modes, 9, 0, 1, ""},
  };
  for (const Pivot& c : pivots) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> b = kel::encode_ngf_file(sample(c.shape));
    put_word(b, payload_of(b, c.record) + 4 * c.word, c.value);
    NgfFile out;
    const std::string fault = kel::decode_ngf_file(b, out);
    if (*c.reason == 0)
      EXPECT_EQ(fault, "");
    else
      EXPECT_NE(fault.find(c.reason), std::string::npos) << fault;
  }
}

TEST(NgfFileReader, RefusesFramesThatDoNotMatchTheCounts) {
  const std::vector<unsigned char> good = kel::encode_ngf_file(sample({3, 0, 1, true}));
  NgfFile out;
  // a record length other than the counts imply
  std::vector<unsigned char> b = good;
  put_word(b, payload_of(b, 2) - 4, 40);
  EXPECT_NE(kel::decode_ngf_file(b, out).find("RECORD 2 HOLDS 40 BYTES WHERE 36"), std::string::npos);
  // trailing count different from the leading one
  b = good;
  put_word(b, payload_of(b, 3) + 36, 37);
  EXPECT_NE(kel::decode_ngf_file(b, out).find("UNEQUAL"), std::string::npos);
  // something after the last matrix record
  b = good;
  b.insert(b.end(), {0, 0, 0, 0});
  EXPECT_NE(kel::decode_ngf_file(b, out).find("GOES ON"), std::string::npos);
  // a load record announced in the header but absent: the next record is
  // taken for it and its length does not fit
  b = good;
  put_word(b, 4 + 56, 0);
  EXPECT_NE(kel::decode_ngf_file(b, out), "");
}

TEST(NgfFileReader, EveryTruncationAndEveryHeaderWordIsSafe) {
  struct Case {
    Shape shape;
    int storage_record;  // position of record 13 in the file
  };
  // in core with loads and patches; the matrix on files in blocks; mode
  // blocks on files in blocks
  for (const Case& c : {Case{{2, 2, 1, true}, 13}, Case{{3, 0, 1, false, false, 3, 2}, 7},
                        Case{{4, 0, 2, false, false, 5, 1}, 7}}) {
    SCOPED_TRACE(c.shape.storage);
    const std::vector<unsigned char> good = kel::encode_ngf_file(sample(c.shape));
    NgfFile out;
    for (std::size_t len = 0; len < good.size(); ++len) {
      const std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
      EXPECT_NE(kel::decode_ngf_file(cut, out), "") << "prefix of " << len << " bytes";
    }
    // every word of the first and the storage record set to extreme values:
    // refused or read, never outside the tables (the sanitizer build checks)
    const std::size_t r13 = payload_of(good, c.storage_record);
    ASSERT_EQ(word_at(good, r13 - 4), 32u);
    std::vector<std::size_t> words;
    for (std::size_t k = 0; k < 16; ++k) words.push_back(4 + 4 * k);
    for (std::size_t k = 0; k < 8; ++k) words.push_back(r13 + 4 * k);
    for (std::size_t at : words)
      for (std::uint32_t v : {0u, 1u, 2u, 3u, 4u, 5u, 639u, 640u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
        std::vector<unsigned char> b = good;
        put_word(b, at, v);
        if (kel::decode_ngf_file(b, out).empty()) {
          EXPECT_EQ(kel::check_ngf_file(out), "");
        }
      }
  }
}

}  // namespace

namespace {

// The lines of the framed summary that depend on the file: symmetry, storage
// case, ground; every framed line is 84 characters after five blanks.
TEST(NgfSummary, LinesByKindOfFile) {
  auto framed = [](const std::string& inner) {
    std::string s = "     **" + inner;
    s.resize(5 + 82, ' ');
    return s + "**";
  };
  struct Case {
    const char* name;
    void (*set)(NgfFile&);
    std::vector<std::string> present, absent;
  };
  const std::string perfect = framed(" PERFECT GROUND");
  const std::string sommerfeld = framed(" FINITE GROUND.  SOMMERFELD SOLUTION");
  const std::string parameters = framed(" GROUND PARAMETERS - DIELECTRIC CONSTANT = 1.00000E+01");
  const std::string sections = framed(" NO. SYMMETRIC SECTIONS =   4");
  const Case cases[] = {
      {"free space", [](NgfFile& f) { f.ground_kind = 1; }, {}, {perfect, sommerfeld, parameters, sections}},
      {"perfect ground",
       [](NgfFile& f) {
         f.ground_kind = 2;
         f.ground_model = 1;
       },
       {perfect},
       {parameters}},
      {"Sommerfeld ground",
       [](NgfFile& f) {
         f.ground_kind = 2;
         f.ground_model = 2;
       },
       {sommerfeld, parameters, framed(std::string(21, ' ') + "CONDUCTIVITY = 1.00000E-02 MHOS/M.")},
       {perfect}},
      {"four cells", [](NgfFile& f) { f.n_seg_cell = 1; }, {sections}, {}},
      {"matrix on files",
       [](NgfFile& f) {
         f.matrix_case = 3;
         f.IMAT = 8;
       },
       {framed(" N.G.F. MATRIX -  CORE STORAGE =      8 COMPLEX NUMBERS,  CASE 3"),
        framed(std::string(19, ' ') + "MATRIX SIZE =     16 COMPLEX NUMBERS")},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NgfFile f = sample({4, 0, 1});
    c.set(f);
    kel::Report report;
    kel::print_ngf_summary(report, f);
    const std::vector<std::string> lines = kel::testing::lines_of(report.text());
    for (const std::string& want : c.present) EXPECT_EQ(std::count(lines.begin(), lines.end(), want), 1) << want;
    for (const std::string& not_want : c.absent) EXPECT_EQ(std::count(lines.begin(), lines.end(), not_want), 0);
    for (const std::string& line : lines) {
      if (!line.empty()) {
        EXPECT_EQ(line.size(), 89u) << line;
      }
    }
  }
}

}  // namespace
