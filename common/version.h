// The release of the Glidran programs, as their --version shows it.
#pragma once

#include <string>
#include <string_view>

namespace glidran {

// "1.0.0": the build's project version.
const char* release_version();

// The GNU --version text of program: its name, the package and release,
// the copyright and the terms, each line ended by "\n".
std::string version_text(std::string_view program);

}  // namespace glidran
