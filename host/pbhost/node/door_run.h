// Door mode: pbhost started by another BBS for one of its callers, with a
// drop file saying where the caller's line is and who they are.
#pragma once

#include "host/pbhost/node/node_settings.h"

namespace pbhost {

// The exit status: 0 when the caller was served (and handed back), 1 when
// the drop file or the line it names is unusable; then nothing has been
// sent to the caller.
int run_door(const NodeSettings& options);

}  // namespace pbhost
