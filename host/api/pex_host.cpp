#include "host/api/pex_host.h"

namespace host {
namespace {
const PexHostApi* g_api = nullptr;
}

void bind(const PexHostApi* api) { g_api = api; }
const PexHostApi* api() { return g_api; }

std::int16_t node_number() { return g_api->node_number; }
const char* host_dir() { return g_api->host_dir; }
const PexHostConfig& host_config() { return *g_api->host_config; }
std::uint8_t* bios_data() { return g_api->bios_data; }

void goto_xy(std::int16_t col, std::int16_t row) { g_api->goto_xy(col, row); }
void set_color(std::uint8_t attr) { g_api->set_color(attr); }
unsigned char poll_key() { return g_api->poll_key(); }
void pause_ms(std::int32_t ms) { g_api->pause_ms(ms); }
void menu_function(std::int16_t number, const char* data) { g_api->menu_function(number, data); }
void prepare_hangup() { g_api->prepare_hangup(); }
void hang_up() { g_api->hang_up(); }
void plain_mode_on() {
  if (g_api->version >= 2 && g_api->plain_mode_on != nullptr) g_api->plain_mode_on();
}
void pex_exit() {
  g_api->pex_exit();
  __builtin_unreachable();  // the host never returns from pex_exit
}

int printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = g_api->vprintf(format, args);
  va_end(args);
  return n;
}
int vprintf(const char* format, std::va_list args) { return g_api->vprintf(format, args); }
int puts(const char* text) { return g_api->puts(text); }
int putchar(int ch) { return g_api->putchar(ch); }
File* fopen(const char* path, const char* mode) { return g_api->fopen(path, mode); }
std::size_t fread(void* buf, std::size_t size, std::size_t count, File* f) { return g_api->fread(buf, size, count, f); }
char* fgets(char* buf, int n, File* f) { return g_api->fgets(buf, n, f); }
int fseek(File* f, long offset, int whence) { return g_api->fseek(f, offset, whence); }
long ftell(File* f) { return g_api->ftell(f); }
int fclose(File* f) { return g_api->fclose(f); }
int unlink(const char* path) { return g_api->unlink(path); }
int rename(const char* from, const char* to) { return g_api->rename(from, to); }
std::int64_t file_changed_ns(File* f) {
  return g_api->version >= 3 && g_api->file_changed_ns != nullptr ? g_api->file_changed_ns(f) : -1;
}
void* malloc(std::size_t size) { return g_api->malloc(size); }
void free(void* p) { g_api->free(p); }
int rand() { return g_api->rand(); }
void srand(unsigned seed) { g_api->srand(seed); }
long time() { return g_api->time(); }
int findfirst(const char* pattern, FindData* data, int attrib) { return g_api->findfirst(pattern, data, attrib); }
int findnext(FindData* data) { return g_api->findnext(data); }
int get_attrib(const char* path) { return g_api->get_attrib(path); }
int set_attrib(const char* path, int attrib) { return g_api->set_attrib(path, attrib); }

}  // namespace host
