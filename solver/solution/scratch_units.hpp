// Scratch units 11 .. 16: sequential unformatted files of records of
// complex values, for the matrix blocks of the out-of-core storage.
//
// A unit is a run of records. A write puts one record at the current
// position and makes it the last one (the records after it are gone); a
// read takes the next record; a unit can be rewound and stepped back one
// record at a time. The record boundaries are kept in memory, the values on
// the file.
//
// Files: a unit's file is created on its first use, with a unique name in
// the directory named by TMPDIR (else the system temporary directory),
// created exclusively with owner-only access and removed from the directory
// at once; it lives only as long as its open descriptor, so nothing is left
// behind when the run ends, stops on an error or is killed, and two runs
// never share a file. A file that cannot be created, written or read back
// stops the run with a message on the report and the console.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "shared/format.hpp"
#include "shared/numeric.hpp"

namespace kel {

class ScratchUnits {
 public:
  static constexpr int first_unit = 11, last_unit = 16;

  explicit ScratchUnits(Report& report) : report_(&report) {}
  ~ScratchUnits();
  ScratchUnits(const ScratchUnits&) = delete;
  ScratchUnits& operator=(const ScratchUnits&) = delete;

  void rewind(int unit);
  // Steps back over the record before the current position (none at the
  // start of the unit).
  void backspace(int unit);
  // Writes one record of `bytes` bytes at the current position.
  void write(int unit, const void* data, std::size_t bytes);
  // Reads the first `bytes` bytes of the next record; false at the end of
  // the unit (nothing read, position unchanged). A record shorter than
  // `bytes` stops the run.
  bool read(int unit, void* data, std::size_t bytes);

  int record_count(int unit) const;  // records on the unit
  int position(int unit) const;      // records before the current position
  bool has_file(int unit) const;     // whether the unit's file exists yet

  Report& report() { return *report_; }

  // Directory for new scratch files: TMPDIR when set and not empty, else the
  // system temporary directory.
  static std::string directory();

  // Core area for blocks read back by the solution, so that the factored
  // matrix storage is only read; grown on demand.
  std::vector<complex>& block_area(std::size_t size);

 private:
  struct Record {
    long long offset;
    std::size_t bytes;
  };
  struct Unit {
    int fd = -1;
    std::vector<Record> records;
    std::size_t pos = 0;
  };
  Unit& unit_of(int unit);
  const Unit& unit_of(int unit) const;
  void open(int unit, Unit& u);
  [[noreturn]] void fail(int unit, const char* what, int err);

  Report* report_;
  std::array<Unit, last_unit - first_unit + 1> units_{};
  std::vector<complex> block_area_;
};

// blckot - writes `values` (a run of complex values of the core area) as one
// record on `unit`. tag names the call site (not printed by writes).
template <class T>
void blckot(ScratchUnits& units, std::span<const T> values, int unit, int tag);

// blckin - reads nblks records from `unit` into `values` (each read replaces
// the one before). At the end of the unit prints
// (' EOF ON UNIT',I3,' NBLKS= ',I3,' NEOF= ',I5) with the unit, nblks and
// the call-site tag, and stops the run.
template <class T>
void blckin(ScratchUnits& units, std::span<T> values, int unit, int nblks, int tag);

}  // namespace kel
