// The exported entry of every PEX module: binds the host's table, runs
// the PEX's main routine.
#include "host/api/pex_host.h"

extern "C" __attribute__((visibility("default"))) int pex_entry(const PexHostApi* api, int argc, char** argv) {
  host::bind(api);
  return pex_main(argc, argv);
}
