// snprintf that says whether the whole text fitted; buffers whose
// contents are paths or names must never hold a cut text.
#pragma once

#include <cstddef>

namespace pex {

bool format_fits(char* dest, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace pex
