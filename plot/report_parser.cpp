/*
 * Turns the text of a report into tables by scanning its lines for known headings and handing each
 * one to a routine that reads the lines below it. Rows are decoded through fixed-column layouts
 * into shared scratch vectors, then appended to a table after key columns that tell structure,
 * frequency and solution. Those keys come from counters that the banner, the FREQUENCY headings
 * and the order of the tables advance, so the lines must be taken in sequence. A routine leaves
 * the shared line index on the last line it used, and the main loop steps on from there. Columns
 * are defined once, before reading, and rows are pushed by position, so both orders must agree.
 * Text that does not fit ends the parse with an exception carrying a one-based line number.
 */
#include "plot/report_parser.hpp"

#include <cmath>
#include <complex>
#include <initializer_list>
#include <limits>
#include <vector>

#include "plot/row_layout.hpp"

namespace kel::plot {

namespace {

// Strips spaces only, not tabs, and returns a view into the same characters. A line of spaces
// gives an empty view.
std::string_view trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

bool blank(std::string_view s) { return trimmed(s).empty(); }

// substr clamps to the length of s, so a text shorter than p compares unequal instead of being
// read past its end.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A row layout with a column name for each of its fields ("" drops the
// field).
struct RowKind {
  RowLayout layout;
  // Runs parallel to layout.fields(): names[i] belongs to field i, numbers and texts counted
  // together.
  std::vector<const char*> names;

  // A wrong count of names would shift values into the wrong columns, so it is refused here. The
  // row kinds below are function-local statics, so the check runs when a kind is first used, not
  // at program start.
  RowKind(std::string_view l, std::initializer_list<const char*> n) : layout(l), names(n) {
    if (names.size() != layout.fields().size())
      throw std::logic_error("row layout " + std::string(l) + ": names do not match its fields");
  }

  // Adds the named fields as columns, in the order in which emit() pushes them. A text field 'A'
  // becomes column kind 'T'; numbers keep their kind and decimals, so they can be written out as
  // they were printed.
  void columns(Table& t) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!*names[i]) continue;
      const FieldSpec& f = layout.fields()[i];
      t.add_column(names[i], f.kind == 'A' ? 'T' : f.kind, f.d);
    }
  }

  // Numbers and texts arrive in separate lists, so each has its own counter, and a dropped field
  // still advances it. In a segment row the tenth field has no name: nums[9] is skipped and
  // next_segment takes nums[10]. In a pattern row the text "sense" is the eighth field, so the
  // field after it takes nums[7], not nums[8].
  void emit(Table& t, const std::vector<double>& nums, const std::vector<std::string>& texts) const {
    std::size_t n = 0, a = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const bool text = layout.fields()[i].kind == 'A';
      if (*names[i]) {
        if (text) {
          std::string_view s = trimmed(texts[a]);
          t.push_text(std::string(s));
        } else {
          t.push(nums[n]);
        }
      }
      (text ? a : n) += 1;
    }
  }
};

// Layouts of the table rows, as the solver writes them.
const RowKind& segment_row() {
  // Layouts use Fortran format notation: 4F10.5 is four numbers, each ten columns wide with five
  // decimals. The middle one of the 3I5 group is read but not kept.
  static const RowKind k("(1X, I5, 4F10.5, 1X, 3F10.5, 1X, 3I5, 2X, I5)",
                         {"segment", "x_m", "y_m", "z_m", "length_m", "alpha_deg", "beta_deg", "radius_m",
                          "previous_segment", "", "next_segment", "tag"});
  return k;
}
const RowKind& patch_row() {
  static const RowKind k("(1X, I4, 3F10.5, 1X, 3F8.4, F10.5, 1X, 3F8.4, 1X, 3F8.4)",
                         {"patch", "x_m", "y_m", "z_m", "normal_x", "normal_y", "normal_z", "area_m2", "t1_x",
                          "t1_y", "t1_z", "t2_x", "t2_y", "t2_z"});
  return k;
}
// Shared by the two source layouts, so that their nine value columns cannot drift apart.
#define KEL_SOURCE_NAMES                                                                                   \
  "V_re_V", "V_im_V", "I_re_A", "I_im_A", "Z_re_ohm", "Z_im_ohm", "Y_re_S", "Y_im_S", "power_W"
