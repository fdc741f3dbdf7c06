// glxidx's answers to --help and --version: plain text on standard
// output, for a shell or a package tool rather than the full screen.
#pragma once

#include <cstdio>

#include "indexer/options.h"

namespace indexer {

const char* usage_text();

// Writes the answer to option (not none) to out; the exit status.
int answer_long_option(LongOption option, std::FILE* out);

}  // namespace indexer
