#include "host/api/pex_host.h"
#include "pex/alerts.h"
#include "pex/comms.h"
#include "pex/delete_files.h"
#include "pex/host_file.h"
#include "pex/run_settings.h"

namespace pex {

namespace {

constexpr char kShutdownAlert[] = "***SHUTTING DOWN***";
constexpr std::int32_t kFlashPauseMs = 120;
constexpr std::int16_t kShowTextScreen = 5;

void flash_alert(const char* text, std::int16_t x, std::int16_t y) { flash_text(text, x, y, kFlashPauseMs); }

}  // namespace

int check_hangup(const char* path) {
  HostFile file(path, "rt");
  if (!file) return 0;
  file.close();
  shut_down();
}

void shut_down() {
  show_alert(kShutdownAlert, flash_alert);
  host::prepare_hangup();
  host::menu_function(kShowTextScreen, run().hangupAnsi);
  // A hang-up file that cannot be deleted does not stop the hang-up.
  delete_files(run().hangupPath);
  host::hang_up();
  host::pex_exit();
}

}  // namespace pex
