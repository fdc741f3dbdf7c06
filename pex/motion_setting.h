// The run's motion from a name given by -m or by MOTION= in the INI file.
#pragma once

namespace pex {

// Sets the run's motion to the one named. An unknown name is reported on
// the caller's screen, as a bad option is ("<where>: unknown motion
// 'NAME' ..."), and the motion stays as it was; an empty one is no setting.
// True when the name was a motion's.
[[nodiscard]] bool set_motion(const char* where, const char* name);

}  // namespace pex
