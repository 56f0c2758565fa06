/*
 * Keeps sequential records on scratch files, with an in-memory list of offsets and lengths for
 * each unit. blckot and blckin pass typed spans to write and read, which move bytes at the offset
 * of the unit's current record. The position pos is shared by reading, writing, rewinding and
 * backspacing, and it never exceeds the number of records. The file is opened by the first write,
 * and I/O failures end the run through the report.
 */
#include "solver/solution/scratch_units.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <complex>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "shared/interrupt.hpp"
#include "shared/stop.hpp"

namespace kel {

ScratchUnits::~ScratchUnits() {
  for (Unit& u : units_)
    if (u.fd >= 0) ::close(u.fd);
}

std::string ScratchUnits::directory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && dir[0] != '\0') return dir;
#ifdef P_tmpdir
  return P_tmpdir;
#else
  return "/tmp";
#endif
}

ScratchUnits::Unit& ScratchUnits::unit_of(int unit) {
  if (unit < first_unit || unit > last_unit) throw std::invalid_argument("not a scratch unit");
  // Unit 11 maps to slot 0 and unit 16 to slot 5.
  return units_[static_cast<std::size_t>(unit - first_unit)];
}

const ScratchUnits::Unit& ScratchUnits::unit_of(int unit) const {
  if (unit < first_unit || unit > last_unit) throw std::invalid_argument("not a scratch unit");
  return units_[static_cast<std::size_t>(unit - first_unit)];
}

// Must not return: the transfer loops would otherwise add a negative count to done. An err of 0
// leaves the system's reason off the message.
void ScratchUnits::fail(int unit, const char* what, int err) {
  std::string text = std::string(" ERROR - CANNOT ") + what + " SCRATCH FILE OF UNIT " + std::to_string(unit);
  if (err != 0) text += ": " + std::string(std::strerror(err));
  report_->line(text);
  stop_run(text);
}

void ScratchUnits::open(int unit, Unit& u) {
  std::string name = directory();
  if (name.back() != '/') name += '/';
  name += "kelvane-" + std::to_string(unit) + "-XXXXXX";
  // mkstemp overwrites the XXXXXX in place, so it needs a writable, null-terminated buffer.
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  // mkstemp creates the file exclusively, readable and writable by the owner
  // only; removing its name at once leaves it to the descriptor alone.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    // Saved first, since building the message could change errno.
    const int err = errno;
    const std::string where = " IN " + directory();
    std::string text = " ERROR - CANNOT CREATE SCRATCH FILE OF UNIT " + std::to_string(unit) + where;
    text += ": " + std::string(std::strerror(err));
    report_->line(text);
    stop_run(text);
  }
  if (::unlink(path.data()) != 0)
    std::cerr << " WARNING - SCRATCH FILE " << path.data() << " COULD NOT BE REMOVED: " << std::strerror(errno)
              << std::endl;
  u.fd = fd;
}

// Only the position moves; the records stay readable until a write cuts them off.
void ScratchUnits::rewind(int unit) { unit_of(unit).pos = 0; }

void ScratchUnits::backspace(int unit) {
  Unit& u = unit_of(unit);
  if (u.pos > 0) --u.pos;
}

int ScratchUnits::record_count(int unit) const { return static_cast<int>(unit_of(unit).records.size()); }
int ScratchUnits::position(int unit) const { return static_cast<int>(unit_of(unit).pos); }
bool ScratchUnits::has_file(int unit) const { return unit_of(unit).fd >= 0; }

void ScratchUnits::write(int unit, const void* data, std::size_t bytes) {
  check_interrupt();
  Unit& u = unit_of(unit);
  if (u.fd < 0) open(unit, u);
  // Drops the records from the current position on, so the new one follows the last kept. With
  // three records of 100 bytes and pos = 1, one remains, the new offset is 0 + 100 = 100, and both
  // the count and pos end at 2.
  u.records.resize(u.pos);
  const long long offset = u.pos == 0 ? 0 : u.records.back().offset + static_cast<long long>(u.records.back().bytes);
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  // pwrite may accept only part of the data, so the loop continues from done. An interrupted call
  // is retried, and a return of zero is reported as a full device. The record is listed only once
  // all its bytes are written.
  while (done < bytes) {
    const ssize_t n = ::pwrite(u.fd, p + done, bytes - done, static_cast<off_t>(offset + static_cast<long long>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(unit, "WRITE", n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  u.records.push_back({offset, bytes});
  u.pos = u.records.size();
}

bool ScratchUnits::read(int unit, void* data, std::size_t bytes) {
  check_interrupt();
  Unit& u = unit_of(unit);
  // This also covers a unit never written: it has no records, so its descriptor of -1 is never
  // used.
  if (u.pos >= u.records.size()) return false;
  const Record& r = u.records[u.pos];
  if (r.bytes < bytes) {
    const std::string text = " ERROR - SCRATCH FILE RECORD TOO SHORT ON UNIT " + std::to_string(unit);
    report_->line(text);
    stop_run(text);
  }
  char* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(u.fd, p + done, bytes - done, static_cast<off_t>(r.offset + static_cast<long long>(done)));
    if (n < 0 && errno == EINTR) continue;
    // a read that ends early means the file lost what was written to it
    if (n <= 0) fail(unit, "READ", n < 0 ? errno : 0);
    done += static_cast<std::size_t>(n);
  }
  // Moves past the whole record, even when only its leading bytes were asked for.
  ++u.pos;
  return true;
}

std::vector<complex>& ScratchUnits::block_area(std::size_t size) {
  // The area never shrinks, so it may be longer than size. Growing can move it, which invalidates
  // pointers and spans taken from an earlier call.
  if (block_area_.size() < size) block_area_.resize(size);
  return block_area_;
}

template <class T>
void blckot(ScratchUnits& units, std::span<const T> values, int unit, int /*tag*/) {
  units.write(unit, values.data(), values.size_bytes());
}

template <class T>
void blckin(ScratchUnits& units, std::span<T> values, int unit, int nblks, int tag) {
  // After nblks = 3 the span holds the third record; with nblks = 0 it is left untouched.
  for (int k = 0; k < nblks; ++k) {
    if (!units.read(unit, values.data(), values.size_bytes())) {
      units.report().write("(' EOF ON UNIT',I3,' NBLKS= ',I3,' NEOF= ',I5)", {unit, nblks, tag});
      stop_run();
    }
  }
}

// The template bodies are visible only here, so a further element type needs its own instantiation
// or it will not link.
template void blckot<complex>(ScratchUnits&, std::span<const complex>, int, int);
template void blckot<std::complex<double>>(ScratchUnits&, std::span<const std::complex<double>>, int, int);
template void blckin<complex>(ScratchUnits&, std::span<complex>, int, int, int);
template void blckin<std::complex<double>>(ScratchUnits&, std::span<std::complex<double>>, int, int, int);

}  // namespace kel
