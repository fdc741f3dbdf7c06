// A PEX module for the marquee benchmark: puts text on the band's row, to
// the right of the default band, where the ncurses reference puts it, and
// then runs the real module on the same host.
//   pbhost ... text_right_of_band.pex MODULE TEXT [ARG...]
// runs MODULE with ARG... once TEXT stands at column 63 of row 5.
#include <dlfcn.h>

#include <cstdio>

#include "host/api/pex_api.h"

namespace {

constexpr std::int16_t kTextColumn = 63;
constexpr std::int16_t kTextRow = 5;
constexpr std::uint8_t kTextAttr = 0x07;

}  // namespace

extern "C" __attribute__((visibility("default"))) int pex_entry(const PexHostApi* api, int argc, char** argv) {
  if (argc < 3) {
    api->puts("usage: text_right_of_band.pex MODULE TEXT [ARG...]");
    return 0;
  }
  void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  const auto entry = module != nullptr ? reinterpret_cast<PexEntryFn>(::dlsym(module, kPexEntrySymbol)) : nullptr;
  if (entry == nullptr) {
    std::fprintf(stderr, "text_right_of_band: cannot load %s: %s\n", argv[1], ::dlerror());
    return 0;
  }
  api->set_color(kTextAttr);
  api->goto_xy(kTextColumn, kTextRow);
  for (const char* p = argv[2]; *p != '\0'; ++p) api->putchar(static_cast<unsigned char>(*p));
  api->pause_ms(0);  // the host sends the text now, in a frame of its own
  // The module sees itself as argv[0] and its own arguments after it; a
  // pex_exit inside it unwinds through here to the host, as it should.
  argv[2] = argv[1];
  return entry(api, argc - 2, argv + 2);
}
