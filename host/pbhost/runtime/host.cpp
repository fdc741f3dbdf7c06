#include "host/pbhost/runtime/host.h"

#include <cstdio>

#include "dos/dos_dir.h"
#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/runtime/host_api.h"
#include "host/pbhost/runtime/host_exits.h"
#include "host/pbhost/runtime/text_screens.h"

namespace pbhost {

namespace {

// The host's menu function that shows one of its text screens.
constexpr std::int16_t kShowTextScreen = 5;

std::string format_text(const char* format, std::va_list args) {
  std::va_list measure;
  va_copy(measure, args);
  const int size = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(size));
  return text;
}

}  // namespace

Host::Host(Caller& caller, Trace& trace, const dos::DriveTable& drives, HostData data)
    : caller_(caller),
      trace_(trace),
      drives_(drives),
      data_(std::move(data)),
      files_(drives, listings_),
      finds_(drives),
      start_time_(std::time(nullptr)) {
  config_.node_count = data_.node_count;
  api_ = host_api_table();
  api_.node_number = data_.node_number;
  api_.host_dir = data_.host_dir.c_str();
  api_.host_config = &config_;
  api_.bios_data = caller_.bios_data().data();
}

void Host::clean_up_run() {
  listings_.forget();
  files_.close_all();
  finds_.end_all();
  memory_.release_all();
  last_print_.clear();
}

void Host::goto_xy(std::int16_t col, std::int16_t row) {
  last_print_.clear();
  trace_.line("goto_xy", {col, row});
  caller_.goto_xy(col, row);
}

void Host::set_color(std::uint8_t attr) {
  last_print_.clear();
  trace_.line("set_color", {attr});
  caller_.set_color(attr);
}

unsigned char Host::poll_key() {
  last_print_.clear();
  listings_.forget();
  const unsigned char key = caller_.poll_key();
  trace_.line("poll_key", {key});
  return key;
}

void Host::pause_ms(std::int32_t ms) {
  last_print_.clear();
  trace_.line("pause_ms", {ms});
  metrics::count(metrics::Count::MarqueeSteps);
  listings_.forget();
  caller_.send_frame();
  caller_.pause(ms);
}

void Host::menu_function(std::int16_t number, const char* data) {
  last_print_.clear();
  const std::string text = data != nullptr ? data : "";
  trace_.line("menu_function " + std::to_string(number) + " " + trace_quote(text));
  if (number != kShowTextScreen) return;
  const auto screen = find_text_screen(data_.host_dir, text, drives_);
  if (!screen) return;
  if (screen->ansi) {
    caller_.ansi_screen(screen->bytes);
  } else {
    caller_.text(screen->bytes);
  }
}

void Host::prepare_hangup() {
  last_print_.clear();
  trace_.line("prepare_hangup");
}

void Host::plain_mode_on() {
  last_print_.clear();
  trace_.line("plain_mode_on");
  caller_.set_plain(true);
}

void Host::hang_up() {
  last_print_.clear();
  trace_.line("hang_up");
  caller_.hang_up();
}

void Host::pex_exit() {
  trace_.line("pex_exit");
  exit_words_ = std::exchange(last_print_, {});
  throw PexExit{};
}

void Host::print(std::string text) {
  trace_.line("print " + trace_quote(text));
  caller_.text(text);
  last_print_ = std::move(text);
}

int Host::vprintf(const char* format, std::va_list args) {
  if (format == nullptr) return -1;
  std::string text = format_text(format, args);
  const int size = static_cast<int>(text.size());
  print(std::move(text));
  return size;
}

int Host::puts(const char* text) {
  if (text == nullptr) return EOF;
  print(std::string(text) + "\n");
  return 0;
}

int Host::putchar(int ch) {
  last_print_.clear();
  const auto byte = static_cast<unsigned char>(ch);
  trace_.line("putchar", {byte});
  const char text = static_cast<char>(byte);
  caller_.text({&text, 1});
  return byte;
}

std::size_t Host::fread(void* buf, std::size_t size, std::size_t count, PexFile* f) {
  dos::File* file = files_.file(f);
  return file != nullptr && buf != nullptr ? file->read(buf, size, count) : 0;
}

char* Host::fgets(char* buf, int n, PexFile* f) {
  dos::File* file = files_.file(f);
  return file != nullptr && buf != nullptr ? file->gets(buf, n) : nullptr;
}

int Host::fseek(PexFile* f, long offset, int whence) {
  dos::File* file = files_.file(f);
  return file != nullptr ? file->seek(offset, whence) : -1;
}

long Host::ftell(PexFile* f) {
  dos::File* file = files_.file(f);
  return file != nullptr ? file->tell() : -1;
}

int Host::unlink(const char* path) { return path != nullptr ? dos::remove_file(path, drives_) : -1; }

int Host::rename(const char* from, const char* to) {
  return from != nullptr && to != nullptr ? dos::rename_file(from, to, drives_, &listings_) : -1;
}

std::int64_t Host::file_changed_ns(PexFile* f) const {
  const dos::File* file = files_.file(f);
  return file != nullptr ? file->changed_ns() : -1;
}

// The classic C library generator: repeatable runs for a given seed.
int Host::rand() {
  rand_state_ = rand_state_ * 22695477u + 1u;
  return static_cast<int>((rand_state_ >> 16) & 0x7FFF);
}

long Host::time() const { return static_cast<long>(start_time_ + caller_.now_ms() / 1000); }

int Host::get_attrib(const char* path) { return path != nullptr ? dos::get_attributes(path, drives_, &listings_) : -1; }

int Host::set_attrib(const char* path, int attrib) {
  return path != nullptr ? dos::set_attributes(path, static_cast<std::uint8_t>(attrib), drives_) : -1;
}

}  // namespace pbhost
