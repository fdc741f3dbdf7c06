#include "ini/ini_get_string.h"

#include <algorithm>
#include <cstring>

#include "ini/white_space.h"

namespace {

// Each read takes at most 254 characters; a longer line is read as
// several, each examined on its own.
constexpr int kLineLimit = 255;

// ASCII only: CP437 letters above 127 have no case here.
unsigned char lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Stops at the first difference, so a shorter a (its NUL differs from
// b's letters) is never read past.
bool same_letters(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

char* skip_white_space(char* p) {
  while (*p != '\0' && ini::is_white_space(static_cast<unsigned char>(*p))) ++p;
  return p;
}

bool is_section_header(const char* line) { return line[0] == '[' && std::strchr(line + 1, ']') != nullptr; }

// "[" name "]" in the very first column, letter case ignored.
bool opens_section(const char* line, const char* name, std::size_t name_len) {
  return line[0] == '[' && same_letters(line + 1, name, name_len) && line[1 + name_len] == ']';
}

// The value of key on this line, or nullptr when the line is not its entry.
// Trailing white space (the line end included) is cut off in place.
char* entry_value(char* line, const char* key, std::size_t key_len) {
  char* p = skip_white_space(line);
  if (!same_letters(p, key, key_len)) return nullptr;
  p = skip_white_space(p + key_len);
  if (*p == '=') {
    p = skip_white_space(p + 1);
  } else if (*p != '\0') {
    return nullptr;  // a longer key, or a second word
  }
  std::size_t len = std::strlen(p);
  while (len > 0 && ini::is_white_space(static_cast<unsigned char>(p[len - 1]))) --len;
  p[len] = '\0';
  return p;
}

void copy_cut(char* dest, std::size_t dest_size, const char* text) {
  if (dest_size == 0) return;
  const std::size_t n = std::min(std::strlen(text), dest_size - 1);
  std::memcpy(dest, text, n);
  dest[n] = '\0';
}

class OpenFile {
 public:
  explicit OpenFile(ini::LineSource& file) : file_(file) {}
  ~OpenFile() { file_.close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

 private:
  ini::LineSource& file_;
};

}  // namespace

std::int16_t ini_get_string(const char* path, const char* section, const char* key, char* dest, std::size_t dest_size,
                            const char* default_value, ini::LineSource& file) {
  copy_cut(dest, dest_size, default_value != nullptr ? default_value : "");
  const std::size_t section_len = section != nullptr ? std::strlen(section) : 0;
  if (section_len > ini::kMaxSectionName) return -1;
  if (!file.open(path)) return -1;
  const OpenFile closer(file);

  char line[kLineLimit + 1];
  if (section != nullptr) {
    bool in_section = false;
    while (!in_section && file.read_line(line, kLineLimit)) in_section = opens_section(line, section, section_len);
    if (!in_section) return -1;
  }
  const std::size_t key_len = std::strlen(key);
  while (file.read_line(line, kLineLimit)) {
    if (section != nullptr && is_section_header(line)) return -1;
    const char* value = entry_value(line, key, key_len);
    if (value == nullptr) continue;
    if (std::strlen(value) >= dest_size) return -1;
    std::strcpy(dest, value);
    return 0;
  }
  return -1;
}
