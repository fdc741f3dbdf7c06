#include <csignal>

#include "common/standard_fds.h"
#include "console/terminal_console.h"
#include "indexer/exit_status.h"
#include "indexer/index_writer.h"
#include "indexer/run.h"
#include "indexer/scan.h"
#include "indexer/usage.h"
#include "term/tty.h"

int main(int argc, char** argv) {
  if (!glidran::open_standard_fds()) return indexer::kExitFailure;
  // A file-size limit then fails the write, which is reported, instead of
  // killing the program with its temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // Answered on standard output, before the console takes the screen.
  if (const auto option = indexer::find_long_option(argc, argv); option != indexer::LongOption::None) {
    return indexer::answer_long_option(option, stdout);
  }
  term::on_terminate_signal(indexer::request_stop);
  term::on_fatal_signal(indexer::remove_temporary_index);
  console::TerminalConsole con;
  return indexer::run(con, argc, argv);
}
