#include "tests/pex/recording_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/api/pex_host.h"

// The host's file handle: any distinct address serves.
struct PexFile {
  char unused;
};

namespace testhost {

namespace {
RecordingHost* current = nullptr;
}

struct Ops {
  static RecordingHost& h() { return *current; }
  static void add(std::string line) { h().ops.push_back(std::move(line)); }

  static void goto_xy(std::int16_t col, std::int16_t row) {
    add("goto_xy " + std::to_string(col) + " " + std::to_string(row));
  }
  static void set_color(std::uint8_t attr) { add("set_color " + std::to_string(attr)); }
  static unsigned char poll_key() {
    RecordingHost& host = h();
    if (++host.polls > host.pollLimit) throw PollLimitReached{};
    if (host.onPoll) host.onPoll(host);
    unsigned char key = 0;
    if (!host.keys.empty()) {
      key = host.keys.front();
      host.keys.pop_front();
    }
    add("poll_key " + std::to_string(key));
    return key;
  }
  static void pause_ms(std::int32_t ms) {
    add("pause_ms " + std::to_string(ms));
    if (h().onPause) h().onPause(h());
  }
  static void menu_function(std::int16_t number, const char* data) {
    add("menu_function " + std::to_string(number) + " " + RecordingHost::quote(data));
  }
  static void prepare_hangup() { add("prepare_hangup"); }
  static void hang_up() { add("hang_up"); }
  static void plain_mode_on() { add("plain_mode_on"); }
  static void pex_exit() {
    add("pex_exit");
    throw PexExit{};
  }

  static void print(const std::string& text) { add("print " + RecordingHost::quote(text)); }
  static int vprintf(const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    print(text);
    return n;
  }
  static int puts(const char* text) {
    print(std::string(text) + "\n");
    return 0;
  }
  static int putchar(int ch) {
    add("putchar " + std::to_string(static_cast<unsigned char>(ch)));
    return ch;
  }

  static PexFile* fopen(const char* path, const char* mode) {
    RecordingHost& host = h();
    host.openedPaths.emplace_back(path);
    auto file = dos::File::open(path, mode, host.drives);
    if (!file) return nullptr;
    auto* handle = new PexFile{};
    host.files_.emplace(handle, std::move(file));
    return handle;
  }
  static dos::File& file(PexFile* f) { return *h().files_.at(f); }
  static std::size_t fread(void* buf, std::size_t size, std::size_t count, PexFile* f) {
    const std::size_t got = file(f).read(buf, size, count);
    if (h().onRead) h().onRead(h());
    return got;
  }
  static char* fgets(char* buf, int n, PexFile* f) { return file(f).gets(buf, n); }
  static int fseek(PexFile* f, long offset, int whence) { return file(f).seek(offset, whence); }
  static long ftell(PexFile* f) { return file(f).tell(); }
  static int fclose(PexFile* f) {
    auto& files = h().files_;
    const auto it = files.find(f);
    if (it == files.end()) return -1;
    const int result = it->second->close();
    files.erase(it);
    delete f;
    return result;
  }
  static std::int64_t file_changed_ns(PexFile* f) { return file(f).changed_ns(); }
  static int unlink(const char* path) { return h().failUnlink ? -1 : dos::remove_file(path, h().drives); }
  static int rename(const char* from, const char* to) {
    return h().failRename ? -1 : dos::rename_file(from, to, h().drives);
  }

  static void* malloc(std::size_t size) {
    if (h().failMalloc) return nullptr;
    ++h().liveBlocks_;
    return std::malloc(size);
  }
  static void free(void* p) {
    if (p == nullptr) return;
    --h().liveBlocks_;
    std::free(p);
  }
  static int rand() {
    RecordingHost& host = h();
    const int value = host.randValues[host.randNext_ % host.randValues.size()];
    ++host.randNext_;
    return value;
  }
  static void srand(unsigned seed) { h().seed = seed; }
  static long time() { return h().timeValue; }

