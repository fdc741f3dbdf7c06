#include "host/pbhost/runtime/host_api.h"

#include "host/pbhost/runtime/host.h"

namespace pbhost {

namespace {

Host* g_host = nullptr;

Host& host() { return *g_host; }

void api_goto_xy(std::int16_t col, std::int16_t row) { host().goto_xy(col, row); }
void api_set_color(std::uint8_t attr) { host().set_color(attr); }
unsigned char api_poll_key() { return host().poll_key(); }
void api_pause_ms(std::int32_t ms) { host().pause_ms(ms); }
void api_menu_function(std::int16_t number, const char* data) { host().menu_function(number, data); }
void api_prepare_hangup() { host().prepare_hangup(); }
void api_hang_up() { host().hang_up(); }
void api_pex_exit() { host().pex_exit(); }
void api_plain_mode_on() { host().plain_mode_on(); }
int api_vprintf(const char* format, std::va_list args) { return host().vprintf(format, args); }
int api_puts(const char* text) { return host().puts(text); }
int api_putchar(int ch) { return host().putchar(ch); }
PexFile* api_fopen(const char* path, const char* mode) { return host().fopen(path, mode); }
std::size_t api_fread(void* buf, std::size_t size, std::size_t count, PexFile* f) {
  return host().fread(buf, size, count, f);
}
char* api_fgets(char* buf, int n, PexFile* f) { return host().fgets(buf, n, f); }
int api_fseek(PexFile* f, long offset, int whence) { return host().fseek(f, offset, whence); }
long api_ftell(PexFile* f) { return host().ftell(f); }
int api_fclose(PexFile* f) { return host().fclose(f); }
int api_unlink(const char* path) { return host().unlink(path); }
int api_rename(const char* from, const char* to) { return host().rename(from, to); }
std::int64_t api_file_changed_ns(PexFile* f) { return host().file_changed_ns(f); }
void* api_malloc(std::size_t size) { return host().malloc(size); }
void api_free(void* p) { host().free(p); }
int api_rand() { return host().rand(); }
void api_srand(unsigned seed) { host().srand(seed); }
long api_time() { return host().time(); }
int api_findfirst(const char* pattern, PexFindData* data, int attrib) {
  return host().findfirst(pattern, data, attrib);
}
int api_findnext(PexFindData* data) { return host().findnext(data); }
int api_get_attrib(const char* path) { return host().get_attrib(path); }
int api_set_attrib(const char* path, int attrib) { return host().set_attrib(path, attrib); }

}  // namespace

PexHostApi host_api_table() {
  PexHostApi api{};
  api.version = kPexApiVersion;
  api.goto_xy = api_goto_xy;
  api.set_color = api_set_color;
  api.poll_key = api_poll_key;
  api.pause_ms = api_pause_ms;
  api.menu_function = api_menu_function;
  api.prepare_hangup = api_prepare_hangup;
  api.hang_up = api_hang_up;
  api.pex_exit = api_pex_exit;
  api.plain_mode_on = api_plain_mode_on;
  api.vprintf = api_vprintf;
  api.puts = api_puts;
  api.putchar = api_putchar;
  api.fopen = api_fopen;
  api.fread = api_fread;
  api.fgets = api_fgets;
  api.fseek = api_fseek;
  api.ftell = api_ftell;
  api.fclose = api_fclose;
  api.unlink = api_unlink;
  api.rename = api_rename;
  api.file_changed_ns = api_file_changed_ns;
  api.malloc = api_malloc;
  api.free = api_free;
  api.rand = api_rand;
  api.srand = api_srand;
  api.time = api_time;
  api.findfirst = api_findfirst;
  api.findnext = api_findnext;
  api.get_attrib = api_get_attrib;
  api.set_attrib = api_set_attrib;
  return api;
}

BoundHost::BoundHost(Host& bound) : previous_(g_host) { g_host = &bound; }
BoundHost::~BoundHost() { g_host = previous_; }

}  // namespace pbhost
