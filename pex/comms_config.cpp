#include "common/path_helpers.h"
#include "host/api/pex_host.h"
#include "ini/ini_get_string.h"
#include "pex/comms.h"
#include "pex/format_fits.h"
#include "pex/host_line_source.h"
#include "pex/motion_setting.h"
#include "pex/plain_mode.h"
#include "pex/run_settings.h"

namespace pex {

namespace {

constexpr char kSection[] = "GLIDRAN";
constexpr char kDefaultDqpMsgDir[] = "g:\\";
constexpr const char* kDefaultHangupFile = glidran::kHangupFileName;
constexpr char kDefaultHangupAnsi[] = "HANGUP";

bool build_event_bases(const char* dir) {
  return format_fits(run().inMsgBase, sizeof run().inMsgBase, "%s%s", dir, glidran::event_word(EvMessage)) &&
         format_fits(run().joinedBase, sizeof run().joinedBase, "%s%s", dir, glidran::event_word(EvLogOn)) &&
         format_fits(run().logoffBase, sizeof run().logoffBase, "%s%s", dir, glidran::event_word(EvLogOff));
}

bool build_hangup_path(const char* file) {
  return format_fits(run().hangupPath, sizeof run().hangupPath, "%s%s", host::host_dir(), file);
}

}  // namespace

void load_config() {
  RunState& state = run();
  HostLineSource ini;
  char ansiSetting[glidran::kPathBufSize];
  ini_get_string(state.iniPath, kSection, "DQP_MSG", state.dqpMsgDir, sizeof state.dqpMsgDir, kDefaultDqpMsgDir, ini);
  ini_get_string(state.iniPath, kSection, "HANGUP", state.hangupFile, sizeof state.hangupFile, kDefaultHangupFile, ini);
  ini_get_string(state.iniPath, kSection, "HANGUP_ANSI", ansiSetting, sizeof ansiSetting, kDefaultHangupAnsi, ini);
  char plainSetting[glidran::kPathBufSize];
  ini_get_string(state.iniPath, kSection, "PLAIN", plainSetting, sizeof plainSetting, "no", ini);
  // A host that did not ask for plain mode learns it, to serve the caller so.
  if (ini_switch_on(plainSetting) && !state.plainMode) {
    state.plainMode = true;
    host::plain_mode_on();
  }
  // The command line's -m (a host's, for a caller who asked for less
  // motion) outranks the board's MOTION=.
  char motionSetting[glidran::kPathBufSize];
  if (!state.motionFromCommandLine &&
      ini_get_string(state.iniPath, kSection, "MOTION", motionSetting, sizeof motionSetting, "", ini) == 0) {
    static_cast<void>(set_motion("MOTION=", motionSetting));
  }

  if (!build_event_bases(state.dqpMsgDir)) {
    glidran::copy_path(state.dqpMsgDir, kDefaultDqpMsgDir);
    build_event_bases(state.dqpMsgDir);
  }
  if (!build_hangup_path(state.hangupFile)) {
    glidran::copy_path(state.hangupFile, kDefaultHangupFile);
    // Even the default does not fit behind this host directory: no
    // hang-up file can be named, so none is ever found.
    if (!build_hangup_path(state.hangupFile)) state.hangupPath[0] = '\0';
  }
  format_fits(state.hangupAnsi, sizeof state.hangupAnsi, "%s", ansiSetting);
}

}  // namespace pex
