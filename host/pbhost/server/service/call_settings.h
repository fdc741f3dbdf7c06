// The settings each new call of the node server gets: the command line's,
// with the [BOARD] section of --board-ini over them. SIGHUP reads the file
// again; callers already on keep what they started with, and a file that
// has gone wrong leaves the last good settings in place.
#pragma once

#include "host/pbhost/cli/options.h"

namespace pbhost {

class CallSettings {
 public:
  explicit CallSettings(const HostOptions& base) : base_(base), current_(base) {}

  // The first read, at start; false, with the reason in the log, when the file is wrong.
  bool load();
  // On SIGHUP: the new settings, or the old ones kept, and the log says which.
  void reload();
  // One object for the whole run: a reload assigns to it.
  const HostOptions& current() const { return current_; }

 private:
  bool read(const char* taken, const char* refused);

  const HostOptions& base_;
  HostOptions current_;
};

}  // namespace pbhost
