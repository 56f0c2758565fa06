// Report formatter: turns a value list into report lines under a layout
// written in the report-layout notation, e.g.
//   "(1X, '***** DATA CARD NO.', I3, 3X, A2, 1X, I3, 3(1X, I5), 6(1X, 1P, E12.5))"
//
// Items: nX, 'text' (doubled quote = one quote), nHtext, /, Iw, Fw.d, Ew.d,
// kP, Aw, A, n(group), a repeat count on a single item, and a trailing $
// (console prompt: the last record is not ended). Values are consumed in
// order by I, F, E and A items; when they run out, output stops at the next
// data item; when the layout runs out first, the record ends and the layout
// restarts at its last top-level group. A value that does not fit its field,
// or a non-finite real, prints as asterisks filling the field.
//
// Reals are rounded to nearest on their exact binary value, halfway cases
// away from zero; a value that prints as all zeros has no minus sign; F and
// 0P E fields show the 0 before the point when there is room. A layout may
// also be written without its outer parentheses. A malformed layout throws
// std::invalid_argument (a programming error, not an input error).
//
// The first character of every record is the carriage-control character and
// is written literally, so the columns of a layout are the report columns.
// A complex value is two values: real part, then imaginary part.
//
// Layout strings are parsed once and cached by their text; formatting does
// no heap allocation beyond growing the output string.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kel {

// One value of a value list. Views (text) must outlive the call.
struct FmtArg {
  enum class Kind : unsigned char { integer, floating, text };
  Kind kind;
  long long i = 0;
  double r = 0.0;  // reals are stored exactly (a float widens without change)
  std::string_view s;

  FmtArg() : kind(Kind::integer) {}
  FmtArg(int v) : kind(Kind::integer), i(v) {}
  FmtArg(long v) : kind(Kind::integer), i(v) {}
  FmtArg(long long v) : kind(Kind::integer), i(v) {}
  FmtArg(unsigned v) : kind(Kind::integer), i(v) {}
  FmtArg(float v) : kind(Kind::floating), r(v) {}
  FmtArg(double v) : kind(Kind::floating), r(v) {}
  FmtArg(std::string_view v) : kind(Kind::text), s(v) {}
  FmtArg(const char* v) : kind(Kind::text), s(v) {}
  FmtArg(const std::string& v) : kind(Kind::text), s(v) {}
};

// Appends the records produced by `values` under `layout` to `out`, each
// record followed by '\n' (except a prompt record ended by $).
void format_records(std::string& out, std::string_view layout, std::span<const FmtArg> values);

// Convenience: the records as one string.
std::string format(std::string_view layout, std::initializer_list<FmtArg> values = {});
std::string format(std::string_view layout, std::span<const FmtArg> values);

// The report file (unit 6), or an in-memory report for tests.
//
// Every write to a file is checked: the first one that fails (a full disk,
// a file-size limit) stops the run with RunStop and the console message
// " ERROR WRITING <name>: <reason>"; from then on the report writes nothing.
class Report {
 public:
  Report() = default;                          // collects into text()
  // `name` says which file this is in the message of a failed write.
  explicit Report(std::FILE* file, std::string name = "THE REPORT FILE")  // file not owned
      : file_(file), name_(std::move(name)) {}

  void write(std::string_view layout, std::initializer_list<FmtArg> values = {}) {
    write(layout, std::span<const FmtArg>(values.begin(), values.size()));
  }
  void write(std::string_view layout, std::span<const FmtArg> values);
  // A literal line, written as it stands (no layout).
  void line(std::string_view text);
  // The text an in-memory report collected, appended as it stands.
  void append(const Report& collected);
  // Hands the buffered lines to the system; a failure stops the run as a
  // failed write does.
  void flush();

  // A write has failed; failure_message() is the console text of the stop.
  bool failed() const { return failed_; }
  const std::string& failure_message() const { return failure_; }
  const std::string& name() const { return name_; }

  const std::string& text() const { return text_; }  // in-memory mode only
  // The lines of the last write (file mode), or all the text (in memory).
  const std::string& last_written() const { return file_ ? scratch_ : text_; }
  void clear() { text_.clear(); }

 private:
  void put(std::string_view bytes);
  [[noreturn]] void fail(int err);

  std::FILE* file_ = nullptr;
  std::string name_;
  bool failed_ = false;
  std::string failure_;
  std::string text_;
  std::string scratch_;
};

}  // namespace kel
