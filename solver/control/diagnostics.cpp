/*
 * Relates what the solver finds to the lines of the input deck: warnings on the geometry, the run
 * and the solution, an optional one-line summary per frequency, and an explanation when a run
 * stops. lines_now carries the deck positions from one call to the next. diagnose_structure_start
 * resets it before the geometry cards are read, and diagnose_geometry fills in the GE line and the
 * card of each segment. diagnose_run and explain_stop then use those positions to name a card.
 * Warnings go out through note_warning with a key built from the structure number, the kind and
 * mostly the line.
 */
#include "solver/control/diagnostics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

#include "solver/control/session.hpp"
#include "solver/fields/far_field.hpp"
#include "solver/geometry/connect.hpp"
#include "solver/geometry/wire_checks.hpp"
#include "solver/input/console_notes.hpp"

namespace kel {

namespace {

// Both limits are applied in diagnose_run with a slack of one part in a thousand, so a segment cut
// to exactly 0.1 wavelength does not warn through rounding.
constexpr double max_segment_wavelengths = 0.1;
constexpr double max_radius_wavelengths = 0.01;

// GE is in the list although it ends the section; stop_cause excludes it where it looks for
// geometry cards that come too late.
constexpr std::string_view geometry_cards[] = {"GW", "GA", "GH", "GM", "GR", "GX", "GS",
                                               "SP", "SM", "SC", "GF", "GC", "GE"};
constexpr std::string_view program_mnemonics[] = {"FR", "LD", "GN", "EX", "NT", "TL", "PT", "PQ", "XQ", "NE", "NH",
                                                  "GD", "RP", "KH", "EK", "NX", "WG", "CP", "PL", "EN"};

bool listed(std::string_view m, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), m) != list.end();
}

// Deck lines of the structure being read.
struct StructureLines {
  int first_geometry = 0;  // first line after the comment cards
  int ge = 0;              // the GE card; 0 while the geometry is read
  // Entry 0 is a filler so that segment numbers index directly. Empty until diagnose_geometry has
  // run with notes enabled.
  std::vector<int> seg_lines;  // after GE: the card of each segment (from 1)
};
// One structure at a time for the whole process, and without a lock: the diagnose functions must
// be called in deck order from one thread.
StructureLines lines_now;

std::string upper_record(const Deck& d, int line) {
  // A line outside the part of the deck read so far gives an empty record, so callers may pass 0
  // for "no such card".
  if (line < 1 || line > d.line_number()) return {};
  std::string r = d.record(line);
  upper(r);
  return r;
}

std::string mnemonic(const Deck& d, int line) {
  std::string r = upper_record(d, line);
  // Padding makes an absent or blank card come out as two blanks, the value stop_cause compares
  // with to recognise an empty line.
  r.resize(2, ' ');
  return r.substr(0, 2);
}

// Integer fields of a card (0 for what is absent or does not convert).
std::vector<int> ints_of(const Deck& d, int line, int n) {
  // The fields are string views, so the record is kept in a named variable for as long as they are
  // used. Field 0 is the first one after the mnemonic: for a GW card, 0 is the tag and 1 the
  // number of segments.
  const std::string r = upper_record(d, line);
  const std::vector<std::string_view> f = card_fields(r);
  std::vector<int> v(static_cast<std::size_t>(n), 0);
  for (int k = 0; k < n && k < static_cast<int>(f.size()); ++k)
    if (!integer_field(f[static_cast<std::size_t>(k)], v[static_cast<std::size_t>(k)])) v[static_cast<std::size_t>(k)] = 0;
  return v;
}

std::vector<real> reals_of(const Deck& d, int line, int n_int, int n) {
  // The real fields follow n_int integer fields. With n_int = 2, as on GW, result 6 is field 8 of
  // the card counted from 0, the wire radius.
  const std::string r = upper_record(d, line);
  const std::vector<std::string_view> f = card_fields(r);
  std::vector<real> v(static_cast<std::size_t>(n), 0);
  for (int k = 0; k < n && n_int + k < static_cast<int>(f.size()); ++k)
    if (!real_field(f[static_cast<std::size_t>(n_int + k)], v[static_cast<std::size_t>(k)])) v[static_cast<std::size_t>(k)] = 0;
  return v;
}

// Last line in [from, to] with mnemonic m; 0 when none.
int last_card(const Deck& d, std::string_view m, int from, int to) {
  // Scans backwards, so the card nearest to `to` wins. Callers pass the GE line + 1 as `from` to
  // leave out the cards of earlier structures.
  for (int l = to; l >= std::max(from, 1); --l)
    if (mnemonic(d, l) == m) return l;
  return 0;
}

// Before GE has been read, the last line read stands in for the end of the section, so a stop
// inside the geometry can still be placed.
int geometry_end(const Session& s) { return lines_now.ge > 0 ? lines_now.ge : s.deck.line_number(); }

// Deck line of the program card with data card number n of this section.
int program_line(int n) { return lines_now.ge > 0 && n > 0 ? lines_now.ge + n : 0; }

