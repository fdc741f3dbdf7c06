// Descriptors 0, 1 and 2 open before a program opens anything else.
#pragma once

namespace glidran {

// A program started with one of them closed (by cron, by a daemon) would
// otherwise get its first file as "standard input" or "standard output":
// keys read from a data file, screens written into one. Each closed one is
// opened on /dev/null. false when /dev/null cannot be opened.
bool open_standard_fds();

}  // namespace glidran
