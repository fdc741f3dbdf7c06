// The settings each new call of the node server gets: the command line's,
// with the [BOARD] section of --board-ini over them. SIGHUP reads the file
// again; callers already on keep what they started with, and a file that
// has gone wrong leaves the last good settings in place. The file's reader
// is given from above (the command line's layer owns its format).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/pbhost/server/server_settings.h"

namespace pbhost {

// One read of base.board_ini: the settings of each new call, or why the
// file is not taken (for the sysop's log).
struct SettingsRead {
  std::optional<ServerSettings> settings;
  std::string error;
  std::vector<std::string> unknown_keys;  // of the section, as written: a typo the sysop is warned of
};
using SettingsReader = std::function<SettingsRead(const ServerSettings& base)>;

class CallSettings {
 public:
  CallSettings(const ServerSettings& base, SettingsReader reader)
      : base_(base), reader_(std::move(reader)), current_(base) {}

  // The first read, at start; false, with the reason in the log, when the file is wrong.
  [[nodiscard]] bool load();
  // On SIGHUP: the new settings, or the old ones kept, and the log says which.
  void reload();
  // One object for the whole run: a reload assigns to it.
  const ServerSettings& current() const { return current_; }

 private:
  bool read(const char* taken, const char* refused);

  const ServerSettings& base_;
  SettingsReader reader_;
  ServerSettings current_;
};

}  // namespace pbhost
