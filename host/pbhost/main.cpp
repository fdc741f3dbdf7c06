// pbhost: the stand-in BBS host that loads and runs a PEX module.
#include <unistd.h>

#include <cstdio>

#include "host/pbhost/options.h"
#include "host/pbhost/bbs/session.h"
#include "host/pbhost/bbs/server/listener.h"
#include "host/pbhost/caller/connection.h"

int main(int argc, char** argv) {
  const auto command_line = pbhost::parse_command_line(argc, argv);
  if (command_line.help) {
    std::fputs(pbhost::help_text(), stdout);
    return 0;
  }
  if (!command_line.options) {
    std::fprintf(stderr, "pbhost: %s\n", command_line.error.c_str());
    return 2;
  }
  if (command_line.options->serves_nodes()) return pbhost::run_listener(*command_line.options);
  const auto connection = pbhost::open_terminal_connection(STDIN_FILENO, STDOUT_FILENO);
  return pbhost::run_session(*command_line.options, *connection);
}
