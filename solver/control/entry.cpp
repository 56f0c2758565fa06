#include "solver/control/entry.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <system_error>

#include "shared/clock.hpp"
#include "shared/interrupt.hpp"
#include "shared/stop.hpp"
#include "solver/control/diagnostics.hpp"
#include "solver/control/program_cards.hpp"
#include "solver/control/stage_calls.hpp"
#include "solver/geometry/capacity.hpp"
#include "solver/geometry/datagn.hpp"
#include "solver/input/console_notes.hpp"

namespace kel {

namespace {

constexpr const char* banner_layout =
    "(///,33X,'************************************', //, 36X, 'KELVANE', //, 33X, "
    "'************* ver. 2.1.N **************')";
constexpr const char* comment_heading_layout = "(////, 37X, '- - - - COMMENTS - - - -', //)";
constexpr const char* comment_layout = "(25X, 20A4)";
constexpr const char* bad_label_layout = "(///, 10X, 'INCORRECT LABEL FOR A COMMENT CARD')";
constexpr const char* card_echo_layout =
    "(1X, '***** DATA CARD NO.', I3, 3X, A2, 1X, I3, 3(1X, I5), 6(1X, 1P, E12.5))";
constexpr const char* run_time_layout = "(/, ' RUN TIME =', F10.3)";

constexpr const char* kelsolve_version = "kelsolve (Kelvane) 2.1.N\n";
constexpr const char* kelsolve_usage =
    "usage: kelsolve DECK REPORT   solve the cards of DECK, write the report REPORT (a new file)\n"
    "       kelsolve               the two names from FOR005 and FOR006, or asked for\n"
    "       kelsolve --help | --version\n"
    "\n"
    "A deck holds, for each structure:\n"
    "  comment cards   CM ..., ended by one CE card\n"
    "  geometry cards  GW GA GH GM GR GX GS SP SM SC GF (metres), ended by GE\n"
    "  program cards   FR LD GN GD EX NT TL PT PQ KH EK CP PL NE NH RP XQ WG,\n"
    "                  then NX (next structure) or EN (end of run)\n"
    "Integers come first on a card, then reals; a real without a decimal point\n"
    "has four implied decimals (300 is read as 0.03: write 300.).\n"
    "The card reference with worked decks is in README.md (\"Card reference\").\n"
    "\n"
    "Environment: KELVANE_SUMMARY=0 drops the per-frequency summary on standard\n"
    "output; KELVANE_DIAGNOSTICS=0 drops the warnings and the stop explanations\n"
    "on standard error. Exit status: 0 done, 1 stopped, 2 internal error,\n"
    "3 done with a non-finite solution.\n";

constexpr std::size_t comment_first_column = 3;  // card columns 3-78
constexpr std::size_t comment_text_length = 76;
constexpr std::size_t comment_groups = 19;       // groups of 4 characters

// Trailing blanks of a console answer or a name are not part of it.
std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// Asks on the console until a non-blank answer comes. The end of the
// console input is an error: there is no answer to wait for.
std::string ask_name(const char* prompt, const char* failure) {
  for (;;) {
    std::cout << prompt << '\n' << "     >" << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) stop_run(failure);
    answer = trim_right(answer);
    if (answer.find_first_not_of(' ') != std::string::npos) return answer;
  }
}

const char* env_value(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

}  // namespace

DeckFiles getfile(int argc, char** argv) {
  constexpr const char* input_failure = " GETFILE - ERROR IN OPENING INPUT FILE";
  constexpr const char* output_failure = " GETFILE - ERROR IN OPENING OUTPUT FILE";
  std::string in_name, out_name;
  if (argc <= 1) {
    const char* in_env = env_value("FOR005");
    const char* out_env = env_value("FOR006");
    if (in_env && out_env) {
      in_name = in_env;
      out_name = out_env;
    } else {
      in_name = ask_name(" ENTER DATA INPUT FILENAME [HIT RETURN FOR TERMINAL INPUT] : ", input_failure);
      out_name = ask_name(" ENTER DATA OUTPUT FILENAME [HIT RETURN FOR TERMINAL OUTPUT] : ", output_failure);
    }
  } else if (argc == 2) {
    stop_run(" USE: KELSOLVE.EXE <IN-FILE OUT-FILE> ");
  } else {
    in_name = argv[1];
    out_name = argv[2];
  }

  DeckFiles files;
  // A directory opens for reading on some systems but holds no cards.
  std::error_code ec;
  if (std::filesystem::is_directory(in_name, ec)) stop_run(input_failure);
  files.input = std::fopen(in_name.c_str(), "r");
  if (!files.input) stop_run(input_failure);
  // The report must not exist yet: exclusive creation, so an existing file
  // is never overwritten.
  files.report = std::fopen(out_name.c_str(), "wx");
  if (!files.report) {
    std::fclose(files.input);
    files.input = nullptr;
    stop_run(output_failure);
  }
  files.input_name = in_name;
  files.report_name = out_name;
  return files;
}

void comment_block(Session& s) {
  std::string card;
  for (;;) {
    CommentStore& store = s.comments;
    if (++store.comment_count > CommentStore::max_lines) store.comment_count = CommentStore::max_lines;
    if (!s.deck.next_line(card)) stop_run(" END OF FILE ON THE INPUT DECK IN THE COMMENT CARDS");
    if (card.size() < comment_first_column + comment_text_length)
      card.append(comment_first_column + comment_text_length - card.size(), ' ');
    std::string label = card.substr(0, 2);
    upper(label);
    const std::string text = card.substr(comment_first_column - 1, comment_text_length);
    store.lines[static_cast<std::size_t>(store.comment_count - 1)] = text;

    if (store.comment_count <= 1) {
      s.report.line("1");
      s.report.write(banner_layout);
      s.report.write(comment_heading_layout);
    }
    std::array<FmtArg, comment_groups> groups;
    for (std::size_t g = 0; g < comment_groups; ++g)
      groups[g] = FmtArg(std::string_view(text).substr(4 * g, 4));
    s.report.write(comment_layout, std::span<const FmtArg>(groups));

    if (label == "CM") continue;
    if (label == "CE") return;
    s.report.write(bad_label_layout);
    stop_run();
  }
}

void start_structure(Session& s) {
  // every table of the structure sized from the limits of the settings
  s.geo->size_tables(table_limits_setting());
  const int slots = s.geo->capacity;
  s.sol->size_vectors(*s.geo);
  s.cur->size_to(slots);
  s.seq.copies.size_to(slots);
  s.work_vector.resize(static_cast<std::size_t>(work_vector_length(slots)));
  s.loads = SegmentLoads(slots);  // no segment is loaded
  s.storage.IMAT = 0;        // no numerical Green's function file in use
  s.eq.IMAT = 0;
  s.run.ld.ngf_loaded = 0;
  s.sol->slope_record = SlopeSourceRecord{};  // no slope source of an earlier structure
}

void card_echo(Session& s, const ProgramCard& card) {
  s.report.write(card_echo_layout, {s.program_card_count, card.mnemonic, card.i[0], card.i[1], card.i[2],
                                    card.i[3], card.r[0], card.r[1], card.r[2], card.r[3], card.r[4], card.r[5]});
}

void end_run(Session& s) {
  const real now = second();
  s.report.write(run_time_layout, {now - s.run_start_time});
}

void run_deck(Session& s) {
  for (;;) {
    s.comments.comment_count = 0;  // the banner and the store restart with every structure
    comment_block(s);
    start_structure(s);
    diagnose_structure_start(s);
    datagn(s.deck, s.report, s.plot, s.run.pl, *s.geo, [&s](int print_flag) { read_ngf_file(s, print_flag); });
    diagnose_geometry(s);
    s.program_card_count = 0;
    if (program_cards(s) == SectionEnd::end_of_run) return;
  }
}

int kelsolve_main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "--version")) {
    std::cout << (std::string(argv[1]) == "--help" ? kelsolve_usage : kelsolve_version) << std::flush;
    return 0;
  }
  // A write past the file-size limit then fails with EFBIG, which the
  // report and the scratch files turn into a stop with its message, rather
  // than killing the run with the report half written.
  std::signal(SIGXFSZ, SIG_IGN);
  DeckFiles files;
  try {
    files = getfile(argc, argv);
  } catch (const RunStop& stop) {
    if (!stop.console.empty()) std::cout << stop.console << std::endl;
    return 1;
  }
  // From here a SIGTERM or SIGINT stops the run at its next report record.
  catch_interrupts();

  // Diagnostics on standard error unless KELVANE_DIAGNOSTICS=0.
  const char* diagnostics = env_value("KELVANE_DIAGNOSTICS");
  console_notes().enabled = !(diagnostics && std::string(diagnostics) == "0");
  console_notes().deck_name = files.input_name;
  const char* summary = env_value("KELVANE_SUMMARY");
  set_frequency_summary(!(summary && std::string(summary) == "0"));

  int status = 0;
  int interrupted_by = 0;
  bool nonfinite = false;
  auto stopped = [&status](const std::string& console, int code) {
    if (!console.empty()) std::cout << console << std::endl;
    if (status == 0) status = code;
  };
  {
    Deck deck(files.input);
    Report report(files.report, "THE REPORT FILE " + files.report_name);
    std::unique_ptr<Session> session;
    try {
      session = std::make_unique<Session>(deck, report);
      session->plot.keep_apart(files.input_name, "THE INPUT DECK");
      session->plot.keep_apart(files.report_name, "THE REPORT FILE");
      session->run_start_time = second();
      run_deck(*session);
      nonfinite = session->seq.nonfinite_solutions > 0;
    } catch (const RunInterrupted& stop) {
      interrupted_by = stop.signal;
    } catch (const RunStop& stop) {
      stopped(stop.console, 1);
      if (session) explain_stop(*session, stop.console);
    } catch (const std::bad_alloc&) {
      stopped(" OUT OF MEMORY", 2);
    } catch (const std::exception& e) {
      stopped(std::string(" INTERNAL ERROR: ") + e.what(), 2);
    }
    if (interrupted_by != 0) {
      // The report ends at a whole line; the note says why it ends there.
      clear_interrupt();
      const std::string note = RunInterrupted::interruption_note(interrupted_by);
      std::cerr << note << std::endl;
      status = 128 + interrupted_by;
      try {
        report.line(note);
      } catch (const RunStop&) {
      }
    }
    if (session) {
      try {
        session->plot.close();
      } catch (const RunStop& stop) {
        stopped(stop.console, 1);
      }
    }
    // The last buffered lines reach the file at the flush; a report whose
    // write has already failed has said so.
    try {
      report.flush();
    } catch (const RunStop& stop) {
      stopped(stop.console, 1);
    }
    errno = 0;
    if (std::fclose(files.report) != 0 && !report.failed())
      stopped(write_failure_message(report.name(), errno), 1);
  }
  std::fclose(files.input);
  // Everything was printed, but some solution is not a number; a report or
  // plot file that could not be written is the worse news.
  if (status == 0 && nonfinite) status = 3;
  return status;
}

}  // namespace kel
