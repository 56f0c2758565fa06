// libFuzzer target of a whole kelsolve run: any bytes as the input deck,
// run in the process as the program runs it. A run ends at EN or with a
// stop; anything else (an internal error, a sanitizer report, a crash, a
// hang) is a fault. Each input is bounded: the report goes to a stream that
// refuses writes past a byte cap or a time budget (the run stops there as on
// a full disk), and a small storage area sends most matrices to the scratch
// files. Each fuzzing process works in a directory of its own, made under
// KELVANE_FUZZ_DIR (else the current directory), where FOR020.seed copied
// from there, when present, is the Green's function file each run starts
// with, and fort.21 is the grid file, or one of the grid files fort.21.*
// there (a different ground each) chosen by a hash of the input.
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "shared/format.hpp"
#include "shared/stop.hpp"
#include "solver/control/entry.hpp"
#include "solver/control/session.hpp"
#include "solver/input/card_reader.hpp"

namespace {

struct Budget {
  std::size_t bytes = 0, cap = 0;
  std::chrono::steady_clock::time_point deadline;
};

ssize_t budget_write(void* cookie, const char*, size_t n) {
  Budget& b = *static_cast<Budget*>(cookie);
  b.bytes += n;
  if (b.bytes > b.cap || std::chrono::steady_clock::now() > b.deadline) {
    errno = EFBIG;
    return -1;
  }
  return static_cast<ssize_t>(n);
}

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

std::vector<std::string>& grid_files() {
  static std::vector<std::string> names;
  return names;
}

bool exists(const char* path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  namespace fs = std::filesystem;
  const char* dir = std::getenv("KELVANE_FUZZ_DIR");
  const fs::path top = dir && *dir ? fs::path(dir) : fs::current_path();
  const fs::path own = top / ("run-" + std::to_string(::getpid()));
  fs::create_directories(own);
  for (const char* f : {"fort.21", "FOR020.seed"})
    if (fs::exists(top / f)) fs::copy_file(top / f, own / f, fs::copy_options::overwrite_existing);
  for (const fs::directory_entry& e : fs::directory_iterator(top))
    if (e.path().filename().string().starts_with("fort.21.")) {
      fs::copy_file(e.path(), own / e.path().filename(), fs::copy_options::overwrite_existing);
      grid_files().push_back(e.path().filename().string());
    }
  std::sort(grid_files().begin(), grid_files().end());
  if (::chdir(own.c_str()) != 0) std::abort();
  ::setenv("TMPDIR", own.c_str(), 1);
  ::setenv("KELVANE_CORE_ELEMENTS", "400", 0);
  // the plot file and the Green's function file are bounded as the report is
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit fsize{64 << 20, 64 << 20};
  ::setrlimit(RLIMIT_FSIZE, &fsize);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::size_t cap = static_cast<std::size_t>(env_number("KELVANE_FUZZ_REPORT_BYTES", 1 << 20));
  static const long budget_ms = env_number("KELVANE_FUZZ_RUN_MS", 3000);
  std::remove("FOR008.DAT");
  std::remove("FOR020.DAT");
  if (exists("FOR020.seed"))
    std::filesystem::copy_file("FOR020.seed", "FOR020.DAT", std::filesystem::copy_options::overwrite_existing);

  if (!grid_files().empty()) {
    const std::size_t pick =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size)) %
        grid_files().size();
    std::filesystem::copy_file(grid_files()[pick], "fort.21", std::filesystem::copy_options::overwrite_existing);
  }

  Budget budget;
  budget.cap = cap;
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
  cookie_io_functions_t io{nullptr, budget_write, nullptr, nullptr};
  std::FILE* out = fopencookie(&budget, "w", io);
  if (!out) std::abort();
  std::setvbuf(out, nullptr, _IOFBF, 1024);

  kel::Deck deck(std::string(reinterpret_cast<const char*>(data), size));
  {
    kel::Report report(out, "THE REPORT FILE");
    try {
      auto session = std::make_unique<kel::Session>(deck, report);
      session->plot.keep_apart("deck.in", "THE INPUT DECK");
      try {
        kel::run_deck(*session);
      } catch (const kel::RunStop&) {
      }
      try {
        session->plot.close();
        report.flush();
      } catch (const kel::RunStop&) {
      }
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "OUT OF MEMORY\n");
      std::abort();  // no deck of bounded size may exhaust memory
    } catch (const std::exception& e) {
      std::fprintf(stderr, "INTERNAL ERROR: %s\n", e.what());
      std::abort();
    }
  }
  std::fclose(out);
  return 0;
}
