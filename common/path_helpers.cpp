#include "common/path_helpers.h"

#include <algorithm>
#include <cstring>

namespace glidran {

namespace {

constexpr std::size_t kBasedirBufSize = 81;
constexpr std::size_t kMaxExtLength = 4;  // the dot and up to three characters

// Start of the extension of name (its last dot), or nullptr when it has none.
const char* find_extension(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return nullptr;
  if (std::strlen(dot) > kMaxExtLength) return nullptr;
  if (std::strpbrk(dot, "\\/") != nullptr) return nullptr;
  return dot;
}

// Length file_chext would give, without building it.
std::size_t chext_length(const char* src, const char* ext) {
  const char* dot = find_extension(src);
  const std::size_t kept = dot != nullptr ? static_cast<std::size_t>(dot - src) : std::strlen(src);
  return kept + (ext != nullptr ? std::strlen(ext) : 0);
}

}  // namespace

char* basedir(const char* path) {
  static char buffer[kBasedirBufSize];
  if (std::strlen(path) >= kBasedirBufSize) return nullptr;
  std::strcpy(buffer, path);
  char* sep = std::strrchr(buffer, '\\');
  if (sep == nullptr) sep = std::strrchr(buffer, '/');
  if (sep != nullptr) {
    sep[1] = '\0';
  } else {
    std::strcpy(buffer, ".\\");
  }
  return buffer;
}

char* file_chext(char* dest, const char* src, const char* ext) {
  std::memmove(dest, src, std::strlen(src) + 1);
  char* dot = const_cast<char*>(find_extension(dest));
  if (dot != nullptr) *dot = '\0';
  if (ext != nullptr) std::strcat(dest, ext);
  return dest;
}

char* strdel(char* s, std::uint16_t index, std::uint16_t n) {
  const std::size_t len = std::strlen(s);
  if (index >= len) return s;
  const std::size_t count = index + std::size_t{n} > len ? len - index : n;
  std::memmove(s + index, s + index + count, len - index - count + 1);
  return s;
}

bool copy_path(char (&dest)[kPathBufSize], const char* src) {
  if (std::strlen(src) >= kPathBufSize) return false;
  std::strcpy(dest, src);
  return true;
}

bool join_path(char (&dest)[kPathBufSize], const char* dir, const char* name) {
  const std::size_t dirLength = std::strlen(dir);
  const std::size_t nameLength = std::strlen(name);
  if (dirLength + nameLength >= kPathBufSize) return false;
  // Built aside so that dir or name may be dest itself.
  char joined[kPathBufSize];
  std::copy_n(dir, dirLength, joined);  // the terminator comes with name
  std::memcpy(joined + dirLength, name, nameLength + 1);
  std::memcpy(dest, joined, dirLength + nameLength + 1);
  return true;
}

bool chext_path(char (&dest)[kPathBufSize], const char* src, const char* ext) {
  if (chext_length(src, ext) >= kPathBufSize) return false;
  file_chext(dest, src, ext);
  return true;
}

}  // namespace glidran
