/*
 * Turns a factored structure into a sequence of length-framed little-endian records and back, and
 * refuses content that does not hang together. Decoding goes in stages: the counts of the first
 * record are checked before they size the geometry tables, and the storage record is checked
 * before it sizes the matrix records. A check that fails throws a Fault, which the two public
 * entry points, decode_ngf_file and check_ngf_file, catch and return as a reason string, an empty
 * string meaning success. The encoder checks nothing and writes its records in exactly the order
 * the decoder expects, so the two must be changed together. File access is a thin layer around
 * these byte-level functions.
 */
#include "solver/solution/ngf_file.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "shared/replace_file.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/solution/storage_plan.hpp"

namespace kel {
namespace {

constexpr int max_load_cards = 30;
constexpr int max_comment_lines = 5;
// Connection codes above this base name patches: with 2 patches, 10001 and 10002 are valid.
constexpr int patch_code_base = 10000;

// ---------------------------------------------------------------- writing

class Writer {
 public:
  // Public because the encoder appends the ready-made grid payload to it directly and moves the
  // whole buffer out at the end.
  std::vector<unsigned char> bytes;

  // Only one record can be open at a time, since start_ holds a single position; each begin()
  // needs its end() before the next begin().
  void begin() {
    start_ = bytes.size();
    word(0);  // count, set by end()
  }
  void end() {
    // Payload bytes only: the 4 bytes of the leading count are taken off. Three tables of 2 reals
    // give n = 24, and the framed record takes 32 bytes.
    const std::size_t n = bytes.size() - start_ - 4;
    const auto count = static_cast<std::uint32_t>(n);
    for (int k = 0; k < 4; ++k) bytes[start_ + k] = static_cast<unsigned char>(count >> (8 * k));
    word(count);
  }
  void word(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<unsigned char>(v >> (8 * k)));
  }
  void integer(std::int32_t v) { word(static_cast<std::uint32_t>(v)); }
  // bit_cast compiles only if real is exactly 32 bits wide, and it keeps the bit pattern
  // unchanged, so values survive a write and read exactly.
  void number(real v) { word(std::bit_cast<std::uint32_t>(v)); }
  void value(complex v) {
    number(v.real());
    number(v.imag());
  }
  // The overload of put() chosen by the element type decides the encoding; a complex element takes
  // two words, the others one.
  template <class T>
  void all(const std::vector<T>& v) {
    for (const T& x : v) put(x);
  }
  void put(real v) { number(v); }
  void put(std::int32_t v) { integer(v); }
  void put(complex v) { value(v); }
  void put(std::uint32_t v) { word(v); }

 private:
  std::size_t start_ = 0;
};

// ---------------------------------------------------------------- reading

// A fault found while decoding: the reason, for the caller's message.
struct Fault {
  std::string reason;
};

// A cursor over bytes it does not own. open() verifies the whole frame of a record once, and the
// reads that follow are unchecked, so a caller must read no more words than it announced to
// open().
class Reader {
 public:
  explicit Reader(std::span<const unsigned char> b) : b_(b) {}

  // Opens record `number`, which must hold exactly `words` 32-bit words.
  void open(int number, long long words) {
    record_ = number;
    const long long want = 4 * words;
    // The unsigned subtraction cannot wrap: at_ only moves past a record whose trailing count was
    // found to lie inside the file.
    if (b_.size() - at_ < 4) fail("THE FILE ENDS BEFORE RECORD " + std::to_string(number));
    const std::uint32_t count = raw();
    if (static_cast<long long>(count) != want) {
      fail("RECORD " + std::to_string(number) + " HOLDS " + std::to_string(count) + " BYTES WHERE " +
           std::to_string(want) + " ARE REQUIRED");
    }
    // The extra 4 bytes are the trailing count, so both the payload and the look-ahead below stay
    // inside the buffer.
    if (static_cast<long long>(b_.size() - at_) < want + 4) fail("RECORD " + std::to_string(number) + " IS TRUNCATED");
    end_ = at_ + static_cast<std::size_t>(want);
    // The trailing count is read ahead of the payload, then the cursor goes back, so a damaged
    // frame is refused before any of its values is used.
    const std::size_t saved = at_;
    at_ = end_;
    if (raw() != count) fail("RECORD " + std::to_string(number) + " HAS UNEQUAL LEADING AND TRAILING BYTE COUNTS");
    at_ = saved;
  }
  // Goes to the byte after the trailing count from end_, not from the cursor, so it does not
  // depend on how much of the payload was read.
  void close() { at_ = end_ + 4; }
  bool at_end() const { return at_ == b_.size(); }

