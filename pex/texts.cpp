#include "pex/texts.h"

#include "host/api/pex_host.h"

namespace pex {

namespace {

constexpr char kVersion[] = ".99 b6";

}  // namespace

void print_infoline() {
  host::printf("\nPB/Glidran v%s \xF9 PB/Glidran ProBoard message scroller\n", kVersion);
  host::printf("   \xFE Compiled on %s at %s\n", __DATE__, __TIME__);
  host::puts("   \xFE Copyright (c) 2026 the Glidran developers. Freeware.");
  host::puts("   \xFE Written by the Glidran developers for multi-node boards.");
}

void print_help() {
  host::puts("\nThis program will scroll a message accross your screen.  The pex");
  host::puts("is designed to auto-execute as the last entry in your menu.\n");
  host::puts("Available options:");
  host::puts("    -s path : 'path' is the path to .GLX and .GLD files.  Leave off the");
  host::puts("              trailing backslash!");
  host::puts("    -i path : 'path' is the path and name to the Glidran INI file");
  host::puts("    -r      : scroller message record number");
  host::puts("    -d      : delay/speed of message");
  host::puts("    -x      : x-position of the scroller message");
  host::puts("    -y      : y-position of the scroller message");
  host::puts("    -f      : the color of the scroller message");
  host::puts("    -w      : the width of the scroller message");
  host::puts("    -v      : print version information");
  host::puts("    -c      : print copyright and license information");
  host::puts("    -h      : print this help screen\n");
  host::puts("More options:");
  host::puts("    -m name : how the message moves: slide (the default), right, bounce,");
  host::puts("              reveal, typewriter, or still (shown once, for calm)");
  host::puts("    -p      : plain text for screen readers: the message shown once\n");
}

void print_version() { host::printf("\nPB/Glidran v%s, Compiled on %s at %s\n", kVersion, __DATE__, __TIME__); }

void print_license() {
  host::puts(
      "\nGlidran is freeware: you may use it and pass it on free of charge, as\n"
      "long as all of its files go together and unchanged. It comes with no\n"
      "warranty of any kind; you use it at your own risk.");
}

}  // namespace pex
