// DOS wildcard matching of one file name.
#pragma once

#include <string_view>

namespace dos {

// '*' matches any run of characters, '?' exactly one; letters match
// without regard to case. A pattern ending in ".*" also matches a name
// without a dot ("*.*" finds every file, "README.*" finds README).
bool wildcard_matches(std::string_view pattern, std::string_view name);

}  // namespace dos