  std::uint32_t word() { return raw(); }
  std::int32_t integer() { return static_cast<std::int32_t>(raw()); }
  real number() { return std::bit_cast<real>(raw()); }
  complex value() {
    const real re = number();
    const real im = number();
    return {re, im};
  }
  void get(real& v) { v = number(); }
  void get(std::int32_t& v) { v = integer(); }
  void get(complex& v) { v = value(); }
  // Call it after open(): the frame has then proved that the values are present, so a false count
  // cannot cause a large allocation here.
  template <class T>
  void all(std::vector<T>& v, int n) {
    v.resize(static_cast<std::size_t>(n));
    for (T& x : v) get(x);
  }
  // Returns a view into the file's bytes, valid only as long as they are, and like the other reads
  // relies on open() for its bounds.
  std::span<const unsigned char> take(std::size_t n) {
    const auto s = b_.subspan(at_, n);
    at_ += n;
    return s;
  }

  [[noreturn]] void fail(const std::string& why) const { throw Fault{why}; }

 private:
  std::uint32_t raw() {
    const unsigned char* p = b_.data() + at_;
    at_ += 4;
    // Assembled byte by byte, so the result does not depend on the byte order or alignment rules
    // of the machine.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  }

  std::span<const unsigned char> b_;
  std::size_t at_ = 0, end_ = 0;
  int record_ = 0;
};

bool finite_all(const std::vector<real>& v) {
  for (real x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// Blocks of `cols` columns over `total`: the count and the last block's
// width must be the ones the storage plan derives.
bool blocking_fits(int total, int blocks, int cols, int last) {
  // Keeps the division below away from zero and the block width within the total.
  if (cols < 1 || cols > total || blocks < 1 || last < 1 || last > cols) return false;
  // Rounds up without an empty last block: 10 columns in blocks of 4 need 9 / 4 + 1 = 3 blocks,
  // the last 10 - 8 = 2 wide, while 8 columns need 2 blocks, the last 4 wide. The count is
  // compared first, which keeps the product below total.
  return blocks == (total - 1) / cols + 1 && last == total - (blocks - 1) * cols;
}

// The argument for `why` is built before the call even when the test passes, so everything in the
// message must be computable in either case.
void require(bool ok, const std::string& why) {
  if (!ok) throw Fault{why};
}

// Must pass before anything else looks at the content: NEQ(), cell_neq() and cells() give usable
// values only for counts accepted here.
void check_header(const NgfFile& f, const TableLimits& limits) {
  // Widened to 64 bits so that sums and products of arbitrary 32-bit counts from a file cannot
  // overflow.
  const long long n = f.n_seg, m = f.n_patch;
  require(n >= 0 && m >= 0 && n <= limits.max_segments && m <= limits.max_patches && n + m <= limits.slots(),
          "THE COUNTS OF " + std::to_string(n) + " SEGMENTS AND " + std::to_string(m) + " PATCHES EXCEED THE " +
              std::to_string(limits.slots()) + " " + std::string(ngf_tables_too_small));
  require(n + m > 0, "THE STRUCTURE HAS NO SEGMENTS AND NO PATCHES");
  // cell_neq() > 0 also protects the division that follows.
  require(f.n_seg_cell >= 0 && f.n_seg_cell <= n && f.n_patch_cell >= 0 && f.n_patch_cell <= m && f.cell_neq() > 0,
          "THE SYMMETRIC CELL DOES NOT FIT THE STRUCTURE");
  const int p = f.NEQ() / f.cell_neq();
  // Segments and patches must divide separately, not just their sum. With 4 segments and 1 patch
  // there are 6 equations; a cell of 1 segment and 1 patch has 3, so p = 2 and the equations fit,
  // but 2 * 1 segments is not 4 and the file is refused.
  require(p * f.cell_neq() == f.NEQ() && p * f.n_seg_cell == n && p * f.n_patch_cell == m &&
              p <= SymmetryModes::max_cells,
          "THE STRUCTURE IS NOT A WHOLE NUMBER OF SYMMETRIC CELLS");
  // A single cell may carry any flag; several cells need a nonzero one.
  require(p == 1 || f.symmetry_flag != 0,
          "THE SYMMETRY FLAG " + std::to_string(f.symmetry_flag) + " DOES NOT FIT THE CELLS");
  require(std::isfinite(f.wavelength) && f.wavelength > 0 && std::isfinite(f.frequency_mhz) && f.frequency_mhz > 0,
          "THE WAVELENGTH OR THE FREQUENCY IS NOT A POSITIVE NUMBER");
  // Ground model 2 is the one that brings a grid record, and it excludes radial wires.
  require((f.ground_kind == 1 || f.ground_kind == 2) && f.ground_model >= 0 && f.ground_model <= 2 &&
              f.radial_wire_count >= 0 && !(f.ground_model == 2 && f.radial_wire_count != 0),
          "THE GROUND DESCRIPTION IS NOT ONE A GN CARD CAN MAKE");
  require(std::isfinite(f.ground_eps_r) && std::isfinite(f.ground_sigma) && std::isfinite(f.screen_wire_length) &&
              std::isfinite(f.screen_wire_radius),
          "A GROUND PARAMETER IS NOT FINITE");
  // For the file layout only zero or nonzero matters: a nonzero count means that the load
  // impedance record is present.
  require(f.load_count >= 0 && f.load_count <= max_load_cards, "THE LOAD COUNT IS OUT OF RANGE");
  require(f.comment_count >= 0 && f.comment_count <= max_comment_lines, "THE COMMENT COUNT IS OUT OF RANGE");
}

// Indexes the segment tables up to n_seg, so they must already have their full size: the decoder
// has just filled them, and check_ngf_file runs check_sizes first.
void check_geometry(const NgfFile& f) {
  const int n = f.n_seg, m = f.n_patch;
  require(finite_all(f.seg_x) && finite_all(f.seg_y) && finite_all(f.seg_z) && finite_all(f.seg_length) &&
              finite_all(f.seg_radius) && finite_all(f.seg_dir_x) && finite_all(f.seg_dir_y) &&
              finite_all(f.seg_dir_z),
          "A SEGMENT COORDINATE IS NOT FINITE");
  // the geometry in metres, as the reader rebuilds it, must be finite too
  const double lambda = f.wavelength;
  // Lengths scale with the wavelength and areas with its square: at a wavelength of 1e6 m, a
  // length of 1e20 becomes 1e26 and passes, an area of 1e20 becomes 1e32 and fails. The product is
  // formed in double so that it does not overflow single precision, and the negated comparison
  // makes a NaN fail too.
  auto in_metres = [lambda](const std::vector<real>& v, double power) {
    const double scale = std::pow(lambda, power);
    for (real x : v)
      if (!(std::fabs(x * scale) < 1.0e30)) return false;
    return true;
  };
  require(in_metres(f.seg_x, 1) && in_metres(f.seg_y, 1) && in_metres(f.seg_z, 1) && in_metres(f.seg_length, 1) &&
              in_metres(f.seg_radius, 1) && in_metres(f.patch_x, 1) && in_metres(f.patch_y, 1) &&
              in_metres(f.patch_z, 1) && in_metres(f.patch_area, 2),
          "A SEGMENT OR PATCH IS TOO LARGE TO BE HELD IN METRES");
  // Bounds each component by 2 in magnitude, again with a NaN failing; the length of the vector is
  // not computed.
  auto unit = [](const std::vector<real>& v) {
    for (real x : v)
      if (!(std::fabs(x) <= 2.0f)) return false;
    return true;
  };
  require(unit(f.seg_dir_x) && unit(f.seg_dir_y) && unit(f.seg_dir_z), "A SEGMENT DIRECTION IS NOT A UNIT VECTOR");
  for (int i = 1; i <= n; ++i) {
    require(f.seg_length[i - 1] > 0 && f.seg_radius[i - 1] > 0,
            "SEGMENT " + std::to_string(i) + " HAS NO LENGTH OR NO RADIUS");
    for (const std::int32_t c : {f.conn_end1[i - 1], f.conn_end2[i - 1]}) {
      // Accepted are 0, the segment's own number, plus or minus the number of another segment, and
      // a patch code. For segment 3 of 5 with 2 patches: -5 to 5 except -3, and 10001 or 10002.
      const bool ok = c == 0 || c == i || (c > patch_code_base && c <= patch_code_base + m) ||
                      (c != i && c >= -n && c <= n && c != -i);
      require(ok, "SEGMENT " + std::to_string(i) + " HAS THE CONNECTION CODE " + std::to_string(c) +
                      ", WHICH NAMES NO SEGMENT OR PATCH OF THE FILE");
    }
  }
  require(finite_all(f.patch_x) && finite_all(f.patch_y) && finite_all(f.patch_z) && finite_all(f.patch_t1x) &&
              finite_all(f.patch_area) && finite_all(f.patch_t1y) && finite_all(f.patch_t1z) &&
              finite_all(f.patch_normal_sign) && finite_all(f.patch_t2x) && finite_all(f.patch_t2y) &&
              finite_all(f.patch_t2z),
          "A PATCH COORDINATE IS NOT FINITE");
}

// Needs a header that has passed check_header. Each case recomputes the storage size and blocking
// from the equation counts and compares them with the recorded values.
void check_storage(const NgfFile& f) {
  const int neq = f.NEQ(), np = f.cell_neq(), p = f.cells();
  const int mc = f.matrix_case;
  require(mc >= 1 && mc <= 5, "THE STORAGE CASE " + std::to_string(mc) + " IS NOT 1 TO 5");
  // Cases 1 and 3 belong to a structure of one cell; 2, 4 and 5 to one of several.
  require((p == 1) == (mc == 1 || mc == 3), "THE STORAGE CASE DOES NOT FIT THE SYMMETRY");
  long long imat = 0;
  bool blocks_ok = true;
  switch (mc) {
    case 1:
    case 2:
      // The whole matrix is held at once, as a single block of np columns.
      imat = static_cast<long long>(neq) * np;
      blocks_ok = f.n_matrix_blocks == 1 && f.block_cols == np && f.last_block_cols == np;
      break;
    case 3:
      // Only one block of full-height columns is held at a time, and the factors use the same
      // blocking as the matrix.
      imat = static_cast<long long>(neq) * f.block_cols;
      blocks_ok = blocking_fits(np, f.n_matrix_blocks, f.block_cols, f.last_block_cols) &&
                  f.fact_blocks == f.n_matrix_blocks && f.fact_cols_per_block == f.block_cols &&
                  f.fact_cols_last == f.last_block_cols;
      break;
    case 4:
      // The matrix is blocked, but the factors of one mode fit whole. With np = 50 and blocks of
      // 30 columns there are 2 matrix blocks, the last 20 wide, one factor block of 50, and a
      // storage size of 2500.
      imat = static_cast<long long>(np) * np;
      blocks_ok = blocking_fits(np, f.n_matrix_blocks, f.block_cols, f.last_block_cols) && f.fact_blocks == 1 &&
                  f.fact_cols_per_block == np && f.fact_cols_last == np;
      break;
    default:
      // Case 5, the only one left after the range test above. Matrix and factors have separate
      // blockings, and the storage size follows the factor blocks.
      imat = static_cast<long long>(np) * f.fact_cols_per_block;
      blocks_ok = blocking_fits(np, f.n_matrix_blocks, f.block_cols, f.last_block_cols) &&
                  blocking_fits(np, f.fact_blocks, f.fact_cols_per_block, f.fact_cols_last);
      break;
  }
  require(blocks_ok, "THE MATRIX BLOCKING DOES NOT FIT " + std::to_string(np) + " EQUATIONS");
  const int imax = std::max(IRESRV, matrix_storage_capacity());
  // Once this holds, IMAT equals matrix_record_size() in each of the five cases, so the plain int
  // products there cannot overflow.
  require(f.IMAT == imat && f.IMAT > 0 && f.IMAT <= imax,
          "THE MATRIX STORAGE " + std::to_string(f.IMAT) + " DOES NOT FIT THE STORAGE CASE OR THE " +
              std::to_string(imax) + " COMPLEX VALUES OF STORAGE");
}

// Pivots are numbered 1 to np within each mode, so the table is checked as p separate groups of np
// entries.
void check_pivots(const NgfFile& f) {
  const int np = f.cell_neq(), p = f.cells();
  // the blocked factors of cases 3 and 5 come with a permutation of each
  // mode's rows, the others with the row interchanges of each step
  const bool permutation = f.matrix_case == 3 || f.matrix_case == 5;
  for (int md = 0; md < p; ++md) {
    std::vector<bool> seen(static_cast<std::size_t>(np) + 1, false);
    for (int r = 1; r <= np; ++r) {
      const std::int32_t ip = f.pivot_rows[static_cast<std::size_t>(md * np + r - 1)];
      // An interchange at step r can only pick row r or a later one, while a permutation must use
      // each row once. For np = 3, the list 3, 3, 3 is valid as interchanges but not as a
      // permutation; 2, 1, 3 is the reverse. The range is tested before `seen` is indexed.
      const bool ok = permutation ? ip >= 1 && ip <= np && !seen[static_cast<std::size_t>(ip)] : ip >= r && ip <= np;
      require(ok, "PIVOT " + std::to_string(md * np + r) +
                      (permutation ? " IS OUT OF RANGE OR REPEATED" : " IS OUT OF RANGE"));
      if (permutation) seen[static_cast<std::size_t>(ip)] = true;
    }
  }
}

// Needed only for content built in memory, since the decoder sizes the tables itself. It runs
// after check_storage, because the expected matrix record count and size come from the storage
// values.
void check_sizes(const NgfFile& f) {
  const auto n = static_cast<std::size_t>(f.n_seg), m = static_cast<std::size_t>(f.n_patch);
  bool ok = true;
  for (const auto* v : {&f.seg_x, &f.seg_y, &f.seg_z, &f.seg_length, &f.seg_radius, &f.seg_dir_x, &f.seg_dir_y,
                        &f.seg_dir_z})
    ok = ok && v->size() == n;
  ok = ok && f.conn_end1.size() == n && f.conn_end2.size() == n && f.ITAG.size() == n;
  ok = ok && f.seg_load_impedance.size() == (f.load_count > 0 ? n : 0);
  for (const auto* v : {&f.patch_x, &f.patch_y, &f.patch_z, &f.patch_t1x, &f.patch_area, &f.patch_t1y, &f.patch_t1z,
                        &f.patch_normal_sign, &f.patch_t2x, &f.patch_t2y, &f.patch_t2z})
    ok = ok && v->size() == m;
  const int p = f.cells();
  ok = ok && f.symmetry_modes.size() == (p > 1 ? static_cast<std::size_t>(p * p) : 0u);
  ok = ok && f.pivot_rows.size() == static_cast<std::size_t>(f.NEQ());
  ok = ok && f.matrix_records.size() == static_cast<std::size_t>(f.matrix_record_count());
  for (const auto& r : f.matrix_records) ok = ok && r.size() == static_cast<std::size_t>(f.matrix_record_size());
  require(ok, "A TABLE DOES NOT HAVE THE SIZE ITS COUNT IMPLIES");
}

}  // namespace

// With 2 matrix blocks, case 3 gives 4 records; with 4 cells and 2 factor blocks, case 5 gives 16.
// An unknown case gives 0.
int NgfFile::matrix_record_count() const {
  switch (matrix_case) {
    case 1:
    case 2: return 1;
    case 3: return 2 * n_matrix_blocks;
    case 4: return cells();
    case 5: return cells() * 2 * fact_blocks;
    default: return 0;
  }
}

// One size serves all records of a file, so in the blocked cases a narrower last block still takes
// a record of full block width.
int NgfFile::matrix_record_size() const {
  switch (matrix_case) {
    case 1:
    case 2: return NEQ() * cell_neq();
    case 3: return block_cols * NEQ();
    case 4: return cell_neq() * cell_neq();
    case 5: return fact_cols_per_block * cell_neq();
    default: return 0;
  }
}

// The order matters: the counts make the storage checks meaningful, those make the sizes
// computable, and only then may the geometry and pivot checks index the tables.
std::string check_ngf_file(const NgfFile& f, const TableLimits& limits) {
  try {
    check_header(f, limits);
    check_storage(f);
    check_sizes(f);
    check_geometry(f);
    check_pivots(f);
    if (f.ground_model == 2) {
      const std::string grid = check_grid(f.grid);
      require(grid.empty(), "THE SOMMERFELD GRID RECORD: " + grid);
    }
  } catch (const Fault& fault) {
    return fault.reason;
  }
  return {};
}

std::vector<unsigned char> encode_ngf_file(const NgfFile& f) {
  Writer w;
  w.begin();
  // This record holds 4 + 2 + 4 + 4 + 2 = 16 values, which must stay equal to header_words or the
  // decoder refuses the file.
  for (std::int32_t v : {f.n_seg, f.n_seg_cell, f.n_patch, f.n_patch_cell}) w.integer(v);
  w.number(f.wavelength);
  w.number(f.frequency_mhz);
  for (std::int32_t v : {f.symmetry_flag, f.ground_kind, f.ground_model, f.radial_wire_count}) w.integer(v);
  for (real v : {f.ground_eps_r, f.ground_sigma, f.screen_wire_length, f.screen_wire_radius}) w.number(v);
  w.integer(f.load_count);
  w.integer(f.comment_count);
  w.end();

  // Writes several tables back to back as one record, in argument order. Pointers are passed so
  // that the vectors are not copied.
  auto record = [&w](auto... tables) {
    w.begin();
    (w.all(*tables), ...);
    w.end();
  };
  if (f.n_seg > 0) {
    record(&f.seg_x, &f.seg_y, &f.seg_z);
    record(&f.seg_length, &f.seg_radius, &f.seg_dir_x);
    record(&f.seg_dir_y, &f.seg_dir_z);
    record(&f.conn_end1, &f.conn_end2);
    record(&f.ITAG);
    if (f.load_count > 0) record(&f.seg_load_impedance);
  }
  if (f.n_patch > 0) {
    record(&f.patch_x, &f.patch_y, &f.patch_z);
    record(&f.patch_t1x, &f.patch_area, &f.patch_t1y);
    record(&f.patch_t1z, &f.patch_normal_sign);
    record(&f.patch_t2x, &f.patch_t2y);
    record(&f.patch_t2z);
  }
  w.begin();
  // The number of values here must equal storage_words.
  for (std::int32_t v : {f.matrix_case, f.n_matrix_blocks, f.block_cols, f.last_block_cols, f.fact_blocks,
                         f.fact_cols_per_block, f.fact_cols_last, f.IMAT})
    w.integer(v);
  w.end();
  if (f.ground_model == 2) {
    std::array<unsigned char, GroundGridFile::payload_bytes> payload;
    encode_grid_payload(f.grid, payload);
    w.begin();
    // The payload is already in byte form, so it bypasses word() and only gets the frame.
    w.bytes.insert(w.bytes.end(), payload.begin(), payload.end());
    w.end();
  }
  if (f.cells() > 1) record(&f.symmetry_modes);
  w.begin();
  w.all(f.pivot_rows);
  for (std::uint32_t c : f.comments) w.word(c);
  w.end();
  for (const auto& r : f.matrix_records) record(&r);
  // bytes is a member, so without the move the return would copy the whole buffer.
  return std::move(w.bytes);
}

std::string decode_ngf_file(std::span<const unsigned char> bytes, NgfFile& out, const TableLimits& limits) {
  // Everything is decoded into a local, so a fault at any point leaves the caller's object as it
  // was.
  NgfFile f;
  Reader r(bytes);
  try {
    r.open(1, NgfFile::header_words);
    for (std::int32_t* v : {&f.n_seg, &f.n_seg_cell, &f.n_patch, &f.n_patch_cell}) *v = r.integer();
    f.wavelength = r.number();
    f.frequency_mhz = r.number();
    for (std::int32_t* v : {&f.symmetry_flag, &f.ground_kind, &f.ground_model, &f.radial_wire_count})
      *v = r.integer();
    for (real* v : {&f.ground_eps_r, &f.ground_sigma, &f.screen_wire_length, &f.screen_wire_radius})
      *v = r.number();
    f.load_count = r.integer();
    f.comment_count = r.integer();
    r.close();
    // From here on the counts are bounded by the table limits and can safely size tables.
    check_header(f, limits);

    const int n = f.n_seg, m = f.n_patch;
    // Counts one word per element, so it serves only tables of reals and integers; records of
    // complex values are opened by hand with twice the count. The record number is used only in
    // messages and is not stored in the file, so absent records leave gaps: without patches, 13
    // follows the segment records.
    auto record = [&r](int number, int count, auto... tables) {
      r.open(number, static_cast<long long>(count) * static_cast<long long>(sizeof...(tables)));
      (r.all(*tables, count), ...);
      r.close();
    };
    if (n > 0) {
      record(2, n, &f.seg_x, &f.seg_y, &f.seg_z);
      record(3, n, &f.seg_length, &f.seg_radius, &f.seg_dir_x);
      record(4, n, &f.seg_dir_y, &f.seg_dir_z);
      record(5, n, &f.conn_end1, &f.conn_end2);
      record(6, n, &f.ITAG);
      if (f.load_count > 0) {
        r.open(7, 2LL * n);
        r.all(f.seg_load_impedance, n);
        r.close();
      }
    }
    if (m > 0) {
      record(8, m, &f.patch_x, &f.patch_y, &f.patch_z);
      record(9, m, &f.patch_t1x, &f.patch_area, &f.patch_t1y);
      record(10, m, &f.patch_t1z, &f.patch_normal_sign);
      record(11, m, &f.patch_t2x, &f.patch_t2y);
      record(12, m, &f.patch_t2z);
    }
    check_geometry(f);

    r.open(13, NgfFile::storage_words);
    for (std::int32_t* v : {&f.matrix_case, &f.n_matrix_blocks, &f.block_cols, &f.last_block_cols, &f.fact_blocks,
                            &f.fact_cols_per_block, &f.fact_cols_last, &f.IMAT})
      *v = r.integer();
    r.close();
    // Must come before the pivots and matrix records, whose checks and sizes depend on the storage
    // case.
    check_storage(f);

    if (f.ground_model == 2) {
      r.open(14, GroundGridFile::payload_bytes / 4);
      const auto payload = r.take(GroundGridFile::payload_bytes);
      // The grid decoder takes a span of fixed length, which the record length demanded by open()
      // has already guaranteed.
      const std::string grid =
          decode_grid_payload(std::span<const unsigned char, GroundGridFile::payload_bytes>(payload.data(),
                                                                                            payload.size()),
                              f.grid);
      require(grid.empty(), "THE SOMMERFELD GRID RECORD: " + grid);
      r.close();
    }
    const int p = f.cells();
    if (p > 1) {
      r.open(15, 2LL * p * p);
      r.all(f.symmetry_modes, p * p);
      r.close();
    }
    r.open(16, static_cast<long long>(f.NEQ()) + NgfFile::comment_words);
    r.all(f.pivot_rows, f.NEQ());
    for (std::uint32_t& c : f.comments) c = r.word();
    r.close();
    check_pivots(f);

    const int records = f.matrix_record_count(), size = f.matrix_record_size();
    // Creates empty tables only; each gets its memory after its own frame has been verified.
    f.matrix_records.resize(static_cast<std::size_t>(records));
    for (int k = 0; k < records; ++k) {
      // Two words per complex value.
      r.open(17 + k, 2LL * size);
      r.all(f.matrix_records[static_cast<std::size_t>(k)], size);
      r.close();
    }
    // Extra bytes after the last record mean that the counts do not describe this file.
    require(r.at_end(), "THE FILE GOES ON AFTER ITS LAST MATRIX RECORD");
  } catch (const Fault& fault) {
    return fault.reason;
  }
  out = std::move(f);
  return {};
}

std::string store_ngf_file(const std::string& path, const NgfFile& f) {
  const std::vector<unsigned char> bytes = encode_ngf_file(f);
  return replace_file(path, bytes);
}

std::string load_ngf_file(const std::string& path, NgfFile& f, const TableLimits& limits) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return "CANNOT OPEN " + path + ": " + std::strerror(errno);
  std::vector<unsigned char> bytes;
  unsigned char buf[65536];
  std::size_t got;
  // The largest file a structure can give: its records are bounded by the
  // tables and the matrix storage, far below this for the default tables;
  // raised tables add room for a whole matrix of their unknowns.
  const long long unknowns = 2LL * limits.slots();
  // The base is 1 GiB. Raised limits of 1000 slots allow for 2000 unknowns, adding 4,000,000
  // complex values or 32,000,000 bytes.
  const std::size_t max_bytes =
      (std::size_t(1) << 30) +
      (limits == TableLimits{} ? 0 : static_cast<std::size_t>(unknowns * unknowns) * sizeof(complex));
  while ((got = std::fread(buf, 1, sizeof buf, file)) > 0) {
    bytes.insert(bytes.end(), buf, buf + got);
    // Tested after each chunk, so an oversized file is given up at most one buffer past the limit
    // instead of being read whole.
    if (bytes.size() > max_bytes) {
      std::fclose(file);
      return path + " IS LARGER THAN ANY NUMERICAL GREEN'S FUNCTION FILE";
    }
  }
  // fread returns 0 both at the end of the file and on an error; the error flag tells them apart
  // and must be read before the file is closed.
  const bool error = std::ferror(file) != 0;
  std::fclose(file);
  if (error) return "CANNOT READ " + path;
  const std::string fault = decode_ngf_file(bytes, f, limits);
  return fault.empty() ? fault : path + ": " + fault;
}

// `line` counts from 1 to 5 and is not checked here. Text beyond 76 characters is dropped, and
// comment_count is left to the caller.
void put_comment_line(NgfFile& f, int line, const std::string& text) {
  for (int g = 0; g < 19; ++g) {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) {
      const std::size_t at = static_cast<std::size_t>(4 * g + k);
      // The cast to unsigned char keeps a character above 127 from spreading sign bits into its
      // neighbours.
      const unsigned char c = at < text.size() ? static_cast<unsigned char>(text[at]) : ' ';
      // The first character goes into the lowest byte: "AB" padded with blanks gives 0x20204241.
      // Written in little-endian order, the text then reads in sequence in the file.
      w |= std::uint32_t(c) << (8 * k);
    }
    f.comments[static_cast<std::size_t>(19 * (line - 1) + g)] = w;
  }
}

// Returns all 76 characters with their trailing blanks; a line that was never set comes back as 76
// zero characters, because the store starts out zeroed.
std::string comment_line(const NgfFile& f, int line) {
  std::string text;
  for (int g = 0; g < 19; ++g) {
    const std::uint32_t w = f.comments[static_cast<std::size_t>(19 * (line - 1) + g)];
    for (int k = 0; k < 4; ++k) text.push_back(static_cast<char>((w >> (8 * k)) & 0xFF));
  }
  return text;
}

}  // namespace kel
