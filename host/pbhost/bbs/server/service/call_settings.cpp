#include "host/pbhost/bbs/server/service/call_settings.h"

#include "host/pbhost/bbs/server/sysop_log.h"
#include "host/pbhost/bbs/settings/board_ini.h"

namespace pbhost {

bool CallSettings::load() { return read("settings", "settings-refused"); }

void CallSettings::reload() { read("settings-reloaded", "settings-kept"); }

bool CallSettings::read(const char* taken, const char* refused) {
  if (base_.board_ini.empty()) return true;
  const BoardIniResult result = read_board_ini(base_.board_ini);
  if (!result.settings) {
    write_note(refused, {{"path", base_.board_ini}, {"why", result.error}});
    return false;
  }
  current_ = with_board(base_, *result.settings);
  write_note(taken, {{"path", base_.board_ini}});
  for (const auto& key : result.settings->unknown_keys) {
    write_note("settings-unknown-key", {{"path", base_.board_ini}, {"key", key}});
  }
  return true;
}

}  // namespace pbhost
