#include "indexer/texts.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace indexer {

namespace {

constexpr char kBuildDate[] = __DATE__;
constexpr char kBuildTime[] = __TIME__;

// Room for the longest formatted line: the texts are fixed, only the
// version and the build stamp are filled in.
constexpr std::size_t kLineBufSize = 160;

__attribute__((format(printf, 2, 3))) void print_formatted(console::Console& con, const char* format, ...) {
  std::array<char, kLineBufSize> line{};
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(line.data(), line.size(), format, args);
  va_end(args);
  print_text(con, line.data());
}

}  // namespace

void print_text(console::Console& con, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', start)) {
    con.write(text.substr(start, at - start));
    con.write("\r\n");
    start = at + 1;
  }
  con.write(text.substr(start));
}

void print_infoline(console::Console& con) {
  print_formatted(con, "\nGLIDRAN IDX v%s \xFA GLIDRAN index generator\n", kVersion);
  print_formatted(con, "   \xFE Compiled on %s at %s\n", kBuildDate, kBuildTime);
  print_text(con, "   \xFE Written by the Glidran developers\n");
  print_text(con, "   \xFE Distributed by the Glidran support BBS\n");
}

void print_help(console::Console& con) {
  static constexpr std::array<const char*, 9> kHelp = {
      "\nThis program will index a data file for use with the GLIDRAN pex.",
      "The data file is in normal text format with each line terminated by a",
      "carriage return.\n ",
      "Available options:",
      "    -s path : 'path' is the path and filename to the .GLX and .GLD files.",
      "    -d int  : 'int' is 1 or 2.  1 = fast debug  2 = slow debug",
      "    -v      : print version information",
      "    -c      : print copyright and license information",
      "    -h      : print this help screen\n",
  };
  for (const char* line : kHelp) {
    print_text(con, line);
    print_text(con, "\n");
  }
}

void print_version(console::Console& con) {
  print_formatted(con, "\nGLIDRAN IDX v%s, Compiled on %s at %s\n", kVersion, kBuildDate, kBuildTime);
}

void print_license(console::Console& con) {
  print_text(con,
             "\n"
             "GLIDRAN IDX is freeware. You may use it on as many systems as you like,\n"
             "free of charge, and you may pass it on to others, as long as all of its\n"
             "files go along unchanged and nobody is asked to pay for them. It comes\n"
             "with no warranty of any kind: you use it at your own risk.\n"
             "\n");
}

}  // namespace indexer