// The geometry card that made each segment (from 1): wire cards in order
// give the segment ranges; a segment made by a copy (GM, GR, GX, or read
// from a GF file) goes to the first wire card of its tag, or else to the
// card that began the copies. One pass over the cards.
std::vector<int> segment_lines(const Session& s) {
  const Deck& d = s.deck;
  const StructureTables& g = *s.geo;
  const int end = geometry_end(s);
  // One entry more than there are segments: entry 0 stays 0 and segment i sits at index i.
  std::vector<int> out(static_cast<std::size_t>(std::max(g.n_seg, 0)) + 1, 0);
  std::map<int, int> tag_line;
  int n = 0, copy_line = 0;
  for (int l = lines_now.first_geometry; l >= 1 && l <= end; ++l) {
    const std::string m = mnemonic(d, l);
    if (m == "GW" || m == "GA" || m == "GH") {
      const std::vector<int> i = ints_of(d, l, 2);
      // emplace keeps the first card of a tag; later wire cards with the same tag do not replace
      // it.
      tag_line.emplace(i[0], l);
      // After the first copy card the numbering no longer follows from the wire cards alone, so
      // later wire cards only add their tags.
      if (copy_line != 0) continue;
      // Two GW cards of 5 and 3 segments take segments 1-5 and 6-8. The test against n_seg keeps a
      // card cut short by an error inside the table.
      for (int k = 0; k < i[1] && n < g.n_seg; ++k) out[static_cast<std::size_t>(++n)] = l;
    } else if ((m == "GM" || m == "GR" || m == "GX" || m == "GF") && copy_line == 0) {
      copy_line = l;
    }
  }
  for (int i = n + 1; i <= g.n_seg; ++i) {
    const auto t = tag_line.find(g.ITAG[i]);
    out[static_cast<std::size_t>(i)] = g.ITAG[i] != 0 && t != tag_line.end() ? t->second : (copy_line != 0 ? copy_line : end);
  }
  return out;
}

int segment_line(const Session& s, int seg) {
  if (lines_now.seg_lines.empty()) return segment_lines(s)[static_cast<std::size_t>(std::clamp(seg, 0, s.geo->n_seg))];
  return lines_now.seg_lines[static_cast<std::size_t>(std::clamp(seg, 0, static_cast<int>(lines_now.seg_lines.size()) - 1))];
}

std::string number(double v) {
  char text[32];
  // Four significant digits: 0.123456 becomes 0.1235, and 14200 becomes 1.42E+04.
  std::snprintf(text, sizeof text, "%.4G", v);
  return text;
}

// Coordinates, with the rounding noise of the centre form set to 0.
std::string point(const std::array<double, 3>& p) {
  // The threshold is relative to the largest coordinate: in (0, 3e-8, 10) it is 1e-5, so the
  // middle value prints as 0. A point at the origin has scale 0, and the <= still makes each of
  // its values a plain 0 without a minus sign.
  const double scale = std::max({std::abs(p[0]), std::abs(p[1]), std::abs(p[2])});
  auto c = [scale](double v) { return number(std::abs(v) <= 1.0e-6 * scale ? 0.0 : v); };
  return "(" + c(p[0]) + ", " + c(p[1]) + ", " + c(p[2]) + ")";
}

int segments_of_tag(const StructureTables& g, int tag) {
  int n = 0;
  for (int i = 1; i <= g.n_seg; ++i) n += g.ITAG[i] == tag;
  return n;
}

std::string tags_of(const StructureTables& g) {
  std::vector<int> tags;
  for (int i = 1; i <= g.n_seg; ++i)
    if (std::find(tags.begin(), tags.end(), g.ITAG[i]) == tags.end()) tags.push_back(g.ITAG[i]);
  std::sort(tags.begin(), tags.end());
  std::string out;
  // A long list is cut after the 12 lowest tags so that the message stays readable.
  for (std::size_t k = 0; k < tags.size() && k < 12; ++k) out += (k ? ", " : "") + std::to_string(tags[k]);
  if (tags.size() > 12) out += ", ...";
  return out.empty() ? "none" : out;
}

// Why a tag/position pair names no segment.
std::string missing_segment(const StructureTables& g, int tag, int m) {
  const int n = segments_of_tag(g, tag);
  // Here the position m plays no part, so a caller that knows the tag is absent may pass any value
  // for it.
  if (n == 0) return "no segment has tag " + std::to_string(tag) + " (tags of this structure: " + tags_of(g) + ")";
  return "tag " + std::to_string(tag) + " has " + std::to_string(n) + (n == 1 ? " segment" : " segments") +
         "; segment " + std::to_string(m) + " does not exist";
}

// Number after `label` in text, 0 when absent.
int number_after(const std::string& text, std::string_view label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return 0;
  // strtol skips the blanks after the label and gives 0 when no digits follow. The clamp comes
  // before the cast because long may be wider than int.
  const long v = std::strtol(text.c_str() + at + label.size(), nullptr, 10);
  return static_cast<int>(std::clamp(v, -2147483647L, 2147483647L));
}

// The first field of the card that the reader cannot take, in words; ""
// when every field converts.
std::string field_fault(const Deck& d, int line, int n_int, int n_real) {
  const std::string r = upper_record(d, line);
  const std::vector<std::string_view> f = card_fields(r);
  const std::string_view m = std::string_view(r).substr(0, 2);
  // Fields beyond n_int + n_real are not looked at.
  for (int k = 0; k < static_cast<int>(f.size()) && k < n_int + n_real; ++k) {
    const std::string field(f[static_cast<std::size_t>(k)]);
    const bool integer = k < n_int;
    // Names follow the card layout: with two integer fields, the third field (k = 2) is F1.
    const std::string name = (integer ? "I" : "F") + std::to_string(integer ? k + 1 : k - n_int + 1);
    if (field.size() > 15) return name + " '" + field + "' is longer than 15 characters";
    int i = 0;
    real v = 0;
    if (integer && !integer_field(field, i)) {
      // The record is already upper case, so looking for E covers a lower-case exponent too. "5.0"
      // in an integer field gets the hint on decimal points, while "5X" gets only the plain
      // message.
      const bool looks_real = field.find_first_of(".E") != std::string::npos && real_field(field, v);
      return name + " '" + field + "' must be a whole number" +
             (looks_real ? " without a decimal point (the first " + std::to_string(n_int) + " fields of " +
                               std::string(m) + " are integers)"
                         : "");
    }
    if (!integer && !real_field(field, v)) return name + " '" + field + "' is not a number";
  }
  return {};
}

