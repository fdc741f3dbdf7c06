// One run of a PEX: loaded, called with its command line, ended in any
// way, cleaned up after, and its end traced.
#pragma once

#include <string>
#include <vector>

#include "host/pbhost/runtime/host.h"

namespace pbhost {

enum class RunEnd {
  Returned,    // pex_main returned
  Exited,      // pex_exit
  CallerLost,  // the caller went away during the run
  Failed,      // could not be loaded, or ended with an exception of its own
};

struct RunResult {
  RunEnd end = RunEnd::Failed;
  int value = 0;      // what pex_main returned
  std::string error;  // for Failed
  // Exited with a message of its own, trimmed of blanks (see Host::take_exit_words),
  // and "(PATH: why)" after it when a file the PEX wanted could not be opened.
  std::string exit_message;
};

// argv[0] for the PEX is module_path exactly as given.
RunResult run_pex(Host& host, const std::string& module_path, const std::vector<std::string>& args);

}  // namespace pbhost