const RowKind& source_row() {
  static const RowKind k("(2(1X, I5), 1P, 9E12.5)", {"tag", "segment", KEL_SOURCE_NAMES});
  return k;
}
const RowKind& slope_source_row() {
  // Differs from source_row() by the literal star before the segment number. It yields the same
  // eleven fields in the same order, which lets sources() emit both kinds through one RowKind.
  static const RowKind k("(1X, I5, ' *', I4, 1P, 9E12.5)", {"tag", "segment", KEL_SOURCE_NAMES});
  return k;
}
#undef KEL_SOURCE_NAMES
const RowKind& current_row() {
  // A Fortran scale factor stays in force until it is changed, so 0P must come before the phase to
  // end the 1P of the three E fields.
  static const RowKind k("(1X, 2I5, 3F9.4, F9.5, 1X, 1P, 3E12.4, 0P, F9.3)",
                         {"segment", "tag", "x_wavelengths", "y_wavelengths", "z_wavelengths",
                          "length_wavelengths", "I_re_A", "I_im_A", "I_mag_A", "I_phase_deg"});
  return k;
}
const RowKind& charge_row() {
  // The layout equals that of current_row(); a row alone cannot tell currents from charges, only
  // the heading does.
  static const RowKind k("(1X, 2I5, 3F9.4, F9.5, 1X, 1P, 3E12.4, 0P, F9.3)",
                         {"segment", "tag", "x_wavelengths", "y_wavelengths", "z_wavelengths",
                          "length_wavelengths", "q_re_C_per_m", "q_im_C_per_m", "q_mag_C_per_m", "q_phase_deg"});
  return k;
}
const RowKind& patch_number_row() {
  // The patch number stands on a line of its own above the currents; patch_currents() joins the
  // two into one table row.
  static const RowKind k("(1X, I4)", {"patch"});
  return k;
}
const RowKind& patch_current_row() {
  static const RowKind k("(1X, 3F7.3, 2(1P, E11.4, 0P, F8.2), 1P, 6E10.2)",
                         {"x_wavelengths", "y_wavelengths", "z_wavelengths", "J1_mag_A_per_m", "J1_phase_deg",
                          "J2_mag_A_per_m", "J2_phase_deg", "Jx_re_A_per_m", "Jx_im_A_per_m", "Jy_re_A_per_m",
                          "Jy_im_A_per_m", "Jz_re_A_per_m", "Jz_im_A_per_m"});
  return k;
}
const RowKind& pattern_row() {
  static const RowKind k(
      "(1X, F7.2, F9.2, 3X, 3F8.2, F11.5, F9.2, 2X, A6, 1P, E15.5, 0P, F9.2, 1P, E15.5, 0P, F9.2)",
      {"theta_deg", "phi_deg", "gain_a_dB", "gain_b_dB", "gain_total_dB", "axial_ratio", "tilt_deg", "sense",
       "E_theta_mag_V_per_m", "E_theta_phase_deg", "E_phi_mag_V_per_m", "E_phi_phase_deg"});
  return k;
}
const RowKind& near_electric_row() {
  static const RowKind k("(2X, 3(2X, F9.4), 1X, 3(3X, 1P, E11.4, 2X, 0P, F7.2))",
                         {"x_m", "y_m", "z_m", "Ex_mag_V_per_m", "Ex_phase_deg", "Ey_mag_V_per_m", "Ey_phase_deg",
                          "Ez_mag_V_per_m", "Ez_phase_deg"});
  return k;
}
const RowKind& near_magnetic_row() {
  // Same layout as the electric field, with other names and units.
  static const RowKind k("(2X, 3(2X, F9.4), 1X, 3(3X, 1P, E11.4, 2X, 0P, F7.2))",
                         {"x_m", "y_m", "z_m", "Hx_mag_A_per_m", "Hx_phase_deg", "Hy_mag_A_per_m", "Hy_phase_deg",
                          "Hz_mag_A_per_m", "Hz_phase_deg"});
  return k;
}
const RowKind& ground_wave_row() {
  static const RowKind k("(3X, F9.2, 2X, F7.2, 2X, F9.2, 1X, 3(3X, 1P, E11.4, 2X, 0P, F7.2))",
                         {"rho_m", "phi_deg", "z_m", "E_theta_mag_V_per_m", "E_theta_phase_deg", "E_phi_mag_V_per_m",
                          "E_phi_phase_deg", "E_radial_mag_V_per_m", "E_radial_phase_deg"});
  return k;
}
const RowKind& coupling_row() {
  static const RowKind k("(2(1X, I4, 1X, I4, 1X, I5, 2X), F9.3, 2X, 1P, 2(2X, E12.5, 1X, E12.5))",
                         {"tag_1", "position_1", "segment_1", "tag_2", "position_2", "segment_2",
                          "max_coupling_dB", "load_Z_re_ohm", "load_Z_im_ohm", "input_Z_re_ohm", "input_Z_im_ohm"});
  return k;
}
const RowKind& coupling_error_row() {
  // The first six fields match those of coupling_row(), and coupling() relies on this to fill the
  // shared key columns.
  static const RowKind k(
      "(2(1X, I4, 1X, I4, 1X, I5, 2X), '**ERROR** COUPLING IS ', 'NOT BETWEEN 0 AND 1. (=', 1P, E12.5, ')')",
      {"tag_1", "position_1", "segment_1", "tag_2", "position_2", "segment_2", "coupling_factor"});
  return k;
}
const RowKind& impedance_row() {
  static const RowKind k(
      "(3X, F9.3, 2X, 1P, 2(2X, E12.5), 3X, E12.5, 2X, 0P, F7.2, 2X, 1P, 2(2X, E12.5), 3X, E12.5, 2X, 0P, F7.2)",
      {"frequency_MHz", "R_ohm", "X_ohm", "Z_mag_ohm", "Z_phase_deg", "R_normalized", "X_normalized",
       "Z_mag_normalized", "Z_phase_normalized_deg"});
  return k;
}

