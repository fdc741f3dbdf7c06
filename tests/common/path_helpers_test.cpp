#include "common/path_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using glidran::kPathBufSize;

TEST(Basedir, DirectoryPartOrCurrentDirectory) {
  struct Case {
    const char* path;
    const char* dir;
  };
  const Case cases[] = {
      {"C:\\BBS\\PEX\\PROG.EXE", "C:\\BBS\\PEX\\"},
      {"PROG.EXE", ".\\"},
      {"C:PROG.EXE", ".\\"},
      {"D:/BBS/PROG.EXE", "D:/BBS/"},
      {"", ".\\"},
      {"C:\\BBS\\", "C:\\BBS\\"},
      {"a\\b/c", "a\\"},  // a backslash anywhere wins over a later slash
      {"/usr/local/bin/glxidx", "/usr/local/bin/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const char* dir = glidran::basedir(c.path);
    ASSERT_NE(dir, nullptr);
    EXPECT_STREQ(dir, c.dir);
  }
}

TEST(Basedir, RefusesPathsOverEightyCharacters) {
  const std::string fits = std::string(70, 'a') + "\\PROG.EXE9";  // 80 characters
  ASSERT_EQ(fits.size(), 80u);
  ASSERT_NE(glidran::basedir(fits.c_str()), nullptr);
  EXPECT_EQ(std::string(glidran::basedir(fits.c_str())), std::string(70, 'a') + "\\");
  EXPECT_EQ(glidran::basedir((fits + "X").c_str()), nullptr);
}

TEST(FileChext, ReplacesAppendsOrRemoves) {
  struct Case {
    const char* src;
    const char* ext;
    const char* result;
  };
  const Case cases[] = {
      {"fun", ".glx", "fun.glx"},
      {"fun.txt", ".glx", "fun.glx"},
      {"fun.", ".glx", "fun.glx"},
      {"fun.text", ".glx", "fun.text.glx"},
      {"..\\fun", ".glx", "..\\fun.glx"},
      {"C:\\V1.2\\FUN", ".glx", "C:\\V1.2\\FUN.glx"},
      {"C:\\A.B\\C", ".glx", "C:\\A.B\\C.glx"},
      {"D:/A.B/C", ".glx", "D:/A.B/C.glx"},
      {"fun.txt", nullptr, "fun"},
      {"fun", nullptr, "fun"},
      {"fun.text", nullptr, "fun.text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " + " + (c.ext ? c.ext : "null"));
    char dest[kPathBufSize];
    EXPECT_EQ(glidran::file_chext(dest, c.src, c.ext), dest);
    EXPECT_STREQ(dest, c.result);
  }
}

TEST(FileChext, WorksInPlace) {
  char buf[kPathBufSize] = "GLIDRAN.GLD";
  glidran::file_chext(buf, buf, ".glx");
  EXPECT_STREQ(buf, "GLIDRAN.glx");
}

TEST(Strdel, RemovesWithinTheText) {
  struct Case {
    const char* text;
    std::uint16_t index;
    std::uint16_t n;
    const char* result;
  };
  const Case cases[] = {
      {"abcdef", 2, 2, "abef"}, {"abcdef", 4, 10, "abcd"},  {"abcdef", 0, 6, ""}, {"abc", 3, 1, "abc"},
      {"abc", 7, 2, "abc"},     {"abcdef", 1, 0, "abcdef"}, {"", 0, 5, ""},       {"abcdef", 5, 65535, "abcde"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.index) + " " + std::to_string(c.n));
    char buf[16];
    std::strcpy(buf, c.text);
    EXPECT_EQ(glidran::strdel(buf, c.index, c.n), buf);
    EXPECT_STREQ(buf, c.result);
  }
}

class PathBuffers : public ::testing::Test {
 protected:
  static constexpr const char* kUntouched = "untouched";
  void SetUp() override { std::strcpy(dest, kUntouched); }
  char dest[kPathBufSize];
};

TEST_F(PathBuffers, CopyPathTakesSeventyNineCharactersAndRefusesMore) {
  const std::string longest(79, 'p');
  EXPECT_FALSE(glidran::copy_path(dest, (longest + "p").c_str()));
  EXPECT_STREQ(dest, kUntouched);
  EXPECT_TRUE(glidran::copy_path(dest, longest.c_str()));
  EXPECT_EQ(std::string(dest), longest);
}

TEST_F(PathBuffers, JoinPathRefusesWhatDoesNotFit) {
  const std::string dir(70, 'd');
  EXPECT_FALSE(glidran::join_path(dest, (dir + "\\").c_str(), "glidran.glx"));  // 82 characters
  EXPECT_STREQ(dest, kUntouched);
  EXPECT_TRUE(glidran::join_path(dest, "C:\\BBS\\", "glidran.glx"));
  EXPECT_STREQ(dest, "C:\\BBS\\glidran.glx");
}

TEST_F(PathBuffers, JoinPathAcceptsItsOwnDestination) {
  std::strcpy(dest, "C:\\BBS\\");
  EXPECT_TRUE(glidran::join_path(dest, dest, "glidran.ini"));
  EXPECT_STREQ(dest, "C:\\BBS\\glidran.ini");
}

TEST_F(PathBuffers, ChextPathCountsTheReplacedExtension) {
  // 79 characters once ".txt" becomes ".glx": fits, though src + ext would not.
  const std::string base(75, 'f');
  EXPECT_TRUE(glidran::chext_path(dest, (base + ".txt").c_str(), ".glx"));
  EXPECT_EQ(std::string(dest), base + ".glx");

  std::strcpy(dest, kUntouched);
  EXPECT_FALSE(glidran::chext_path(dest, (base + "ff").c_str(), ".glx"));  // 81 characters
  EXPECT_STREQ(dest, kUntouched);
}

}  // namespace
