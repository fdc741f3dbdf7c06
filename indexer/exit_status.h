// What glxidx tells its caller (a batch file, a cron job).
#pragma once

namespace indexer {

inline constexpr int kExitOk = 0;       // index written, also after ESC
inline constexpr int kExitFailure = 1;  // nothing written, the old index is kept
inline constexpr int kExitLimit = 2;    // index written, but messages had to be left out

}  // namespace indexer
