// Deleting event files, read-only ones included.
#pragma once

namespace pex {

// Clears the read-only attribute of path (a failure there is ignored) and
// deletes it: 0, or -1 when the deletion failed.
int delete_file(const char* path);

// Removes path when it is a link (the host's attribute 0x40), which the
// host never opens: it would otherwise be tried again at every check.
void remove_link(const char* path);

// Deletes every file matching the DOS pattern: 0 when all were deleted or
// none matched, -1 at the first deletion that failed.
int delete_files(const char* pattern);

}  // namespace pex
