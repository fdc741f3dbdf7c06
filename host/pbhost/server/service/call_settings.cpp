/*
 * Each read hands the reader base_ rather than current_, so the settings of an earlier read are
 * not the starting point of the next.
 */
#include "host/pbhost/server/service/call_settings.h"

#include "host/pbhost/log/sysop_log.h"

namespace pbhost {

bool CallSettings::load() { return read("settings", "settings-refused"); }

void CallSettings::reload() { read("settings-reloaded", "settings-kept"); }

bool CallSettings::read(const char* taken, const char* refused) {
  if (base_.board_ini.empty()) return true;
  SettingsRead result = reader_(base_);
  if (!result.settings) {
    write_note(refused, {{"path", base_.board_ini}, {"why", result.error}});
    return false;
  }
  // Reached only with a full set of settings, so a refused file leaves current_ untouched.
  current_ = std::move(*result.settings);
  write_note(taken, {{"path", base_.board_ini}});
  for (const auto& key : result.unknown_keys) {
    write_note("settings-unknown-key", {{"path", base_.board_ini}, {"key", key}});
  }
  return true;
}

}  // namespace pbhost
