// ini_get_string on any file, section and key, read as the PEX reads it
// (DOS text mode), against a small model of the lookup rules; the value
// must come back terminated inside the caller's buffer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "dos/dos_file.h"
#include "ini/ini_get_string.h"
#include "tests/fuzz/dos_text_model.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::size_t kLineChars = 254;
constexpr std::size_t kMaxSection = 79;

class DosLineSource : public ini::LineSource {
 public:
  bool open(const char* path) override {
    file_ = dos::File::open_unix(path, "rt");
    return file_ != nullptr;
  }
  bool read_line(char* buf, int size) override { return file_ != nullptr && file_->gets(buf, size) != nullptr; }
  void close() override { file_.reset(); }
  bool is_open() const { return file_ != nullptr; }

 private:
  std::unique_ptr<dos::File> file_;
};

bool white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const std::string& line, std::size_t at, const std::string& word) {
  if (line.size() < at + word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(line[at + i]) != lower(word[i])) return false;
  }
  return true;
}

std::size_t skip_white(const std::string& s, std::size_t at) {
  while (at < s.size() && white(s[at])) ++at;
  return at;
}

// The value of key on this line, if the line is key's entry.
std::optional<std::string> entry_value(const std::string& line, const std::string& key) {
  std::size_t at = skip_white(line, 0);
  if (!same_ignoring_case(line, at, key)) return std::nullopt;
  at = skip_white(line, at + key.size());
  if (at == line.size()) return std::string();
  if (line[at] != '=') return std::nullopt;
  std::string value = line.substr(skip_white(line, at + 1));
  while (!value.empty() && white(value.back())) value.pop_back();
  return value;
}

// The value found, or nothing.
std::optional<std::string> model_lookup(const std::optional<std::string>& file, const std::string* section,
                                        const std::string& key) {
  if (section != nullptr && section->size() > kMaxSection) return std::nullopt;
  if (!file) return std::nullopt;
  std::size_t pos = 0;
  auto next_line = [&]() -> std::optional<std::string> {
    const auto read = fuzz::text_line(*file, pos, kLineChars);
    if (!read) return std::nullopt;
    pos = read->next;
    return fuzz::c_string(read->chars);
  };
  if (section != nullptr) {
    bool found = false;
    while (!found) {
      const auto line = next_line();
      if (!line) return std::nullopt;
      found = !line->empty() && (*line)[0] == '[' && same_ignoring_case(*line, 1, *section) &&
              line->size() > section->size() + 1 && (*line)[section->size() + 1] == ']';
    }
  }
  while (const auto line = next_line()) {
    if (section != nullptr && !line->empty() && (*line)[0] == '[' && line->find(']', 1) != std::string::npos) {
      return std::nullopt;
    }
    if (auto value = entry_value(*line, key)) return value;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz::ByteReader input(bytes, size);
  const std::uint8_t flags = input.byte();
  const std::size_t destSize = input.word() % 300;
  const std::string section = fuzz::c_string(input.piece(100));
  const std::string key = fuzz::c_string(input.piece(40));
  const std::string defaultValue = fuzz::c_string(input.piece(40));
  std::optional<std::string> file = input.rest();
  const bool withSection = (flags & 1) == 0;
  if ((flags & 2) != 0) file.reset();

  fuzz::clear_scratch();
  const std::string path = fuzz::scratch_file("glidran.ini");
  if (file) fuzz::write_file(path, *file);

  // Exactly destSize bytes, so that AddressSanitizer sees any write past them.
  std::unique_ptr<char[]> dest(new char[destSize]);
  DosLineSource source;
  const std::int16_t result = ini_get_string(path.c_str(), withSection ? section.c_str() : nullptr, key.c_str(),
                                             dest.get(), destSize, defaultValue.c_str(), source);

  fuzz::check(!source.is_open(), "the file stays open");
  if (file) {
    fuzz::check(fuzz::read_file(path) == *file, "the file changed");
  } else {
    fuzz::check(!fuzz::file_exists(path), "a missing file was created");
  }
  if (destSize == 0) {
    fuzz::check(result == -1, "a value found with no room for it");
    return 0;
  }
  fuzz::check(std::memchr(dest.get(), '\0', destSize) != nullptr, "dest not terminated within its size");

  const auto value = model_lookup(file, withSection ? &section : nullptr, key);
  if (value && value->size() < destSize) {
    fuzz::check(result == 0, "entry not found");
    fuzz::check_equal(dest.get(), *value, "value");
  } else {
    fuzz::check(result == -1, "entry found that is not there (or does not fit)");
    fuzz::check_equal(dest.get(), defaultValue.substr(0, destSize - 1), "default");
  }
  return 0;
}
