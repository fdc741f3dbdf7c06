#include "term/charset.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace term {

Charset charset_from_locale() {
  // The first of these that is set decides, as in setlocale(LC_CTYPE, "").
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string lower;
    for (const char* p = value; *p != '\0'; ++p) {
      if (*p != '-') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return lower.find("utf8") != std::string::npos ? Charset::Utf8 : Charset::Cp437;
  }
  return Charset::Cp437;
}

}  // namespace term
