#include "shared/format.hpp"

// Placeholder until the formatter lands: records are not produced.
namespace kel {

void format_records(std::string&, std::string_view, std::span<const FmtArg>) {}

std::string format(std::string_view layout, std::initializer_list<FmtArg> values) {
  return format(layout, std::span<const FmtArg>(values.begin(), values.size()));
}

std::string format(std::string_view layout, std::span<const FmtArg> values) {
  std::string out;
  format_records(out, layout, values);
  return out;
}

void Report::write(std::string_view layout, std::span<const FmtArg> values) {
  scratch_.clear();
  format_records(scratch_, layout, values);
  if (file_) std::fwrite(scratch_.data(), 1, scratch_.size(), file_);
  else text_ += scratch_;
}

void Report::line(std::string_view text) {
  if (file_) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
  } else {
    text_ += text;
    text_ += '\n';
  }
}

void Report::flush() {
  if (file_) std::fflush(file_);
}

}  // namespace kel
