#include "common/version.h"

namespace glidran {

const char* release_version() { return GLIDRAN_VERSION; }

std::string version_text(std::string_view program) {
  std::string text(program);
  text += " (Glidran) ";
  text += release_version();
  text +=
      "\n"
      "Copyright (C) 2026 The Glidran developers.\n"
      "Glidran is freeware: you may use it on as many systems as you like and\n"
      "pass it on, free of charge, with all of its files unchanged.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n";
  return text;
}

}  // namespace glidran
