#include "host/pbhost/runtime/pex_check.h"

#include <string_view>

#include "common/path_helpers.h"
#include "host/pbhost/runtime/pex_loader.h"

namespace pbhost {

namespace {

// Whether an argument of the PEX gives option letter (either case), as its getopt reads it.
bool gives_option(const std::vector<std::string>& args, char letter) {
  for (const auto& arg : args) {
    if (arg.size() >= 2 && arg[0] == '-' && (arg[1] | 0x20) == letter) return true;
  }
  return false;
}

// The scroller's default files, named as long as each other, beside the PEX.
bool default_paths_fit(const std::string& pex_path) {
  const char* dir = glidran::basedir(pex_path.c_str());
  char joined[glidran::kPathBufSize];
  return dir != nullptr && glidran::join_path(joined, dir, "glidran.ini");
}

}  // namespace

std::string pex_problem(const std::string& pex_path, const std::vector<std::string>& pex_args) {
  if (!default_paths_fit(pex_path) && !(gives_option(pex_args, 's') && gives_option(pex_args, 'i'))) {
    return "the PEX path " + pex_path + " is " + std::to_string(pex_path.size()) +
           " characters long: the scroller's files beside it would not fit its 79-character paths "
           "(move it, or name them with -s and -i)";
  }
  std::string error;
  if (!PexModule::load(pex_path, error)) return error;
  return {};
}

}  // namespace pbhost