const RowKind& receiving_row() {
  static const RowKind k("(10X, 2(F7.2, 3X), 1X, 1P, E11.4, 3X, 0P, F7.2, 4X, I5)",
                         {"theta_deg", "phi_deg", "I_mag_A", "I_phase_deg", "segment"});
  return k;
}
const RowKind& receiving_normalized_row() {
  // These rows carry no segment number; it comes from the lines above them and is added by
  // receiving().
  static const RowKind k("(20X, 2(F7.2, 3X), 1X, F7.2, 4X, 1P, E11.4)",
                         {"theta_deg", "phi_deg", "pattern_dB", "pattern_magnitude"});
  return k;
}

// In the order of the first four lines of the printed budget, since power_budget() fills the
// columns by position.
const char* const power_names[] = {"input_power_W", "radiated_power_W", "structure_loss_W", "network_loss_W"};

class Parser {
 public:
  // Splits the text into views without copying, so the text must outlive the parser. A '\r' before
  // the newline is dropped, and a final newline adds no empty line: "a\r\nb\n" gives "a" and "b".
  Parser(std::string_view text, double z0) {
    out_.z0_ohm = z0;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t e = text.find('\n', at);
      if (e == std::string_view::npos) e = text.size();
      std::string_view l = text.substr(at, e - at);
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      lines_.push_back(l);
      at = e + 1;
    }
    define_tables();
  }

  // Headings are compared whole after trimming, so a heading not listed here is passed over
  // without an error. To be called once, as the result is moved out at the end.
  ParsedReport run() {
    check_report();
    for (i_ = 0; i_ < lines_.size(); ++i_) {
      const std::string_view t = trimmed(lines_[i_]);
      // Quick filter: apart from the banner, the headings looked for all begin with '-'.
      if (t.empty() || (t[0] != '-' && t != "KELVANE")) continue;
      if (t == "KELVANE") {
        new_structure();
      } else if (t == "- - - - COMMENTS - - - -") {
        comments();
      } else if (t == "- - - - SEGMENTATION DATA - - - -") {
        rows(t_segments, "NO.       X         Y         Z       LENGTH", segment_row(), false, Context::structure);
      } else if (t == "- - - SURFACE PATCH DATA - - -") {
        rows(t_patches, "NO.      X         Y         Z         X       Y       Z       AREA", patch_row(), false,
             Context::structure);
      } else if (t == "- - - - - - FREQUENCY - - - - - -") {
        frequency();
      } else if (t == "- - - EXCITATION - - -") {
        // No rows are taken from this section or the network data, but their headings still count,
        // because they can be the first sign of a new solution.
        stage(1);
      } else if (t == "- - - NETWORK DATA - - -") {
        stage(2);
      } else if (t == "- - - STRUCTURE EXCITATION DATA AT NETWORK CONNECTION POINTS - - -") {
        stage(3);
        sources(t_network_points);
      } else if (t == "- - - ANTENNA INPUT PARAMETERS - - -") {
        stage(4);
        sources(t_input);
      } else if (t == "- - - CURRENTS AND LOCATION - - -") {
        stage(5);
        rows(t_currents, "NO.   NO.     X        Y        Z      LENGTH", current_row(), false, Context::solution);
      } else if (t == "- - - CHARGE DENSITIES - - -") {
        stage(6);
        rows(t_charges, "NO.   NO.     X        Y        Z      LENGTH", charge_row(), false, Context::solution);
      } else if (t == "- - - - SURFACE PATCH CURRENTS - - - -") {
        stage(7);
        patch_currents();
      } else if (t == "- - - POWER BUDGET - - -") {
        stage(8);
        power_budget();
      } else if (t == "- - - RADIATION PATTERNS - - -") {
        // The tables from here on may repeat within one solution, so they do not go through
        // stage().
        later_stage();
        pattern();
      } else if (t == "- - - NEAR ELECTRIC FIELDS - - -") {
        later_stage();
        rows(t_near_electric, "METERS     METERS     METERS", near_electric_row(), false, Context::solution);
      } else if (t == "- - - NEAR MAGNETIC FIELDS - - -") {
        later_stage();
        rows(t_near_magnetic, "METERS     METERS     METERS", near_magnetic_row(), false, Context::solution);
      } else if (t == "- - - RADIATED FIELDS NEAR GROUND - - -") {
        later_stage();
        rows(t_ground_wave, "METERS   DEGREES    METERS", ground_wave_row(), true, Context::solution);
      } else if (t == "- - - ISOLATION DATA - - -") {
        later_stage();
        coupling();
      } else if (t == "- - - INPUT IMPEDANCE DATA - - -") {
        // No stage and no frequency check: the table belongs to the structure, and its rows state
        // their own frequency.
        impedance_table();
      } else if (t == "- - - RECEIVING PATTERN PARAMETERS - - -") {
        later_stage();
        receiving(t_receiving, 43);
      } else if (t == "- - - NORMALIZED RECEIVING PATTERN - - -") {
        later_stage();
        receiving(t_receiving_normalized, 41);
      }
    }
    // A member is not moved implicitly on return; without std::move all tables would be copied.
    return std::move(out_);
  }

 private:
  // How many key columns a row begins with: the structure alone; also frequency index, frequency
  // and solution; or those and the pattern number.
  enum class Context { structure, solution, pattern };

  // Takes a zero-based index into lines_ and reports it one-based.
  [[noreturn]] void fail(std::size_t index, const std::string& why) const {
    throw ParseError(static_cast<int>(index + 1), why);
  }

  // Looks for the banner in the first twelve lines, so that a wrong file is refused rather than
  // giving empty tables. The banner is not consumed; run() meets it again and opens the first
  // structure there.
  void check_report() {
    if (lines_.empty() || (lines_.size() == 1 && lines_[0].empty())) fail(0, "empty file: not a kelsolve report");
    for (std::size_t i = 0; i < lines_.size() && i < 12; ++i)
      if (trimmed(lines_[i]) == "KELVANE") return;
    fail(0, "not a kelsolve report: no program banner in its first lines");
  }

  // Must name the same columns in the same order as push_context() fills them.
  void add_context(Table& t, Context c) {
    t.add_column("structure", 'I');
    if (c == Context::structure) return;
    t.add_column("frequency_index", 'I');
    t.add_column("frequency_MHz", 'E', 4);
    t.add_column("solution", 'I');
    if (c == Context::pattern) t.add_column("pattern", 'I');
  }

  // Creates the tables in the order of TableKind, because they are indexed by it. Their names also
  // become the CSV file names and the JSON keys. A column added here needs a push at the same
  // place in the routine that reads the rows.
  void define_tables() {
    const char* names[t_kind_count] = {"segments",      "patches",        "input_parameters", "network_points",
                                       "currents",      "charges",        "patch_currents",   "power_budget",
                                       "patterns",      "near_electric",  "near_magnetic",    "ground_wave",
                                       "coupling",      "impedance_table", "receiving_pattern",
                                       "receiving_pattern_normalized"};
    for (int k = 0; k < t_kind_count; ++k) out_.tables.emplace_back(names[k]);
    auto& T = out_.tables;
    add_context(T[t_segments], Context::structure);
    segment_row().columns(T[t_segments]);
    add_context(T[t_patches], Context::structure);
    patch_row().columns(T[t_patches]);
    // Both source tables have one shape. The last four columns are not printed in the report but
    // computed in sources().
    for (TableKind k : {t_input, t_network_points}) {
      add_context(T[k], Context::solution);
      T[k].add_column("source", 'T');
      source_row().columns(T[k]);
      T[k].add_column("z0_ohm", 'G');
      T[k].add_column("reflection_mag", 'G');
      T[k].add_column("vswr", 'G');
      T[k].add_column("return_loss_dB", 'G');
    }
    add_context(T[t_currents], Context::solution);
    current_row().columns(T[t_currents]);
    add_context(T[t_charges], Context::solution);
    charge_row().columns(T[t_charges]);
    add_context(T[t_patch_currents], Context::solution);
    patch_number_row().columns(T[t_patch_currents]);
    patch_current_row().columns(T[t_patch_currents]);
    add_context(T[t_power], Context::solution);
    for (const char* n : power_names) T[t_power].add_column(n, 'E', 4);
    T[t_power].add_column("efficiency_percent", 'F', 2);
    add_context(T[t_patterns], Context::pattern);
    T[t_patterns].add_column("gain_type", 'T');
    T[t_patterns].add_column("gain_a_kind", 'T');
    T[t_patterns].add_column("gain_b_kind", 'T');
    T[t_patterns].add_column("range_m", 'E', 5);  // printed as 0P E13.6: six digits
    pattern_row().columns(T[t_patterns]);
    add_context(T[t_near_electric], Context::solution);
    near_electric_row().columns(T[t_near_electric]);
    add_context(T[t_near_magnetic], Context::solution);
    near_magnetic_row().columns(T[t_near_magnetic]);
    add_context(T[t_ground_wave], Context::solution);
    ground_wave_row().columns(T[t_ground_wave]);
    add_context(T[t_coupling], Context::solution);
    coupling_row().columns(T[t_coupling]);
    add_context(T[t_impedance], Context::structure);
    T[t_impedance].add_column("source_segment", 'I');
    T[t_impedance].add_column("normalization_ohm", 'E', 5);
    impedance_row().columns(T[t_impedance]);
    for (TableKind k : {t_receiving, t_receiving_normalized}) {
      add_context(T[k], Context::solution);
      // Constants from the lines above the rows, repeated in each row. receiving() pushes them in
      // this order.
      if (k == t_receiving_normalized) {
        T[k].add_column("normalization_A", 'E', 4);
        T[k].add_column("segment", 'I');
      }
      T[k].add_column("eta_deg", 'F', 2);
      T[k].add_column("polarization", 'T');
      T[k].add_column("axial_ratio", 'F', 3);
    }
    receiving_row().columns(T[t_receiving]);
    receiving_normalized_row().columns(T[t_receiving_normalized]);
  }

  // For the longer contexts a frequency must exist, as back() on an empty list is undefined;
  // stage() and later_stage() check this before any such row is read.
  void push_context(Table& t, Context c) {
    t.push(structure_);
    if (c == Context::structure) return;
    const FrequencyInfo& f = out_.frequencies.back();
    t.push(f.index);
    t.push(f.mhz);
    t.push(solution_);
    if (c == Context::pattern) t.push(pattern_);
  }

  void need_structure() {
    if (structure_ == 0) fail(i_, "a table before the program banner");
  }
  // The list keeps the frequencies of earlier structures, so it is not enough that it has entries:
  // the last one must belong to the current structure, or its values would be put on the wrong
  // rows.
  void need_frequency() {
    need_structure();
    if (out_.frequencies.empty() || out_.frequencies.back().structure != structure_)
      fail(i_, "a solution table before any FREQUENCY heading");
  }

  // The tables of one solution come in a fixed order; a table that does
  // not come later than the last one seen begins the next solution (the
  // next excitation of the same frequency).
  void stage(int s) {
    // Example: stages 1, 4, 5, 8 fall in solution 1; a following 4 is not above 8 and opens
    // solution 2, where pattern numbers start again. Equal stages also open a new one. solution_
    // is 0 after a FREQUENCY heading, so the first table there opens solution 1.
    need_frequency();
    if (solution_ == 0 || s <= last_stage_) {
      ++solution_;
      pattern_ = 0;
    }
    last_stage_ = s;
  }
  // Stage 9 lies above the numbered ones, so further patterns or near fields stay in the same
  // solution, while the next numbered table, at most 8, starts another.
  void later_stage() {
    need_frequency();
    if (solution_ == 0) solution_ = 1;
    if (last_stage_ < 9) last_stage_ = 9;
  }

  void new_structure() {
    StructureInfo s;
    s.index = ++structure_;
    s.line = static_cast<int>(i_ + 1);
    out_.structures.push_back(std::move(s));
    // Until a FREQUENCY heading follows, need_frequency() refuses solution tables, even though
    // older frequencies remain listed.
    solution_ = 0;
    last_stage_ = 0;
  }

  // Reads the comments here rather than in the main loop, since a user's comment could look like a
  // heading or the banner. Blank lines are dropped.
  void comments() {
    need_structure();
    std::vector<std::string>& c = out_.structures.back().comments;
    for (std::size_t j = i_ + 1; j < lines_.size(); ++j) {
      const std::string_view t = trimmed(lines_[j]);
      if (t == "- - - STRUCTURE SPECIFICATION - - -") {
        // Steps back one line so that the main loop meets the closing heading itself.
        i_ = j - 1;
        return;
      }
      if (!t.empty()) c.emplace_back(t);
    }
    fail(i_, "COMMENTS without the STRUCTURE SPECIFICATION that follows them");
  }

  // Index of the line after the column heading that ends with the line
  // starting `last` (trimmed), searched in the next few lines.
  std::size_t after_heading(std::string_view last, const char* table) {
    // Looks at most 14 lines ahead, so a damaged table does not pick up the column heading of a
    // distant one. The line index is left alone, and an error therefore points to the table's own
    // heading.
    for (std::size_t j = i_ + 1; j < lines_.size() && j <= i_ + 14; ++j)
      if (starts_with(trimmed(lines_[j]), last)) return j + 1;
    fail(i_, std::string(table) + " heading without its column heading");
  }

  // Fills nums_ and texts_, overwriting the previous row. Missing fields are counted only after a
  // fit, so trying a second layout on the same line does not count them twice.
  bool read(const RowKind& k, std::size_t j, std::string& why) {
    if (!k.layout.read(lines_[j], nums_, texts_, why)) return false;
    out_.missing_fields += k.layout.missing();
    return true;
  }

  [[noreturn]] void bad_row(std::size_t j, const Table& t, const std::string& why) {
    fail(j, "row of the " + t.name() + " table does not fit its layout: " + why);
  }

  // Rows of a one-layout table, up to the next blank line; with
  // `blank_first`, one blank line stands between the heading and the rows.
  void rows(TableKind kind, std::string_view last, const RowKind& k, bool blank_first, Context c) {
    // Solution tables were already checked by stage() or later_stage().
    if (c == Context::structure) need_structure();
    Table& t = out_.tables[kind];
    std::size_t j = after_heading(last, t.name().c_str());
    if (blank_first && j < lines_.size() && blank(lines_[j])) ++j;
    std::string why;
    for (; j < lines_.size() && !blank(lines_[j]); ++j) {
      // The line is decoded before anything is pushed, so a bad row leaves no partial row in the
      // table.
      if (!read(k, j, why)) bad_row(j, t, why);
      push_context(t, c);
      k.emit(t, nums_, texts_);
      t.end_row();
    }
    // j is the blank line or the end of the text; the main loop's increment lands on it. With no
    // rows this is the last line of the column heading.
    i_ = j - 1;
  }

  void frequency() {
    need_structure();
    static const RowLayout f("(36X, 'FREQUENCY=', 1P, E11.4, ' MHZ')");
    static const RowLayout w("(36X, 'WAVELENGTH=', 1P, E11.4, 'METERS')");
    std::size_t j = i_ + 1;
    while (j < lines_.size() && blank(lines_[j]) && j < i_ + 4) ++j;
    std::string why;
    // Two lines are needed, j and j + 1, before either is read.
    if (j + 1 >= lines_.size()) fail(i_, "FREQUENCY heading at the end of the file");
    if (!f.read(lines_[j], nums_, texts_, why)) fail(j, "FREQUENCY line expected: " + why);
    FrequencyInfo fi;
    fi.mhz = nums_[0];
    if (!w.read(lines_[j + 1], nums_, texts_, why)) fail(j + 1, "WAVELENGTH line expected: " + why);
    fi.wavelength_m = nums_[0];
    fi.structure = structure_;
    // The index counts from 1 within each structure, so it repeats between structures.
    int n = 0;
    for (const FrequencyInfo& g : out_.frequencies)
      if (g.structure == structure_) ++n;
    fi.index = n + 1;
    fi.line = static_cast<int>(i_ + 1);
    out_.frequencies.push_back(fi);
    // Numbering of solutions restarts with each frequency.
    solution_ = 0;
    last_stage_ = 0;
    i_ = j + 1;
  }

  // Reads voltage sources and slope sources, which can be mixed in one table. If neither layout
  // fits, the reason given is that of the voltage layout.
  void sources(TableKind kind) {
    Table& t = out_.tables[kind];
    std::size_t j = after_heading("NO.   NO.    REAL        IMAG.", t.name().c_str());
    std::string why, why2;
    for (; j < lines_.size() && !blank(lines_[j]); ++j) {
      const char* source = "voltage";
      if (!read(source_row(), j, why)) {
        if (!read(slope_source_row(), j, why2)) bad_row(j, t, why);
        source = "slope";
      }
      push_context(t, Context::solution);
      t.push_text(source);
      source_row().emit(t, nums_, texts_);
      // Reflection against the reference impedance.
      const std::complex<double> z(nums_[6], nums_[7]);
      const double z0 = out_.z0_ohm;
      // Magnitude of the reflection coefficient. With Z = 100 ohms and z0 = 50 it is 50/150 =
      // 0.333, which gives a VSWR of 1.333/0.667 = 2 and a return loss of 9.54 dB.
      const double g = std::abs((z - z0) / (z + z0));
      const double inf = std::numeric_limits<double>::infinity();
      t.push(z0);
      t.push(g);
      // Needs its own branch: comparisons with NaN are false, so the formulas below would turn a
      // missing value into infinity.
      if (std::isnan(g)) {  // an impedance the report did not print
        t.push(g);
        t.push(g);
      } else {
        // Total reflection has no finite VSWR, and a negative resistance can make g exceed 1,
        // where the formula would turn negative.
        t.push(g < 1 ? (1 + g) / (1 - g) : inf);
        // A perfect match has g = 0, whose logarithm is not finite; the loss is set to infinity.
        t.push(g > 0 ? -20 * std::log10(g) : inf);
      }
      t.end_row();
    }
    i_ = j - 1;
  }

  void patch_currents() {
    Table& t = out_.tables[t_patch_currents];
    std::size_t j = after_heading("X      Y      Z     MAG.", t.name().c_str());
    std::string why;
    std::vector<double> number;
    // Each patch takes two lines, hence the step of 2.
    for (; j < lines_.size() && !blank(lines_[j]); j += 2) {
      if (!read(patch_number_row(), j, why)) bad_row(j, t, "patch number: " + why);
      // Copied because reading the second line overwrites nums_.
      number = nums_;
      if (j + 1 >= lines_.size() || !read(patch_current_row(), j + 1, why)) bad_row(j + 1, t, why);
      push_context(t, Context::solution);
      t.push(number[0]);
      patch_current_row().emit(t, nums_, texts_);
      t.end_row();
    }
    i_ = j - 1;
  }

  void power_budget() {
    // In printed order, which is also the order of the columns: four powers, then the efficiency.
    static const RowLayout lines[] = {
        RowLayout("(43X, 'INPUT POWER   =', 1P, E11.4, ' WATTS')"),
        RowLayout("(43X, 'RADIATED POWER=', 1P, E11.4, ' WATTS')"),
        RowLayout("(43X, 'STRUCTURE LOSS=', 1P, E11.4, ' WATTS')"),
        RowLayout("(43X, 'NETWORK LOSS  =', 1P, E11.4, ' WATTS')"),
        RowLayout("(43X, 'EFFICIENCY    =', 0P, F7.2, ' PERCENT')"),
    };
    Table& t = out_.tables[t_power];
    std::size_t j = i_ + 1;
    if (j < lines_.size() && blank(lines_[j])) ++j;
    // The keys go in before the lines are checked; a misfit throws, so the unfinished row is never
    // returned.
    push_context(t, Context::solution);
    std::string why;
    for (const RowLayout& l : lines) {
      if (j >= lines_.size() || !l.read(lines_[j], nums_, texts_, why))
        fail(j, "line of the POWER BUDGET does not fit its layout: " + why);
      // These lines bypass the member read(), so their missing fields are counted here.
      out_.missing_fields += l.missing();
      t.push(nums_[0]);
      ++j;
    }
    t.end_row();
    i_ = j - 1;
  }

  // Adds the rows of one pattern to the table shared by all patterns and records in a PatternInfo
  // where they lie. What the headings say about range and kind of gain is repeated in each row, so
  // a row can be understood alone.
  void pattern() {
    Table& t = out_.tables[t_patterns];
    PatternInfo p;
    p.structure = structure_;
    p.frequency = out_.frequencies.back().index;
    p.mhz = out_.frequencies.back().mhz;
    p.solution = solution_;
    p.pattern = ++pattern_;
    p.line = static_cast<int>(i_ + 1);
    // With a range the field magnitudes and phases are those at that
    // distance.
    static const RowLayout range("(54X, 'RANGE=', E13.6, ' METERS')");
    std::string why;
    // Stays NaN, an empty cell, when no RANGE line follows the heading.
    double range_m = std::numeric_limits<double>::quiet_NaN();
    if (i_ + 1 < lines_.size() && starts_with(trimmed(lines_[i_ + 1]), "RANGE=")) {
      if (!range.read(lines_[i_ + 1], nums_, texts_, why)) fail(i_ + 1, "RANGE line of a pattern: " + why);
      range_m = nums_[0];
    }
    // Column heading: the gain type and the kind of the partial gains.
    std::size_t h = i_ + 1;
    while (h < lines_.size() && h <= i_ + 8 && !starts_with(trimmed(lines_[h]), "- - ANGLES - -")) ++h;
    // The heading takes three lines: gain type, kind of partial gains, and units. All three must
    // exist before they are looked at.
    if (h + 2 >= lines_.size() || !starts_with(trimmed(lines_[h]), "- - ANGLES - -"))
      fail(i_, "RADIATION PATTERNS heading without its column heading");
    const std::string_view g = lines_[h], k = lines_[h + 1];
    if (g.find("- POWER GAINS -") != std::string_view::npos) p.directive = false;
    else if (g.find("- DIRECTIVE GAINS -") != std::string_view::npos) p.directive = true;
    else fail(h, "pattern heading names neither power nor directive gains");
    if (k.find("VERT.   HOR.") != std::string_view::npos) p.vert_hor = true;
    else if (k.find("MAJOR   MINOR") != std::string_view::npos) p.vert_hor = false;
    else fail(h + 1, "pattern heading names neither vertical/horizontal nor major/minor gains");
    if (!starts_with(trimmed(lines_[h + 2]), "DEGREES  DEGREES"))
      fail(h + 2, "pattern heading: the line of units expected");
    std::size_t j = h + 3;
    // Taken before any row is added; with the row count set after the loop it marks this pattern's
    // slice of the table.
    p.first_row = t.rows();
    for (; j < lines_.size() && !blank(lines_[j]); ++j) {
      if (!read(pattern_row(), j, why)) bad_row(j, t, why);
      push_context(t, Context::pattern);
      t.push_text(p.directive ? "directive" : "power");
      // The two partial gains share the columns gain_a and gain_b whichever kind they are; these
      // texts tell which one a row holds.
      t.push_text(p.vert_hor ? "vertical" : "major_axis");
      t.push_text(p.vert_hor ? "horizontal" : "minor_axis");
      t.push(range_m);
      pattern_row().emit(t, nums_, texts_);
      t.end_row();
    }
    p.rows = t.rows() - p.first_row;
    out_.patterns.push_back(p);
    i_ = j - 1;
  }

  // A line holds either the coupling of a pair or a message that its factor is out of range. Both
  // give a row with the same columns.
  void coupling() {
    Table& t = out_.tables[t_coupling];
    std::size_t j = after_heading("TAG/SEG.   NO.    TAG/SEG.   NO.", t.name().c_str());
    std::string why, why2;
    for (; j < lines_.size() && !blank(lines_[j]); ++j) {
      push_context(t, Context::solution);
      if (read(coupling_row(), j, why)) {
        coupling_row().emit(t, nums_, texts_);
      } else if (read(coupling_error_row(), j, why2)) {
        // No maximum coupling exists for the pair: its values stay empty.
        for (int c = 0; c < 6; ++c) t.push(nums_[c]);
        // The full row has eleven fields; six were pushed above, so five remain to be filled to
        // keep the row complete.
        for (int c = 0; c < 5; ++c) t.push(std::numeric_limits<double>::quiet_NaN());
        // The factor is not stored in the table; the note points to its line in the report.
        out_.notes.push_back("line " + std::to_string(j + 1) + ": coupling not between 0 and 1");
      } else {
        bad_row(j, t, why);
      }
      t.end_row();
    }
    i_ = j - 1;
  }

  void impedance_table() {
    need_structure();
    static const RowLayout seg("(45X, 'SOURCE SEGMENT NO.', I4)");
    static const RowLayout norm("(45X, 'NORMALIZATION FACTOR=', 1P, E12.5)");
    std::string why;
    if (i_ + 2 >= lines_.size() || !seg.read(lines_[i_ + 1], nums_, texts_, why))
      fail(i_ + 1, "SOURCE SEGMENT line expected: " + why);
    // Kept in locals because later reads overwrite nums_.
    const double segment = nums_[0];
    if (!norm.read(lines_[i_ + 2], nums_, texts_, why)) fail(i_ + 2, "NORMALIZATION FACTOR line expected: " + why);
    const double factor = nums_[0];
    Table& t = out_.tables[t_impedance];
    std::size_t j = after_heading("MHZ           OHMS", t.name().c_str());
    // Passes over blank lines and storage messages between the column heading and the rows, but
    // not beyond 15 lines after the table heading, so an empty table does not run on into the text
    // below.
    while (j < lines_.size() && j < i_ + 16 &&
           (blank(lines_[j]) || starts_with(trimmed(lines_[j]), "STORAGE FOR IMPEDANCE NORMALIZATION")))
      ++j;
    for (; j < lines_.size() && !blank(lines_[j]); ++j) {
      if (!read(impedance_row(), j, why)) bad_row(j, t, why);
      push_context(t, Context::structure);
      t.push(segment);
      t.push(factor);
      impedance_row().emit(t, nums_, texts_);
      t.end_row();
    }
    i_ = j - 1;
  }

  // The receiving pattern of a plane wave stepped over its incidence
  // angles, and its normalised form: the wave's polarisation lines at
  // column `at`, then the rows.
  void receiving(TableKind kind, int at) {
    // The two forms differ in their extra lines, their column and their rows, so one routine
    // serves both. The layouts are built on each call, since the column is part of their text.
    Table& t = out_.tables[kind];
    const std::string pad = std::to_string(at) + "X, ";
    const RowLayout factor("(" + pad + "'NORMALIZATION FACTOR=', 1P, E11.4)");
    const RowLayout eta("(" + pad + "'ETA=', F7.2, ' DEGREES')");
    const RowLayout type("(" + pad + "'TYPE -', A6)");
    const RowLayout ratio("(" + pad + "'AXIAL RATIO=', F6.3)");
    const RowLayout segment("(" + pad + "'SEGMENT NO.=', I5)");
    // Lines in the order they are printed: ETA, type, axial ratio, with the normalised form
    // putting its factor first and the segment last.
    std::vector<const RowLayout*> heads;
    if (kind == t_receiving_normalized) heads.push_back(&factor);
    heads.insert(heads.end(), {&eta, &type, &ratio});
    if (kind == t_receiving_normalized) heads.push_back(&segment);
    std::vector<double> values;
    std::string polarization, why;
    std::size_t j = i_ + 1;
    for (const RowLayout* h : heads) {
      if (j >= lines_.size() || !h->read(lines_[j], nums_, texts_, why))
        fail(j, "polarisation line of the " + t.name() + " table does not fit its layout: " + why);
      // The type is the one text among them and is told apart by its address. The numbers collect
      // as {eta, ratio}, or as {factor, eta, ratio, segment} in the normalised form.
      if (h == &type) polarization = std::string(trimmed(texts_[0]));
      else values.push_back(nums_[0]);
      ++j;
    }
    const RowKind& k = kind == t_receiving ? receiving_row() : receiving_normalized_row();
    j = after_heading(kind == t_receiving ? "(DEG)     (DEG)       MAGNITUDE" : "(DEG)     (DEG)        DB",
                      t.name().c_str());
    if (j < lines_.size() && blank(lines_[j])) ++j;
    for (; j < lines_.size() && !blank(lines_[j]); ++j) {
      if (!read(k, j, why)) bad_row(j, t, why);
      push_context(t, Context::solution);
      // v walks the numbers in column order. In the normalised form it takes 0 for the factor, 1
      // for eta and 2 for the ratio, while the segment, last in the list, is fetched by back(). In
      // the plain form it takes 0 and 1.
      std::size_t v = 0;
      if (kind == t_receiving_normalized) {
        t.push(values[v++]);
        t.push(values.back());
      }
      t.push(values[v++]);
      t.push_text(polarization);
      t.push(values[v]);
      k.emit(t, nums_, texts_);
      t.end_row();
    }
    i_ = j - 1;
  }

  // Views into the caller's text, valid only while that text lives.
  std::vector<std::string_view> lines_;
  ParsedReport out_;
  // Line being handled, zero-based; the reading routines move it forward.
  std::size_t i_ = 0;
  // The first two are 0 while no structure or solution is open; the numbers given out start at 1.
  int structure_ = 0, solution_ = 0, last_stage_ = 0, pattern_ = 0;
  // Scratch for the row read last; copy what is needed before the next read.
  std::vector<double> nums_;
  std::vector<std::string> texts_;
};

}  // namespace

// The parser and its views end with this statement. The result keeps its own copies of the texts,
// so the caller may then release the report.
ParsedReport parse_report(std::string_view text, double z0_ohm) { return Parser(text, z0_ohm).run(); }

}  // namespace kel::plot