// The line a stop comes from and what was wrong, from the console text,
// the report's last lines and the tables.
std::pair<int, std::string> stop_cause(const Session& s, const std::string& console) {
  // The tests below run in order and the first that matches decides, so the ones on particular
  // messages stand before the general fallback at the end. Most causes are placed on the last line
  // read, others on an earlier card found by a search.
  const Deck& d = s.deck;
  const StructureTables& g = *s.geo;
  const int line = d.line_number();
  const std::string tail = s.report.last_written();
  const std::string m = mnemonic(d, line);
  auto has = [&](std::string_view t) {
    // A stop may put its words on the console, in the report or in both, so either place counts.
    return console.find(t) != std::string::npos || tail.find(t) != std::string::npos;
  };

  const bool comment = m == "CM" || m == "CE";
  const std::string comment_misplaced =
      m + " is a comment card; the comments of a structure come first and end with one CE card";
  // The name of the card reader in the message tells the section: READGM for geometry cards,
  // READMN for program cards.
  if (has("READGM") || has("READMN")) {
    const bool geometry = has("READGM");
    if (comment && !has("ERROR PARSING")) return {line, comment_misplaced};
    if (!geometry && listed(m, geometry_cards) && m != "GE")
      return {line, m + " is a geometry card, but the geometry section ended with the GE card of line " +
                        std::to_string(lines_now.ge)};
    if (has("ERROR PARSING GEOMETRY CARD"))
      return {line, "a blank card inside the geometry section, which ends with a GE card"};
    // Geometry cards are checked as 2 integers and 7 reals, program cards as 4 integers and 6
    // reals.
    const std::string fault = geometry ? field_fault(d, line, 2, 7) : field_fault(d, line, 4, 6);
    if (!fault.empty()) return {line, fault};
    // Reached when each field converts: the card itself is good, so the reader has run out of
    // deck.
    if (geometry) return {line, "the deck ends inside the geometry section: no GE card follows this card"};
    return {line, "the deck ends without an EN card after this card"};
  }
  if (has("END OF FILE ON THE INPUT DECK IN THE COMMENT CARDS"))
    return {line, "the deck ends inside the comment cards: the last comment card must be CE"};
  if (has("INCORRECT LABEL FOR A COMMENT CARD"))
    return {line, "a structure starts with comment cards CM and ends them with CE; '" + m +
                      "' is not a comment card (a CE card is missing?)"};
  if (has("FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION")) {
    // The comment, blank and geometry cases come before the general answer because each has a more
    // useful explanation than "not a program card".
    if (comment) return {line, comment_misplaced};
    if (m == "  ") return {line, "a blank card is not a program card (the deck may not hold empty lines)"};
    if (listed(m, geometry_cards))
      return {line, m + " is a geometry card, but the geometry section ended with the GE card of line " +
                        std::to_string(lines_now.ge)};
    return {line, "'" + m + "' is not a program card"};
  }
  // In the geometry section the last write may be the echo of the card.
  if (has("GEOMETRY DATA CARD ERROR") || (lines_now.ge == 0 && console.empty() && !listed(m, geometry_cards))) {
    // A program card here means that GE was forgotten, which says more than calling the card
    // unknown.
    if (listed(m, program_mnemonics))
      return {line, m + " is a program card, but the geometry section has not ended: a GE card must come before it"};
    if (comment) return {line, comment_misplaced};
    if (!listed(m, geometry_cards)) return {line, "'" + m + "' is not a geometry card"};
    // The fault lies on the GW card before the one that stopped the run, hence line - 1. A radius
    // that is absent or does not convert also reads as 0 and leads here.
    if (m != "GC" && line > 1 && mnemonic(d, line - 1) == "GW" && reals_of(d, line - 1, 2, 7)[6] == 0.0f)
      return {line - 1, "a wire of radius 0 is tapered and must be followed by a GC card"};
    if (m == "GC") return {line, "the GC card needs both end radii, and a length ratio that grades the segments"};
    if (m == "GR") return {line, "GR needs at least one section (I2 >= 1)"};
    if (m == "GH") return {line, "the spacing between turns (F1) must not be zero"};
    return {line, "the values of this geometry card are not valid"};
  }
  if (has("PATCH DATA ERROR")) return {line, "the patch card's shape or counts are not valid, or its SC card is missing"};
  if (has("NO SEGMENT HAS AN ITAG =")) {  // a load card, applied at the run
    // The message gives only the tag. The load cards are searched for it, because the stop comes
    // at the run and not on the LD card that caused it.
    const int tag = number_after(tail, "ITAG =");
    int culprit = line;
    // The count is capped at the size of the load tables, so the index stays inside them.
    for (int k = 0; k < std::min(s.run.ld.load_count, LoadCards::max_loads); ++k)
      if (s.run.ld.load_tag[static_cast<std::size_t>(k)] == tag) {
        culprit = program_line(s.run.ld.load_card_number[static_cast<std::size_t>(k)]);
        break;
      }
    const int n = segments_of_tag(g, tag);
    if (n == 0) return {culprit, missing_segment(g, tag, 0)};
    // The tag exists, so the fault must be in the segment range of the load.
    return {culprit, "tag " + std::to_string(tag) + " has " + std::to_string(n) +
                         " segments; the load's segment range lies beyond them"};
  }
  if (has("NO SEGMENT HAS AN ITAG OF")) {
    const int tag = number_after(tail, "ITAG OF");
    const std::vector<int> i = ints_of(d, line, 4);
    int pos = 0;
    // These cards hold the position in their third integer. The others are taken as two tag and
    // position pairs: for 1, 5, 2, 9 and tag 2 the position is 9. When both pairs carry the tag,
    // the first is reported.
    if (m == "EX" || m == "PT" || m == "PQ" || m == "LD") pos = i[2];
    else if (i[0] == tag) pos = i[1];
    else if (i[2] == tag) pos = i[3];
    return {line, missing_segment(g, tag, pos)};
  }
  if (has("MUST NOT BE ZERO"))
    return {line, "a segment is named by its tag and its position along the tag, counted from 1; position 0 names none"};
  if (has("EXCEEDS THE NUMBER OF SEGMENTS")) {
    const int seg = number_after(tail, "SEGMENT NUMBER");
    return {line, "segment " + std::to_string(seg) + " does not exist: the structure has " + std::to_string(g.n_seg) +
                      " segments"};
  }
  if (has("SEGMENT DATA ERROR")) {
    // The first bad segment is reported. The negated comparisons also catch a NaN radius or
    // length. If no segment fails them, control goes on to the later tests and in the end to the
    // stop's own words.
    for (int i = 1; i <= g.n_seg; ++i) {
      if (!(g.seg_radius[i] > 0.0f)) return {segment_line(s, i), "segment " + std::to_string(i) + " has no radius"};
      if (!(g.seg_length[i] > 1.0e-20f))
        return {segment_line(s, i), "segment " + std::to_string(i) + " has no length (its two ends are one point)"};
    }
  }
  if (has("EXTENDS BELOW GROUND")) {
    // The segment number is read back from the report text, and segment_line then finds its card.
    const int seg = number_after(tail, "SEGMENT");
    return {segment_line(s, seg), "segment " + std::to_string(seg) + " goes below the ground plane that GE asks for"};
  }
  if (has("LIES IN GROUND PLANE")) {
    const int seg = number_after(tail, "SEGMENT");
    return {segment_line(s, seg), "segment " + std::to_string(seg) + " lies in the ground plane (both ends at z = 0)"};
  }
  if (has("FREQUENCY MUST BE POSITIVE") || has("FREQUENCY OUT OF RANGE")) {
    // The sweep is run by a later card, so the blame goes back to the last FR card, or to the
    // current line when this structure has none.
    const int fr = last_card(d, "FR", lines_now.ge + 1, line);
    const std::string what = has("POSITIVE") ? "a frequency of the sweep is zero or negative"
                                             : "a frequency of the sweep is too small or too large for the structure";
    return {fr != 0 ? fr : line, what};
  }
  if (has("DIELECTRIC CONSTANT OF THE GROUND")) {
    const int gn = last_card(d, "GN", lines_now.ge + 1, line);
    return {gn != 0 ? gn : line, "the ground's dielectric constant and conductivity give no ground"};
  }
  if (has("NO SEGMENTS AND NO PATCHES"))
    return {lines_now.ge != 0 ? lines_now.ge : line, "the geometry section defines no wire and no patch"};
  if (has("NEGATIVE COUNT")) return {line, "a count of this card is negative"};
  if (has("GRID FILE") || has("RUN KELGRID")) {
    const int gn = last_card(d, "GN", lines_now.ge + 1, line);
    return {gn != 0 ? gn : line,
            "the Sommerfeld ground needs the grid file fort.21, made by kelgrid for this ground and frequency"};
  }
  if (has("LIES IN PLANE OF")) {
    // The larger line number is the later of the last GX and the last GR card; both are 0 when
    // neither is present.
    const int gx = std::max(last_card(d, "GX", lines_now.first_geometry, line), last_card(d, "GR", lines_now.first_geometry, line));
    return {gx != 0 ? gx : line, "an element lies in a plane of symmetry, where its reflected copy would lie on it"};
  }
  // Table limits, each on the card that passes it.
  if (has("EXCEEDS DIMENSION LIMIT")) {
    // The shared total is named first; the separate limits are added only when they differ from
    // the defaults.
    const TableLimits& l = s.geo->limits;
    std::string reason = "the structure has more than " + std::to_string(l.slots()) + " segments and patches together";
    if (!(l == TableLimits{}))
      reason += " (at most " + std::to_string(l.max_segments) + " segments and " + std::to_string(l.max_patches) +
                " patches)";
    return {line, reason};
  }
  struct Limit {
    std::string_view words, reason;
  };
  // `words` is a fragment of the stop's message and `reason` the explanation given for it. The
  // first fragment found wins.
  constexpr Limit limits[] = {
      {"LOADING CARDS EXCEEDS", "more than 30 LD cards in one list"},
      {"EXCITATION CARDS EXCEEDS", "more than 30 voltage sources of one kind in one list"},
      {"NETWORK CARDS EXCEEDS", "more than 120 NT and TL cards in one list"},
      {"COUPLING CALCULATION (CP)", "more than 5 coupling ports"},
      {"RADIAL WIRE G. S. APPROXIMATION", "a radial-wire screen (I2) cannot be used with the Sommerfeld ground (GN 2)"},
      {"ARC ANGLE EXCEEDS", "the arc spans more than 360 degrees"},
      {"CORNERS OF QUADRILATERAL PATCH", "the four corners of the patch do not lie in one plane"},
      {"SEGMENT CONNECTION ERROR", "too many wire ends meet at one point, or ends meet a patch off its centre"},
  };
  for (const Limit& l : limits)
    if (has(l.words)) return {line, std::string(l.reason)};
  if (has("IMPROPER LOAD TYPE")) {
    const int ld = last_card(d, "LD", lines_now.ge + 1, line);
    return {ld != 0 ? ld : line, "load types are 0 to 5"};
  }
  if (has("WIRE CONDUCTIVITY")) return {line, "the conductivity of a wire load (F1) must be positive"};
  // Otherwise the stop's own words, blanks squeezed.
  std::string words = console.empty() ? tail : console;
  std::string out;
  // Newlines count as blanks, leading blanks are dropped and runs of them become one: "  A\n  B "
  // ends as "A B" once the trailing blank is removed.
  for (char c : words) {
    if (c == '\n') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return {line, out.empty() ? std::string("the run stopped at this card") : "stopped: " + out};
}

// Keys of the once-per-structure warnings.
std::string structure_key(std::string_view kind) {
  // The structure number keeps warnings on a later structure in the same run apart from those
  // already given for an earlier one.
  return std::to_string(console_notes().structure) + ":" + std::string(kind);
}

}  // namespace

