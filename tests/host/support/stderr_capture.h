// What a piece of code writes to standard error, for tests of the log's
// lines: standard error points at a scratch file while it runs.
#pragma once

#include <functional>
#include <string>

namespace pbhost {

std::string stderr_of(const std::function<void()>& said);

}  // namespace pbhost
