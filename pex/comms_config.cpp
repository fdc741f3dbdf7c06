#include "common/path_helpers.h"
#include "host/api/pex_host.h"
#include "ini/ini_get_string.h"
#include "pex/comms.h"
#include "pex/format_fits.h"
#include "pex/host_line_source.h"
#include "pex/plain_mode.h"
#include "pex/run_settings.h"

namespace pex {

char dqpMsgDir[glidran::kPathBufSize] = "";
char hangupFile[glidran::kPathBufSize] = "";
char hangupAnsi[kHangupAnsiSize] = "";
char inMsgBase[glidran::kPathBufSize] = "";
char joinedBase[glidran::kPathBufSize] = "";
char logoffBase[glidran::kPathBufSize] = "";
char hangupPath[glidran::kPathBufSize] = "";

namespace {

constexpr char kSection[] = "GLIDRAN";
constexpr char kDefaultDqpMsgDir[] = "g:\\";
constexpr const char* kDefaultHangupFile = glidran::kHangupFileName;
constexpr char kDefaultHangupAnsi[] = "HANGUP";

bool build_event_bases(const char* dir) {
  return format_fits(inMsgBase, sizeof inMsgBase, "%s%s", dir, glidran::event_word(EvMessage)) &&
         format_fits(joinedBase, sizeof joinedBase, "%s%s", dir, glidran::event_word(EvLogOn)) &&
         format_fits(logoffBase, sizeof logoffBase, "%s%s", dir, glidran::event_word(EvLogOff));
}

bool build_hangup_path(const char* file) {
  return format_fits(hangupPath, sizeof hangupPath, "%s%s", host::host_dir(), file);
}

}  // namespace

void load_config() {
  HostLineSource ini;
  char ansiSetting[glidran::kPathBufSize];
  ini_get_string(iniPath, kSection, "DQP_MSG", dqpMsgDir, sizeof dqpMsgDir, kDefaultDqpMsgDir, ini);
  ini_get_string(iniPath, kSection, "HANGUP", hangupFile, sizeof hangupFile, kDefaultHangupFile, ini);
  ini_get_string(iniPath, kSection, "HANGUP_ANSI", ansiSetting, sizeof ansiSetting, kDefaultHangupAnsi, ini);
  char plainSetting[glidran::kPathBufSize];
  ini_get_string(iniPath, kSection, "PLAIN", plainSetting, sizeof plainSetting, "no", ini);
  if (ini_switch_on(plainSetting)) plainMode = true;

  if (!build_event_bases(dqpMsgDir)) {
    glidran::copy_path(dqpMsgDir, kDefaultDqpMsgDir);
    build_event_bases(dqpMsgDir);
  }
  if (!build_hangup_path(hangupFile)) {
    glidran::copy_path(hangupFile, kDefaultHangupFile);
    // Even the default does not fit behind this host directory: no
    // hang-up file can be named, so none is ever found.
    if (!build_hangup_path(hangupFile)) hangupPath[0] = '\0';
  }
  format_fits(hangupAnsi, sizeof hangupAnsi, "%s", ansiSetting);
}

}  // namespace pex