void diagnose_structure_start(const Session& s) {
  // Done even when notes are off, so that the count and the line positions stay right.
  ++console_notes().structure;
  lines_now = StructureLines{};
  // Must be called when the last comment card has just been read, since the next line is taken as
  // the first geometry card. The reset above also sets ge to 0, which tells the other functions
  // that the geometry is still being read.
  lines_now.first_geometry = s.deck.line_number() + 1;
}

void diagnose_geometry(const Session& s) {
  // Must be called while GE is still the last line read. The position is stored before the test
  // for disabled notes because program_line and the searches for program cards depend on it.
  lines_now.ge = s.deck.line_number();
  if (!console_notes().enabled) return;
  const std::vector<WireSegment> segs = wire_segments(*s.geo);
  const std::vector<WireFinding> found = check_wires(segs);
  const Deck& d = s.deck;
  // Overlaps counted per pair of cards, to say whether one wire duplicates
  // another.
  std::map<std::pair<int, int>, std::pair<int, int>> lying;  // lines -> (coincident, overlapping)
  // From here on segment_line reads this table instead of going through the cards again.
  lines_now.seg_lines = segment_lines(s);
  const std::vector<int>& line_of = lines_now.seg_lines;
  for (const WireFinding& f : found) {
    // Finding numbers count from 1 and so index line_of directly, while segs is indexed with the
    // number minus 1.
    const int line = line_of[static_cast<std::size_t>(f.seg)];
    const std::string seg = "segment " + std::to_string(f.seg);
    switch (f.kind) {
      // Here distance holds the segment length in radii. The key ends in the line, so a card with
      // many short segments has one key for them all.
      case WireFinding::short_segment: {
        const WireSegment& w = segs[static_cast<std::size_t>(f.seg - 1)];
        note_warning(d, line,
                     seg + " is " + number(f.distance) + " radii long (length " +
                         number(std::hypot(w.end2[0] - w.end1[0], w.end2[1] - w.end1[1], w.end2[2] - w.end1[2])) +
                         " m, radius " + number(w.radius) +
                         " m): the thin-wire kernels need segments of at least 2 radii",
                     structure_key("short") + std::to_string(line));
        break;
      }
      case WireFinding::near_miss: {
        // Within one wire card the segments are joined in a row by design.
        const int other_line = line_of[static_cast<std::size_t>(f.other)];
        // Only ends of wires from different cards are reported.
        if (other_line == line) break;
        const WireSegment& w = segs[static_cast<std::size_t>(f.seg - 1)];
        const WireSegment& o = segs[static_cast<std::size_t>(f.other - 1)];
        // A gap of up to a thousandth of the other wire's radius counts as touching, so the
        // message says "lies on" instead of giving a tiny distance.
        const std::string where = f.distance <= 1.0e-3 * o.radius ? " lies on segment "
                                                                  : " is " + number(f.distance) + " m from segment ";
        note_warning(d, line,
                     "the end " + point(f.end == 1 ? w.end1 : w.end2) + " of " + seg + where +
                         std::to_string(f.other) + " (line " + std::to_string(other_line) +
                         ") but is not joined to it: wires join only where their ends meet",
                     structure_key("near") + std::to_string(line));
        break;
      }
      case WireFinding::overlap:
      case WireFinding::coincident: {
        // Only counted here; the message needs the total for the pair of cards and is written
        // after the loop.
        auto& c = lying[{line, line_of[static_cast<std::size_t>(f.other)]}];
        (f.kind == WireFinding::coincident ? c.first : c.second) += 1;
        break;
      }
      case WireFinding::radius_ratio:
        // diagnose_run repeats check_wires for this kind, when it is known whether the extended
        // kernel is on.
        break;  // depends on the kernel: checked before the run
    }
  }
  for (const auto& [pair, count] : lying) {
    const auto [line, other] = pair;
    // A duplicate needs as many coincident pairs as this card has segments, and the same number of
    // segments on both cards. Two cards of 7 segments with 7 coincident pairs are duplicates; with
    // 5 pairs the message says that 5 of its segments lie on the other wire.
    int segs_here = 0, segs_there = 0;
    for (int i = 1; i <= s.geo->n_seg; ++i) {
      segs_here += line_of[static_cast<std::size_t>(i)] == line;
      segs_there += line_of[static_cast<std::size_t>(i)] == other;
    }
    std::string text;
    if (line == other)
      text = "the wire lies on itself (" + std::to_string(count.first + count.second) + " pairs of its segments)";
    else if (count.first == segs_here && segs_here == segs_there)
      text = "this wire duplicates the wire of line " + std::to_string(other) + " (every segment coincides)";
    else
      text = std::to_string(count.first + count.second) + " of its segments lie on segments of the wire of line " +
             std::to_string(other) + ": the wires overlap";
    // Both lines are in the key, so a wire that overlaps two others gets a warning for each.
    note_warning(d, line, text, structure_key("lie") + std::to_string(line) + ":" + std::to_string(other));
  }
}

