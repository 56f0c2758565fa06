/*
 * Writes one-line notes about cards of the input deck to a console stream, provided notes are
 * enabled. Warnings pass through a set of keys so that repeats are dropped, while stop notes are
 * printed each time. The switch, deck name, stream and keys sit in one shared ConsoleNotes object.
 * The card readers call note_implied_decimals after converting a card, since it pairs the last
 * record read with the converted values.
 */
#include "solver/input/console_notes.hpp"

#include <cstdio>
#include <cstdlib>

namespace kel {

ConsoleNotes& console_notes() {
  static ConsoleNotes notes;
  return notes;
}

std::string card_as_written(const Deck& deck, int line) {
  if (line < 1 || line > deck.line_number()) return {};
  std::string text = deck.record(line);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

namespace {

void put_line(const Deck& deck, int line, std::string_view kind, std::string_view text) {
  ConsoleNotes& n = console_notes();
  std::string out = n.deck_name;
  if (line > 0) {
    out += ':' + std::to_string(line) + ": ";
    out += kind;
    const std::string card = card_as_written(deck, line);
    out += card.empty() ? std::string("(blank card)") : card;
    out += ": ";
  } else {
    out += ": ";
    out += kind;
  }
  out += text;
  out += '\n';
  std::fputs(out.c_str(), n.out);
  std::fflush(n.out);
}

}  // namespace

void note_stop(const Deck& deck, int line, std::string_view text) {
  if (!console_notes().enabled) return;
  put_line(deck, line, "", text);
}

void note_warning(const Deck& deck, int line, std::string_view text, std::string key) {
  ConsoleNotes& n = console_notes();
  if (!n.enabled) return;
  // The default key includes the line, so the same text is repeated for another card; a caller's
  // own key silences it across cards.
  if (key.empty()) key = std::to_string(line) + ':' + std::string(text);
  if (!n.said.insert(key).second) return;
  put_line(deck, line, "warning: ", text);
}

std::string decimal_text(real v) {
  char text[32];
  // Finds the shortest text that reads back to the same value; nine significant digits are enough
  // for any single-precision number.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*G", digits, static_cast<double>(v));
    if (std::strtof(text, nullptr) == v) break;
  }
  return text;
}

void note_implied_decimals(const Deck& deck, int n_int, std::span<const real> reals) {
  if (!console_notes().enabled || deck.line_number() == 0) return;
  std::string card = deck.record(deck.line_number());
  // Works on a copy, which must outlive the views in fields; upper case lets the exponent search
  // below find a small e or d.
  upper(card);
  const std::vector<std::string_view> fields = card_fields(card);
  std::string said, example, fixed;
  for (std::size_t k = static_cast<std::size_t>(n_int); k < fields.size(); ++k) {
    const std::size_t r = k - static_cast<std::size_t>(n_int);
    if (r >= reals.size()) break;
    // A zero value is the same with or without implied decimals. Otherwise a field 15 is reported
    // as 0.0015.
    if (fields[k].find('.') != std::string_view::npos || reals[r] == 0.0f) continue;
    if (!said.empty()) said += "; ";
    if (example.empty()) example = std::string(fields[k]);
    if (fixed.empty()) {
      // The point goes before the exponent: 1E3 becomes 1.E3.
      fixed = example;
      // Starts at 1 to pass over a leading sign: -5E2 becomes -5.E2.
      const std::size_t e = fixed.find_first_of("ED+-", 1);
      fixed.insert(e == std::string::npos ? fixed.size() : e, ".");
    }
    said += "F" + std::to_string(r + 1) + " '" + std::string(fields[k]) + "' is read as " + decimal_text(reals[r]);
  }
  if (said.empty()) return;
  note_warning(deck, deck.line_number(),
               said + " (a real field without a decimal point has four implied decimals: write " + fixed + " for " + example +
                   ")");
}

}  // namespace kel
