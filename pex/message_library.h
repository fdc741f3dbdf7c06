// Fetching one message from the index and data file pair.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pex {

// Room for one read of at most 179 characters, and then some.
inline constexpr std::size_t kMessageBufSize = 250;

// Reads message `record` (0: one at random) into message; a table entry or
// line that cannot be read gives an empty message. Ends the run with a
// fatal message when a file is missing, the index is not one, or the
// record does not exist. Both files are closed on every way out.
void read_library_message(const char* indexPath, const char* dataPath, std::uint16_t record,
                          char (&message)[kMessageBufSize]);

}  // namespace pex
