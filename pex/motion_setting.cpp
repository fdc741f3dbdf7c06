#include "pex/motion_setting.h"

#include "host/api/pex_host.h"
#include "pex/motion.h"
#include "pex/run_settings.h"

namespace pex {

bool set_motion(const char* where, const char* name) {
  if (name == nullptr || *name == '\0') return false;
  if (const auto motion = motion_named(name)) {
    run().motion = *motion;
    return true;
  }
  host::printf("%s: unknown motion '%s' (the motions are %s)\n", where, name, kMotionNames);
  return false;
}

}  // namespace pex
