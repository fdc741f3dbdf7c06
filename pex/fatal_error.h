// Start-up errors: the message goes to the caller's terminal, then the run
// ends through the host.
#pragma once

namespace pex {

[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pex
