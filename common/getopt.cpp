#include "common/getopt.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace glidran {

std::int16_t optind = 1;
std::int16_t optopt = 0;
std::int16_t opterr = 1;
char* optarg = nullptr;

namespace {

// Position inside argv[optind]; an int so that a long run of bundled
// options cannot wrap it.
int lastfix = 1;

void print_to_stdout(const char* text) { std::fputs(text, stdout); }

OptMessageSink message_sink = print_to_stdout;

bool is_switch_char(char c) { return c == '-' || c == '/'; }

// argv[0] is lower-cased in place: the program shows its path that way
// for the rest of the run.
void report(char** argv, const char* reason, char option) {
  if (opterr == 0) return;
  for (char* p = argv[0]; p != nullptr && *p != '\0'; ++p) {
    *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  // "%s: %s -- '%c'\n", built without a fixed buffer so no path is cut.
  std::string text = argv[0] != nullptr ? argv[0] : "";
  text += ": ";
  text += reason;
  text += " -- '";
  text += option;
  text += "'\n";
  message_sink(text.c_str());
}

void next_element() {
  ++optind;
  lastfix = 1;
}

}  // namespace

void set_getopt_sink(OptMessageSink sink) { message_sink = sink != nullptr ? sink : print_to_stdout; }

void getopt_reset() {
  optind = 1;
  lastfix = 1;
  optopt = 0;
  optarg = nullptr;
  opterr = 1;
}

std::int16_t getopt(std::int16_t argc, char** argv, const char* opts) {
  if (lastfix == 1) {
    if (optind >= argc) return -1;
    const char* element = argv[optind];
    if (!is_switch_char(element[0]) || element[1] == '\0') return -1;
    if (std::strcmp(element, "--") == 0) {
      ++optind;
      return -1;
    }
  }

  char* element = argv[optind];
  const char c = element[lastfix];
  // The option character as a signed value, on every platform alike.
  optopt = static_cast<std::int16_t>(static_cast<signed char>(c));  // NOLINT(bugprone-signed-char-misuse)

  const char* listed = (c == ':' || c == '\0') ? nullptr : std::strchr(opts, c);
  if (listed == nullptr) {
    report(argv, "unknown option", c);
    next_element();
    return '?';
  }

  if (listed[1] == ':') {
    ++lastfix;
    if (element[lastfix] != '\0') {
      optarg = element + lastfix;
    } else {
      ++optind;
      if (optind >= argc) {
        report(argv, "option requires an argument", c);
        lastfix = 1;
        return ':';
      }
      optarg = argv[optind];
    }
    next_element();
    return optopt;
  }

  ++lastfix;
  if (element[lastfix] == '\0') next_element();
  optarg = nullptr;
  return optopt;
}

}  // namespace glidran