namespace {

// The segments in metres: after the first frequency the tables hold
// wavelengths, and the run sequence keeps the metre values apart.
std::vector<WireSegment> metre_segments(const Session& s) {
  std::vector<WireSegment> segs = wire_segments(*s.geo);
  // No saved copy yet means that the tables still hold metres.
  if (!s.seq.seg_copy_saved) return segs;
  for (int i = 1; i <= s.geo->n_seg; ++i) {
    if (!(s.geo->seg_length[i] > 0)) continue;
    // One factor serves the whole structure, so the first segment with a positive length is enough
    // and the loop ends there. A saved length of 1.5 m against 0.05 in the table gives a factor of
    // 30, the wavelength in metres.
    const double scale = static_cast<double>(s.seq.copies.seg_length[i]) / s.geo->seg_length[i];
    for (WireSegment& w : segs) {
      for (int c = 0; c < 3; ++c) {
        w.end1[static_cast<std::size_t>(c)] *= scale;
        w.end2[static_cast<std::size_t>(c)] *= scale;
      }
      w.radius *= scale;
    }
    break;
  }
  return segs;
}

}  // namespace

void diagnose_run(const Session& s) {
  if (!console_notes().enabled) return;
  const Deck& d = s.deck;
  const RunState& run = s.run;
  const StructureTables& g = *s.geo;
  const int line = d.line_number();
  // Searching from here keeps FR and GN cards of an earlier structure out of the messages.
  const int program_from = lines_now.ge + 1;

  // Thin-wire validity at the highest frequency of the sweep.
  const real f_start = pending_start_frequency(run, s.seq);
  const int count = pending_frequency_count(run, s.seq);
  double f_max = f_start;
  if (count > 1) {
    // Mode 1 multiplies by the step, the other modes add it: from 10 MHz with step 2 and 4
    // frequencies the last is 80 MHz or 16 MHz.
    const double last = run.freq_step_mode == 1 ? f_start * std::pow(double(run.freq_step), count - 1)
                                                : f_start + double(run.freq_step) * (count - 1);
    // A falling sweep has its highest frequency at the start.
    f_max = std::max(f_max, last);
  }
  const int fr = last_card(d, "FR", program_from, line);
  const std::string at = number(f_max) + " MHz" + (fr != 0 ? ", the highest frequency of the FR card of line " +
                                                                std::to_string(fr)
                                                          : " (no FR card)");
  // A zero, negative or overflowing frequency gives no usable wavelength, so the length and radius
  // checks are left out.
  if (f_max > 0 && std::isfinite(f_max)) {
    const double wl = wavelength_m_times_mhz / f_max;
    std::map<int, std::pair<int, double>> long_seg, fat;  // line -> worst (segment, wavelengths)
    for (int i = 1; i <= g.n_seg; ++i) {
      // The saved copies hold metres once the tables have been scaled to wavelengths; dividing by
      // wl needs metres in both cases.
      const double len = s.seq.seg_copy_saved ? s.seq.copies.seg_length[i] : g.seg_length[i];
      const double rad = s.seq.seg_copy_saved ? s.seq.copies.seg_radius[i] : g.seg_radius[i];
      const int l = segment_line(s, i);
      // Keeps the worst segment of each card, so a long wire gives one warning and not one per
      // segment.
      if (len / wl > max_segment_wavelengths * (1 + 1.0e-3) && len / wl > long_seg[l].second) long_seg[l] = {i, len / wl};
      if (rad / wl > max_radius_wavelengths * (1 + 1.0e-3) && rad / wl > fat[l].second) fat[l] = {i, rad / wl};
    }
    // The FR line is part of the key, so a new FR card can raise the warning again for the same
    // wire.
    for (const auto& [l, w] : long_seg)
      if (w.first != 0)
        note_warning(d, l,
                     "segment " + std::to_string(w.first) + " is " + number(w.second) + " wavelength long at " + at +
                         ": segments should stay below 0.1 wavelength",
                     structure_key("long") + std::to_string(l) + ":" + std::to_string(fr));
    for (const auto& [l, w] : fat)
      if (w.first != 0)
        note_warning(d, l,
                     "the radius of segment " + std::to_string(w.first) + " is " + number(w.second) +
                         " wavelength at " + at + ": the thin-wire approximation needs radii below 0.01 wavelength",
                     structure_key("fat") + std::to_string(l) + ":" + std::to_string(fr));
  }

  // Metres are needed because the messages below quote radii in m, also after the tables have been
  // scaled.
  const std::vector<WireSegment> segs = metre_segments(s);

  // Junctions of very different radii need the extended kernel.
  if (run.extended_kernel == 0) {
    // For this kind, distance holds the ratio of the two radii, not a length.
    for (const WireFinding& f : check_wires(segs)) {
      if (f.kind != WireFinding::radius_ratio) continue;
      const int l = segment_line(s, f.seg);
      note_warning(d, l,
                   "segment " + std::to_string(f.seg) + " (radius " + number(segs[std::size_t(f.seg - 1)].radius) +
                       " m) is joined to segment " + std::to_string(f.other) + " (line " +
                       std::to_string(segment_line(s, f.other)) + ", radius " +
                       number(segs[std::size_t(f.other - 1)].radius) + " m), radii " + number(f.distance) +
                       " to 1: such junctions need the extended kernel (EK card)",
                   structure_key("ratio") + std::to_string(l));
    }
  }

  // Ground.
  const int gn = last_card(d, "GN", program_from, line);
  // The first integer of GE says whether the geometry was meant to stand on a ground plane;
  // without a GE line it is taken as 0.
  const int ge_flag = lines_now.ge > 0 ? ints_of(d, lines_now.ge, 1)[0] : 0;
  // Without a ground only the mismatch with GE can be reported; the remaining checks all concern
  // the ground.
  if (run.ground_kind != 2) {
    if (ge_flag != 0 && lines_now.ge > 0)
      note_warning(d, lines_now.ge,
                   "GE " + std::to_string(ge_flag) +
                       " marks a ground plane, but no GN card gives a ground: the structure is solved in free space",
                   structure_key("ge-no-gn"));
    return;
  }
  const int ground_line = gn != 0 ? gn : line;
  // Model 1 is the perfect ground, for which the dielectric constant has no meaning.
  if (run.ground_model != 1 && run.ground_eps_r < 1.0f)
    note_warning(d, ground_line,
                 "the relative dielectric constant " + decimal_text(run.ground_eps_r) +
                     " is below 1, which no ground has",
                 structure_key("eps") + std::to_string(ground_line));
  // Each maps a card's line to the first of its segments with that fault, so each card gets at
  // most one warning of a kind.
  std::map<int, int> below, touching, unjoined;
  for (int i = 1; i <= g.n_seg; ++i) {
    const WireSegment& w = segs[static_cast<std::size_t>(i - 1)];
    // The tolerance grows with the segment's length, so heights are judged alike for small and
    // large structures.
    const double tol = end_match_tolerance * std::hypot(w.end2[0] - w.end1[0], w.end2[1] - w.end1[1], w.end2[2] - w.end1[2]);
    const double z = std::min(w.end1[2], w.end2[2]);
    const int l = segment_line(s, i);
    // The lower end decides. A segment that crosses the ground counts as below it and not as
    // touching.
    if (z < -tol && below[l] == 0) below[l] = i;
    else if (std::abs(z) <= tol && touching[l] == 0) touching[l] = i;
    // An end counts as free when nothing is joined to it. A wire can reach the ground at either
    // end, so both are tested.
    const bool free_on_ground = (w.joined1 == 0 && std::abs(w.end1[2]) <= tol) || (w.joined2 == 0 && std::abs(w.end2[2]) <= tol);
    if (free_on_ground && ge_flag == 0 && unjoined[l] == 0) unjoined[l] = i;
  }
  for (const auto& [l, i] : unjoined)
    if (i != 0)
      note_warning(d, l,
                   "segment " + std::to_string(i) + " ends on the ground, but GE 0 (line " + std::to_string(lines_now.ge) +
                       ") does not join wires to the ground: the current at that end is held at zero; use GE 1",
                   structure_key("unjoined") + std::to_string(l));
  for (const auto& [l, i] : below)
    if (i != 0)
      note_warning(d, l, "segment " + std::to_string(i) + " lies below the ground plane z = 0",
                   structure_key("below") + std::to_string(l));
  // A radial-wire screen (GN 0 with wires) is the model of a wire on the ground.
  if (run.ground_model == 0 && run.radial_wire_count == 0)
    for (const auto& [l, i] : touching)
      if (i != 0)
        note_warning(d, l,
                     "segment " + std::to_string(i) +
                         " touches the ground, which the reflection-coefficient ground (GN 0) cannot take: it "
                         "weights the image by plane-wave reflection coefficients, which do not hold at the surface; "
                         "use GN 2 (Sommerfeld), a radial-wire screen, or GN 1 (perfect ground)",
                     structure_key("touch") + std::to_string(l));
}

