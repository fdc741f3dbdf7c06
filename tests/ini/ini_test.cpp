#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "ini/ini_get_string.h"

namespace {

// Lines straight from the C library: carriage returns reach the reader.
class StdioLines : public ini::LineSource {
 public:
  ~StdioLines() override { close(); }
  bool open(const char* path) override {
    ++opens;
    file_ = std::fopen(path, "r");
    return file_ != nullptr;
  }
  bool read_line(char* buf, int size) override { return std::fgets(buf, size, file_) != nullptr; }
  void close() override {
    if (file_ != nullptr) {
      std::fclose(file_);
      ++closes;
    }
    file_ = nullptr;
  }
  int opens = 0;
  int closes = 0;

 private:
  std::FILE* file_ = nullptr;
};

class IniFile {
 public:
  explicit IniFile(std::string text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "glidran-ini-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    EXPECT_GE(fd, 0);
    ::close(fd);
    path_ = pattern;
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~IniFile() { std::filesystem::remove(path_); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

std::string with_crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct Lookup {
  const char* what;
  const char* file;
  const char* section;  // nullptr: the whole file
  const char* key;
  int result;
  const char* value;  // "DEF" is the default
};

const Lookup kLookups[] = {
    {"plain entry", "[GLIDRAN]\nHANGUP=X.NOW\n", "GLIDRAN", "HANGUP", 0, "X.NOW"},
    {"longer key first is skipped", "[GLIDRAN]\nHANGUP_ANSI=BYE\nHANGUP=X.NOW\n", "GLIDRAN", "HANGUP", 0, "X.NOW"},
    {"white space everywhere, key in lower case", "[GLIDRAN]\n \t hangup \t=  \t X.NOW \t \n", "GLIDRAN", "HANGUP", 0,
     "X.NOW"},
    {"second word after the key", "[G]\nKEY WORD=1\nKEY=2\n", "G", "KEY", 0, "2"},
    {"header in lower case", "[glidran]\nK=v\n", "GLIDRAN", "K", 0, "v"},
    {"text after the header", "[GLIDRAN] ; the scroller\nK=v\n", "GLIDRAN", "K", 0, "v"},
    {"indented header", " [GLIDRAN]\nK=v\n", "GLIDRAN", "K", -1, "DEF"},
    {"header without ]", "[GLIDRAN\nK=v\n", "GLIDRAN", "K", -1, "DEF"},
    {"a longer section name", "[GLIDRANX]\nK=v\n", "GLIDRAN", "K", -1, "DEF"},
    {"nothing after =", "[G]\nK=\n", "G", "K", 0, ""},
    {"only the key", "[G]\n  K  \n", "G", "K", 0, ""},
    {"key before the section", "K=v\n[G]\nL=w\n", "G", "K", -1, "DEF"},
    {"key in the next section", "[G]\nL=w\n[H]\nK=v\n", "G", "K", -1, "DEF"},
    {"a [ line without ] does not end the section", "[G]\n[note\nK=v\n", "G", "K", 0, "v"},
    {"missing section", "[H]\nK=v\n", "G", "K", -1, "DEF"},
    {"semicolon inside a value", "[G]\nK=a;b c\n", "G", "K", 0, "a;b c"},
    {"further equals signs", "[G]\nK = a=b\n", "G", "K", 0, "a=b"},
    {"line starting with ;", "[G]\n;K=v\n", "G", "K", -1, "DEF"},
    {"first section and first entry win", "[G]\nK=1\nK=2\n[G]\nK=3\n", "G", "K", 0, "1"},
    {"no section: headers do not stop", "[A]\nX=1\n[B]\nK=v\n", nullptr, "K", 0, "v"},
    {"bytes of 128 and above are not white space", "[G]\nK=caf\x82\xFF\n", "G", "K", 0, "caf\x82\xFF"},
    {"no line end at the end of the file", "[G]\nK=v", "G", "K", 0, "v"},
};

TEST(IniGetString, LookupsWithLfAndCrLfLineEnds) {
  for (const auto& c : kLookups) {
    for (const bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (crlf ? " (CR LF)" : " (LF)"));
      const IniFile file(crlf ? with_crlf(c.file) : c.file);
      StdioLines lines;
      char dest[256] = "junk";
      EXPECT_EQ(ini_get_string(file.path(), c.section, c.key, dest, sizeof dest, "DEF", lines), c.result);
      EXPECT_STREQ(dest, c.value);
      EXPECT_EQ(lines.opens, 1);
      EXPECT_EQ(lines.closes, 1);
    }
  }
}

TEST(IniGetString, MissingFileKeepsTheDefaultAndCreatesNothing) {
  const auto path = std::filesystem::temp_directory_path() / "glidran-ini-does-not-exist.ini";
  StdioLines lines;
  char dest[16];
  EXPECT_EQ(ini_get_string(path.c_str(), "G", "K", dest, sizeof dest, "DEF", lines), -1);
  EXPECT_STREQ(dest, "DEF");
  EXPECT_FALSE(std::filesystem::exists(path));

  EXPECT_EQ(ini_get_string(path.c_str(), "G", "K", dest, sizeof dest, nullptr, lines), -1);
  EXPECT_STREQ(dest, "");
}

TEST(IniGetString, LinesLongerThan254CharactersAreReadInPieces) {
  // The piece after the first 254 characters is a line of its own.
  const IniFile file("[G]\n" + std::string(254, 'x') + "K=tail\n");
  StdioLines lines;
  char dest[256];
  EXPECT_EQ(ini_get_string(file.path(), "G", "K", dest, sizeof dest, "DEF", lines), 0);
  EXPECT_STREQ(dest, "tail");

  const IniFile longest("[G]\nK=" + std::string(252, 'v') + "\n");
  EXPECT_EQ(ini_get_string(longest.path(), "G", "K", dest, sizeof dest, "DEF", lines), 0);
  EXPECT_EQ(std::string(dest), std::string(252, 'v'));
}

TEST(IniGetString, ValueThatDoesNotFitCountsAsMissing) {
  const IniFile file("[G]\nK=1234567890\nL=123456789\n");
  StdioLines lines;
  char dest[10];
  EXPECT_EQ(ini_get_string(file.path(), "G", "K", dest, sizeof dest, "DEF", lines), -1);
  EXPECT_STREQ(dest, "DEF");
  EXPECT_EQ(ini_get_string(file.path(), "G", "L", dest, sizeof dest, "DEF", lines), 0);
  EXPECT_STREQ(dest, "123456789");

  // Even a default is never written past the destination.
  char small[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(ini_get_string(file.path(), "G", "NONE", small, 3, "DEFAULT", lines), -1);
  EXPECT_STREQ(small, "DE");
  EXPECT_EQ(small[3], 'd');
}

TEST(IniGetString, SectionNameLongerThan79CharactersIsNeverFound) {
  const std::string name(80, 'S');
  const IniFile file("[" + name + "]\nK=v\n");
  StdioLines lines;
  char dest[16];
  EXPECT_EQ(ini_get_string(file.path(), name.c_str(), "K", dest, sizeof dest, "DEF", lines), -1);
  EXPECT_STREQ(dest, "DEF");
  EXPECT_EQ(lines.opens, 0);
}

}  // namespace
