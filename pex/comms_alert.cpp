#include <algorithm>
#include <cstring>

#include "host/api/pex_host.h"
#include "pex/alerts.h"
#include "pex/comms.h"
#include "pex/plain_mode.h"
#include "pex/run_settings.h"

namespace pex {

namespace {

constexpr char kAnsiReset[] = "\x1b[0m";
constexpr std::uint16_t kScreenWidth = 80;
constexpr std::int16_t kScreenAlertColumn = 2;
constexpr std::int16_t kScreenAlertRow = 8;  // just under the banner box

}  // namespace

bool show_alert(const char* text, AlertEffect effect) {
  if (run().plainMode) {
    // A line of its own on a cleared screen: no sweep, no flash.
    host::printf("%s\f%s\n", kAnsiReset, text);
    return false;
  }
  // A caller who asked for less motion sees the alert once.
  if (run().calm()) effect = show_once;
  char field[kMaxAlertWidth + 1];
  const auto width = static_cast<std::uint16_t>(run().scrollWidth);
  if (width <= std::strlen(text)) {
    host::printf("%s", kAnsiReset);
    center_text(field, text, kScreenWidth);
    draw_banner();
    effect(field, kScreenAlertColumn, kScreenAlertRow);
    return false;
  }
  center_text(field, text, std::min(width, kMaxAlertWidth));
  effect(field, run().scrollX, run().scrollY);
  host::printf("%s", kAnsiReset);
  return true;
}

}  // namespace pex
