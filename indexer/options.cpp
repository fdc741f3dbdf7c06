#include "indexer/options.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/getopt.h"
#include "indexer/texts.h"

namespace indexer {

namespace {

constexpr char kOptionLetters[] = "d:D:s:S:r:R:hHcCvV";

console::Console* message_console = nullptr;

void print_scanner_message(const char* text) { print_text(*message_console, text); }

// The scanner's messages belong on the full-screen console, not on a
// stdout that the console is drawing over.
class ScannerMessagesTo {
 public:
  explicit ScannerMessagesTo(console::Console& con) {
    message_console = &con;
    glidran::set_getopt_sink(print_scanner_message);
  }
  ~ScannerMessagesTo() {
    glidran::set_getopt_sink(nullptr);
    message_console = nullptr;
  }
  ScannerMessagesTo(const ScannerMessagesTo&) = delete;
  ScannerMessagesTo& operator=(const ScannerMessagesTo&) = delete;
};

}  // namespace

LongOption find_long_option(int argc, char** argv) {
  if (argc <= 1) return LongOption::None;
  // The same scan, silent: "-s --help" names a library, "x --help" ends it.
  glidran::getopt_reset();
  glidran::opterr = 0;
  LongOption found = LongOption::None;
  for (;;) {
    const std::string_view next = glidran::optind < argc ? argv[glidran::optind] : "";
    if (next == "--help" || next == "--version") {
      found = next == "--help" ? LongOption::Help : LongOption::Version;
      break;
    }
    const int c = glidran::getopt(static_cast<std::int16_t>(argc), argv, kOptionLetters);
    if (c == -1 || std::strchr("hHvVcC", c) != nullptr) break;
  }
  glidran::getopt_reset();
  return found;
}

Options scan_options(console::Console& con, int argc, char** argv, LibraryPaths defaults) {
  Options options;
  options.paths = std::move(defaults);
  if (argc <= 1) return options;

  ScannerMessagesTo messages(con);
  // Each run scans its own arguments from the start.
  glidran::getopt_reset();
  for (;;) {
    const int c = glidran::getopt(static_cast<std::int16_t>(argc), argv, kOptionLetters);
    switch (c) {
      case -1: return options;
      case 'd':
      case 'D': options.debug = static_cast<std::int16_t>(std::atoi(glidran::optarg)); break;
      case 's':
      case 'S': options.paths = library_paths_from(glidran::optarg); break;
      case 'r':
      case 'R': options.recNum = static_cast<std::int16_t>(std::atoi(glidran::optarg)); break;
      case 'h':
      case 'H': options.action = Action::Help; return options;
      case 'v':
      case 'V': options.action = Action::Version; return options;
      case 'c':
      case 'C': options.action = Action::License; return options;
      default:  // '?' and ':': the scanner has said why; the option is ignored
        break;
    }
  }
}

}  // namespace indexer