void diagnose_solution(const Session& s) {
  if (!console_notes().enabled) return;
  const int type = s.run.ex.excitation_type;
  // Only these excitation types are judged by input power; for the others there is nothing to
  // check here.
  if (!(type <= 0 || type == 5)) return;
  const NetworkState& n = s.sol->network;
  const double p = n.input_power;
  if (!std::isfinite(p)) return;  // said by the non-finite warning
  const int line = s.deck.line_number();
  const std::string at = " at " + number(s.seq.frequency_mhz) + " MHz";
  // Not followed by a return: if losses push the ratio out of range as well, the efficiency
  // warning is also given. With -1 W in and 0.1 W lost, the efficiency comes out as 110 %.
  if (p < 0)
    note_warning(s.deck, line,
                 "the input power is negative (" + number(p) + " W)" + at +
                     ": the model is broken (wires on one another, or segments shorter than their radius?)",
                 structure_key("power") + std::to_string(line));
  // What remains of the input after the losses in networks and in the structure: 1 W in with 0.02
  // W and 0.08 W lost gives 0.90 W, an efficiency of 90 %.
  const double radiated = p - n.network_loss - s.seq.structure_loss;
  const double efficiency = 100.0 * radiated / p;
  // The slack of 0.001 % absorbs rounding at a lossless 100 %. The negated range also catches NaN,
  // and p = 0 is left out because the division has no meaning there.
  if (p != 0 && !(efficiency >= -1.0e-3 && efficiency <= 100.0 + 1.0e-3))
    note_warning(s.deck, line,
                 "the efficiency is " + number(efficiency) + " %" + at + ", outside 0-100 %: the model is broken",
                 structure_key("efficiency") + std::to_string(line));
}

