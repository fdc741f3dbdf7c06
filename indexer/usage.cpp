#include "indexer/usage.h"

#include "common/version.h"
#include "indexer/exit_status.h"

namespace indexer {

#ifdef GLIDRAN_DEFAULT_LIBRARY
#define GLXIDX_DEFAULT_TEXT GLIDRAN_DEFAULT_LIBRARY
#else
#define GLXIDX_DEFAULT_TEXT "glidran beside the program"
#endif

const char* usage_text() {
  return "Usage: glxidx [OPTION]...\n"
         "Index a Glidran message library: read PATH.gld, one message per line in\n"
         "code page 437, and write the position of every message to PATH.glx.\n"
         "The screen shows the progress; ESC stops early and keeps a valid index.\n"
         "\n"
         "  -s PATH     path and base name of the .glx and .gld files\n"
         "              (default: " GLXIDX_DEFAULT_TEXT
         ")\n"
         "  -d 1|2      list each message in a log window (2: 100 ms per message)\n"
         "  -h          the banner and the help screen\n"
         "  -v          the banner and the version line\n"
         "  -c          the banner and the copyright and licence\n"
         "      --help     display this help and exit\n"
         "      --version  output version information and exit\n"
         "\n"
         "Options begin with '-' or '/'; letters may be given in either case.\n"
         "Run glxidx after every change of the .gld file.\n"
         "\n"
         "Exit status: 0 indexed; 1 a file could not be read or written (the old\n"
         "index is kept); 2 the data file passes the index's limits (the index\n"
         "holds the messages before that point); 128+N stopped by signal N.\n"
         "\n"
         "See glxidx(1) and glidran(5).\n";
}

int answer_long_option(LongOption option, std::FILE* out) {
  const std::string text = option == LongOption::Help ? usage_text() : glidran::version_text("glxidx");
  std::fputs(text.c_str(), out);
  return std::fflush(out) == 0 ? kExitOk : kExitFailure;
}

}  // namespace indexer