  static void fill(PexFindData* data, const dos::FindEntry& entry) {
    std::snprintf(data->name, sizeof data->name, "%s", entry.name.c_str());
    data->attrib = entry.attrib;
    data->size = entry.size;
  }
  static int findfirst(const char* pattern, PexFindData* data, int attrib) {
    RecordingHost& host = h();
    auto search = std::make_unique<dos::DirSearch>();
    if (!search->find_first(pattern, static_cast<std::uint8_t>(attrib), host.drives)) return -1;
    fill(data, search->current());
    data->host_state = search.get();
    host.searches_.push_back(std::move(search));
    return 0;
  }
  static int findnext(PexFindData* data) {
    auto* search = static_cast<dos::DirSearch*>(data->host_state);
    if (search == nullptr || !search->find_next()) return -1;
    fill(data, search->current());
    return 0;
  }
  static int get_attrib(const char* path) { return dos::get_attributes(path, h().drives); }
  static int set_attrib(const char* path, int attrib) {
    return dos::set_attributes(path, static_cast<std::uint8_t>(attrib), h().drives);
  }
};

RecordingHost::RecordingHost() {
  set_bios_word(kKbHeadField, kKbRingStart);
  set_bios_word(kKbTailField, kKbRingStart);
  set_bios_word(kKbStartField, kKbRingStart);
  set_bios_word(kKbEndField, kKbRingEnd);

  api_.version = kPexApiVersion;
  api_.goto_xy = Ops::goto_xy;
  api_.set_color = Ops::set_color;
  api_.poll_key = Ops::poll_key;
  api_.pause_ms = Ops::pause_ms;
  api_.menu_function = Ops::menu_function;
  api_.prepare_hangup = Ops::prepare_hangup;
  api_.hang_up = Ops::hang_up;
  api_.pex_exit = Ops::pex_exit;
  api_.plain_mode_on = Ops::plain_mode_on;
  api_.vprintf = Ops::vprintf;
  api_.puts = Ops::puts;
  api_.putchar = Ops::putchar;
  api_.fopen = Ops::fopen;
  api_.fread = Ops::fread;
  api_.fgets = Ops::fgets;
  api_.fseek = Ops::fseek;
  api_.ftell = Ops::ftell;
  api_.fclose = Ops::fclose;
  api_.unlink = Ops::unlink;
  api_.rename = Ops::rename;
  api_.file_changed_ns = Ops::file_changed_ns;
  api_.malloc = Ops::malloc;
  api_.free = Ops::free;
  api_.rand = Ops::rand;
  api_.srand = Ops::srand;
  api_.time = Ops::time;
  api_.findfirst = Ops::findfirst;
  api_.findnext = Ops::findnext;
  api_.get_attrib = Ops::get_attrib;
  api_.set_attrib = Ops::set_attrib;
  api_.bios_data = bios.data();
  api_.host_config = &config;

  current = this;
  host::bind(&api_);
}

RecordingHost::~RecordingHost() {
  for (auto& [handle, file] : files_) delete handle;
  host::bind(nullptr);
  current = nullptr;
}

void RecordingHost::publish_host_data() {
  api_.node_number = nodeNumber;
  api_.host_dir = hostDir.c_str();
}

RunEnd RecordingHost::run(const std::vector<std::string>& args) {
  publish_host_data();
  std::vector<std::vector<char>> storage;
  std::vector<char*> argv;
  for (const auto& arg : args) {
    storage.emplace_back(arg.begin(), arg.end());
    storage.back().push_back('\0');
  }
  for (auto& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  try {
    pex_main(static_cast<int>(args.size()), argv.data());
  } catch (const PexExit&) {
    return RunEnd::Exited;
  }
  return RunEnd::Returned;
}

std::uint16_t RecordingHost::bios_word(std::uint16_t at) const {
  return static_cast<std::uint16_t>(bios[at] | (bios[at + 1] << 8));
}

void RecordingHost::set_bios_word(std::uint16_t at, std::uint16_t value) {
  bios[at] = static_cast<std::uint8_t>(value & 0xFF);
  bios[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::vector<std::uint16_t> RecordingHost::ring_keys() const {
  std::vector<std::uint16_t> words;
  const std::uint16_t start = bios_word(kKbStartField);
  const std::uint16_t end = bios_word(kKbEndField);
  for (std::uint16_t at = bios_word(kKbHeadField); at != bios_word(kKbTailField);) {
    words.push_back(bios_word(at));
    at = static_cast<std::uint16_t>(at + 2);
    if (at >= end) at = start;
  }
  return words;
}

std::string RecordingHost::unquote(const std::string& quoted) {
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] != '\\') {
      out += quoted[i];
      continue;
    }
    const char e = quoted[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x':
        out += static_cast<char>(std::stoi(quoted.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default: out += e;
    }
  }
  return out;
}

}  // namespace testhost