namespace {

// Off until set_frequency_summary turns it on. Independent of the switch for the notes.
bool summary_on = false;
constexpr double summary_reference_ohms = 50.0;

std::string fixed(double v, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string impedance_text(complex z) {
  const double x = z.imag();
  // The sign is written apart from the magnitude so that j stands before the number: 73.13 and
  // -42.55 give "73.13 - j42.55 ohm".
  return fixed(z.real(), 2) + (x < 0 ? " - j" : " + j") + fixed(std::abs(x), 2) + " ohm";
}

std::string vswr_text(complex z) {
  const std::complex<double> zd(z.real(), z.imag());
  // Magnitude of the reflection coefficient against 50 ohms: 100 ohms gives 50/150 = 0.333, and (1
  // + g)/(1 - g) is then 2.00.
  const double g = std::abs((zd - summary_reference_ohms) / (zd + summary_reference_ohms));
  // A load with no resistance reflects everything (g = 1) and would divide by zero below; a
  // negative resistance gives g above 1. The negated test sends NaN here too.
  if (!(g < 1.0)) return "VSWR inf";
  return "VSWR " + fixed((1 + g) / (1 - g), 2);
}

}  // namespace

void set_frequency_summary(bool on) { summary_on = on; }

void summarise_frequency(const Session& s) {
  if (!summary_on) return;
  const RunState& run = s.run;
  const SourceCards& ex = run.ex;
  if (!(ex.excitation_type <= 0 || ex.excitation_type == 5)) return;
  const NetworkState& n = s.sol->network;
  // Four decimals, then the trailing zeros go: 14.2000 becomes 14.2, and 7.0000 becomes 7 after
  // the bare point is dropped. The point stops the loop, so 100 keeps its zeros.
  std::string line = fixed(s.seq.frequency_mhz, 4);
  while (line.back() == '0') line.pop_back();
  if (line.back() == '.') line.pop_back();
  line += " MHz:";
  bool any = false;
  // With networks the driving-point current is the network's; its table
  // leaves the last source's impedance.
  const bool networks = run.nt.net_count > 0;
  for (int k = 0; k < ex.vsrc_count && k < SourceCards::max_sources && !networks; ++k) {
    const int seg = ex.vsrc_seg[static_cast<std::size_t>(k)];
    // Checked before the number is used as an index into the currents.
    if (seg < 1 || seg > s.geo->n_seg) continue;
    // The stored currents are scaled by the wavelength, so multiplying by it gives amperes, and
    // volts over amperes the impedance in ohms.
    const complex i = s.sol->currents[static_cast<std::size_t>(seg - 1)] * s.seq.wavelength;
    const complex z = ex.vsrc_volts[static_cast<std::size_t>(k)] / i;
    line += std::string(any ? ";" : "") + " Z(seg " + std::to_string(seg) + ") = " + impedance_text(z) + ", " +
            vswr_text(z) + " (50 ohm)";
    any = true;
  }
  if (!any && (ex.qsrc_count > 0 || (networks && ex.vsrc_count > 0))) {
    // The network result holds the impedance of the last source, so the segment named is that of
    // the last source card. The min keeps the index inside the tables when the count exceeds their
    // size.
    const int seg = ex.vsrc_count > 0 ? ex.vsrc_seg[static_cast<std::size_t>(std::min(ex.vsrc_count, SourceCards::max_sources) - 1)]
                                      : ex.qsrc_seg[static_cast<std::size_t>(std::min(ex.qsrc_count, SourceCards::max_sources) - 1)];
    line += " Z(seg " + std::to_string(seg) + ") = " + impedance_text(n.input_impedance) + ", " +
            vswr_text(n.input_impedance) + " (50 ohm)";
    any = true;
  }
  // Without a source impedance there is no line to print, even if a pattern was computed.
  if (!any) return;
  const PatternRequest& rp = run.rp;
  const int pattern = pending_pattern_request(run, s.seq);
  // The maximum is added only when this execution includes a pattern, so that one left from an
  // earlier request is not shown again.
  if (pattern != -1 && pattern != 1 && run.last_card_kind != card_kind::currents_only) {
    const RunSequenceState& q = s.seq;
    if (q.pattern_maximum_found)
      line += std::string("; max ") + (rp.pattern_power_gain != 0 ? "directivity " : "gain ") +
              fixed(q.pattern_maximum_db, 2) + " dBi at theta " + number(q.pattern_maximum_theta) + ", phi " +
              number(q.pattern_maximum_phi);
  }
  // Guards the division; with no input power the efficiency is left out.
  if (n.input_power != 0) {
    const double radiated = n.input_power - n.network_loss - s.seq.structure_loss;
    line += "; efficiency " + fixed(100.0 * radiated / n.input_power, 1) + " %";
  }
  // A later execution on the same solution (a near field) says nothing new.
  static std::string last_line;
  // Compares with the last line printed only, so the same text can appear again after a different
  // one.
  if (line == last_line) return;
  last_line = line;
  std::printf("%s\n", line.c_str());
  // Shows the line as soon as the frequency is done, also when standard output is a pipe or a file
  // and thus buffered.
  std::fflush(stdout);
}

void explain_stop(const Session& s, const std::string& console) {
  if (!console_notes().enabled) return;
  // Stops that begin with one of these texts come from files, memory or the program's use and not
  // from a card, so pointing at a deck line would mislead.
  for (std::string_view io : {" ERROR WRITING", " ERROR OPENING PLOT FILE", " ERROR - THE PLOT FILE", " OUT OF MEMORY",
                              " INTERNAL ERROR", " ERROR - CANNOT", " USE:", " GETFILE"})
    if (console.rfind(io, 0) == 0) return;
  // The explanation must not turn a stop into a crash.
  try {
    // Building the text allocates memory and reads the deck again, and either may throw; the run
    // then stops without the explanation.
    const auto [line, text] = stop_cause(s, console);
    note_stop(s.deck, line, text);
  } catch (const std::exception&) {
  }
}

}  // namespace kel
