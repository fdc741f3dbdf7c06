// pbhost: the stand-in BBS host that loads and runs a PEX module.
#include <cstdio>

#include "common/standard_fds.h"
#include "host/pbhost/options.h"
#include "host/pbhost/bbs/session.h"

int main(int argc, char** argv) {
  if (!glidran::open_standard_fds()) return 1;
  const auto command_line = pbhost::parse_command_line(argc, argv);
  if (command_line.help) {
    std::fputs(pbhost::help_text(), stdout);
    return 0;
  }
  if (!command_line.options) {
    std::fprintf(stderr, "pbhost: %s\n", command_line.error.c_str());
    return 2;
  }
  return pbhost::run_session(*command_line.options);
}
