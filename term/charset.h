#pragma once

namespace term {

// The bytes a terminal gets for CP437 text.
enum class Charset { Cp437, Utf8 };

// Utf8 when the locale (LC_ALL, LC_CTYPE, LANG) names UTF-8, else Cp437.
Charset charset_from_locale();

}  // namespace term
