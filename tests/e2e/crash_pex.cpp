// A PEX that crashes as a faulty module would, at the caller's first key:
// "null" reads through a null pointer, "overflow" recurses until the stack
// runs out. It colours the screen first, so that a host that leaves the
// terminal as the module had it shows.
#include <string_view>

#include "host/api/pex_host.h"
#include "tests/support/crash.h"

int pex_main(int argc, char** argv) {
  host::set_color(0x1e);
  host::printf("This module crashes at a key.");
  while (host::poll_key() == 0) host::pause_ms(20);
  if (argc > 1 && std::string_view(argv[1]) == "overflow") return test_support::overflow_stack(1);
  return test_support::read_null();
}
