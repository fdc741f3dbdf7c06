// Helpers for the end-to-end tests: the built programs run as a sysop runs
// them, in short scratch folders, with or without a real terminal (tmux).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/terminal.h"

namespace e2e {

using namespace std::chrono_literals;
using test_support::built;
using test_support::entries;
using test_support::Exit;
using test_support::file_exists;
using test_support::Pane;
using test_support::read_file;
using test_support::run;
using test_support::shell_quoted;
using test_support::TerminalTest;
using test_support::Tmux;
using test_support::wait_until;
using test_support::write_file;

// Under /tmp whatever TMPDIR says: the PEX takes paths of 79 characters at
// most, and a tmux socket path 107.
class Scratch : public test_support::TempDir {
 public:
  Scratch() : TempDir("/tmp") {}
};

std::string source_file(const std::string& name);  // a file of the source tree

// The sample library indexed into a scratch folder as lib.gld and lib.glx,
// with an INI file that puts the node events on drive G.
struct Library {
  explicit Library(const Scratch& scratch);
  std::string base;                        // path and base name, as -s takes it
  std::string ini;                         // as -i takes it
  std::string events;                      // the folder that drive G maps to
  std::vector<std::string> more_pex_args;  // after the library's
  std::vector<std::string> pex_args() const {
    std::vector<std::string> args{"-s", base, "-i", ini};
    args.insert(args.end(), more_pex_args.begin(), more_pex_args.end());
    return args;
  }
};

// Message k (from 1) of the sample library, without its line end.
std::string sample_message(int k);

// Node-event records as the other nodes' software writes them: fromName
// (39 bytes) and msgText (60 bytes), or userName (39 bytes), NUL-padded.
std::string message_record(std::string_view from, std::string_view text);
std::string user_record(std::string_view name);

// pbhost run with a virtual clock, with its trace and final screen.
struct ScrollerRun {
  Exit exit;
  std::vector<std::string> trace;
  std::vector<std::string> screen;  // 25 rows of text
  std::vector<std::string> attrs;   // 25 rows of 80 attributes, two hex digits each
};
ScrollerRun run_scroller(const Scratch& scratch, std::vector<std::string> host_args,
                         const std::vector<std::string>& pex_args);

}  // namespace e2e
