// Option scanner shared by both programs: options start with '-' or '/',
// an unknown option drops the rest of its element, a missing argument
// returns ':'. State is global and never reset by the programs.
#pragma once

#include <cstdint>

namespace glidran {

extern std::int16_t optind;
extern std::int16_t optopt;
extern std::int16_t opterr;
extern char* optarg;

// Where the scanner's error messages go: the indexer's console, the
// caller's terminal for the PEX. Defaults to standard output.
using OptMessageSink = void (*)(const char* text);
void set_getopt_sink(OptMessageSink sink);

// Puts the scanner back to its start state (tests, fuzzing).
void getopt_reset();

std::int16_t getopt(std::int16_t argc, char** argv, const char* opts);

}  // namespace glidran
