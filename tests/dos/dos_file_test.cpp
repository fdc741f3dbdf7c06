#include "dos/dos_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

using dos::File;

struct Read {
  long tellBefore;
  std::optional<std::string> text;  // nullopt: gets returns nullptr
};

struct TextCase {
  const char* name;
  std::string bytes;
  int limit;
  std::vector<Read> reads;
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

const std::vector<TextCase> kTextCases = {
    {"crlf_lines", "ab\r\ncd\r\n", 180, {{0, "ab\n"}, {4, "cd\n"}, {8, std::nullopt}}},
    {"lf_lines", "ab\ncd\n", 180, {{0, "ab\n"}, {3, "cd\n"}, {6, std::nullopt}}},
    {"cr_mid_line_dropped", "a\rb\r\r\nc", 180, {{0, "ab\n"}, {6, "c"}, {7, std::nullopt}}},
    {"leading_crs_stepped_over", "\r\r\nxy\n", 180, {{2, "\n"}, {3, "xy\n"}, {6, std::nullopt}}},
    {"ctrl_z_ends_text",
     "ab\ncd\x1A"
     "ef\n",
     180,
     {{0, "ab\n"}, {3, "cd"}, {5, std::nullopt}, {5, std::nullopt}}},
    {"cr_before_ctrl_z",
     "a\r\x1A"
     "b",
     180,
     {{0, "a"}, {2, std::nullopt}}},
    {"ctrl_z_first",
     "\x1A"
     "abc\n",
     180,
     {{0, std::nullopt}}},
    {"long_line_cut_at_limit",
     repeat('x', 400) + "\r\n",
     180,
     {{0, repeat('x', 179)}, {179, repeat('x', 179)}, {358, repeat('x', 42) + "\n"}, {402, std::nullopt}}},
    {"line_of_exactly_179",
     repeat('y', 179) + "\r\nz\n",
     180,
     {{0, repeat('y', 179)}, {180, "\n"}, {181, "z\n"}, {183, std::nullopt}}},
    {"last_line_without_lf", "ab\ncd", 180, {{0, "ab\n"}, {3, "cd"}, {5, std::nullopt}}},
    {"limit_two_reads_one_char", "abc\n", 2, {{0, "a"}, {1, "b"}, {2, "c"}, {3, "\n"}, {4, std::nullopt}}},
    {"empty_file", "", 180, {{0, std::nullopt}}},
    {"cp437_bytes_kept", "\xE1\xFA\xFE\r\n", 180, {{0, "\xE1\xFA\xFE\n"}, {5, std::nullopt}}},
};

// The text rules applied one byte at a time, as plainly as they are
// stated: what a file must give, however it buffers its reads.
class ByteModel {
 public:
  ByteModel(std::string bytes, bool text) : bytes_(std::move(bytes)), text_(text) {}

  long tell() {
    while (text_ && pos_ < bytes_.size() && bytes_[pos_] == '\r') ++pos_;
    return static_cast<long>(pos_);
  }
  // lines: gets(); otherwise a block read of n - 1 characters.
  std::string read(int n, bool lines) {
    std::string out;
    while (out.size() + 1 < static_cast<std::size_t>(n) && pos_ < bytes_.size()) {
      const char c = bytes_[pos_];
      if (text_ && c == '\x1A') break;
      ++pos_;
      if (text_ && c == '\r') continue;
      out += c;
      if (lines && c == '\n') break;
    }
    return out;
  }
  void seek(long pos) { pos_ = static_cast<std::size_t>(pos); }

 private:
  std::string bytes_;
  bool text_;
  std::size_t pos_ = 0;
};

// Reads the file to its end with gets(), get_line() and read() in turn, at
// the limits given in turn, and compares every read and position with the
// model's; seeks to the positions given after the reads given.
void expect_model_reads(const std::string& path, const std::string& bytes, const char* mode,
                        const std::vector<int>& limits, const std::vector<std::pair<int, long>>& seeks = {}) {
  auto f = File::open_unix(path, mode);
  ASSERT_NE(f, nullptr);
  ByteModel model(bytes, f->text_mode());
  std::size_t next_seek = 0;
  for (int i = 0;; ++i) {
    SCOPED_TRACE("read " + std::to_string(i));
    if (next_seek < seeks.size() && seeks[next_seek].first == i) {
      ASSERT_EQ(f->seek(seeks[next_seek].second, SEEK_SET), 0);
      model.seek(seeks[next_seek++].second);
    }
    ASSERT_EQ(f->tell(), model.tell());
    const int limit = limits[static_cast<std::size_t>(i) % limits.size()];
    const bool lines = i % 3 != 2;
    const std::string want = model.read(limit, lines);
    char buf[500];
    std::string got;
    if (i % 3 == 0) {
      if (f->gets(buf, limit) != nullptr) got = buf;
    } else if (i % 3 == 1) {
      got.assign(buf, f->get_line(buf, limit));
      if (!got.empty()) {
        ASSERT_EQ(buf[got.size()], '\0');
      }
    } else {
      got.assign(buf, f->read(buf, 1, static_cast<std::size_t>(limit - 1)));
    }
    ASSERT_EQ(got, want);
    if (want.empty() && next_seek == seeks.size()) break;
  }
  EXPECT_TRUE(f->eof());
  EXPECT_FALSE(f->error());
}

class DosFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<File> open(const std::string& bytes, const char* mode) {
    write_file(dir / "data.gld", bytes);
    auto f = File::open_unix(dir.file("data.gld"), mode);
    EXPECT_NE(f, nullptr);
    return f;
  }
  TempDir dir;
};

TEST_F(DosFileTest, TextModeLinesAndPositions) {
  for (const auto& c : kTextCases) {
    SCOPED_TRACE(c.name);
    auto f = open(c.bytes, "r+");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->text_mode());
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i));
      EXPECT_EQ(f->tell(), c.reads[i].tellBefore);
      char buf[500];
      const char* got = f->gets(buf, c.limit);
      if (c.reads[i].text) {
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), *c.reads[i].text);
      } else {
        EXPECT_EQ(got, nullptr);
        EXPECT_TRUE(f->eof());
      }
    }
    EXPECT_FALSE(f->error());
  }
}

TEST_F(DosFileTest, TextModeBlockReadFollowsTheSameRules) {
  auto f = open(
      "a\r\nb\x1A"
      "cd",
      "rt");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(f->read(buf, 1, sizeof(buf)), 3u);
  EXPECT_EQ(std::string(buf, 3), "a\nb");
  EXPECT_TRUE(f->eof());
  EXPECT_EQ(f->tell(), 4);
}

// Reads fetch File::kReadBlock bytes at a time: whatever stands where one
// block ends and the next begins must read as if the file were one piece.
TEST_F(DosFileTest, TextRulesHoldAcrossReadBlocks) {
  const long block = static_cast<long>(File::kReadBlock);
  const std::string filler_line = repeat('f', 58) + "\r\n";
  auto filled_to = [&](long size) {
    std::string text;
    while (static_cast<long>(text.size() + filler_line.size()) <= size) text += filler_line;
    return text + repeat('g', static_cast<std::size_t>(size) - text.size());
  };
  // \032: the DOS end-of-file mark (^Z).
  const char* patterns[] = {"\r\n", "\r\r\n", "\rb\n", "\n\n", "\032ab\n", "\r\032", "\r\n\032"};
  for (const std::string pattern : patterns) {
    for (long shift = 0; shift <= 3; ++shift) {
      SCOPED_TRACE(testing::PrintToString(pattern) + " at block end - " + std::to_string(shift));
      const std::string bytes = filled_to(block - shift) + pattern + "tail\r\n";
      write_file(dir / "data.gld", bytes);
      expect_model_reads(dir.file("data.gld"), bytes, "rt", {180});
    }
  }
  // A 400-character line whose cuts after 179 characters (CRs inside it
  // not counted) fall on either side of the block's end.
  for (long shift = -2; shift <= 2; ++shift) {
    for (const bool crs : {false, true}) {
      SCOPED_TRACE("cut at block end + " + std::to_string(shift) + (crs ? ", CRs inside" : ""));
      std::string line = repeat('c', 400);
      if (crs) line.insert(170, "\r\r");
      const long line_start = block - 179 + shift - (crs ? 2 : 0);
      const std::string bytes = filled_to(line_start) + line + "\r\n" + "end";
      write_file(dir / "data.gld", bytes);
      expect_model_reads(dir.file("data.gld"), bytes, "r+", {180});
    }
  }
}

// Many files of several blocks, dense in CRs and long lines, read at
// limits that cut lines anywhere, with seeks back and forth; text and
// binary mode.
TEST_F(DosFileTest, RandomFilesReadAsTheByteRulesSay) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::size_t size = 3 * File::kReadBlock + rng() % 4096;
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned roll = rng() % 100;
      bytes += roll < 12 ? '\r' : roll < 14 ? '\n' : static_cast<char>('a' + roll % 26);
    }
    if (seed % 3 == 0) bytes[size - 1000 - rng() % 5000] = '\x1A';
    std::vector<std::pair<int, long>> seeks;
    for (int k = 1; k <= 4; ++k) seeks.push_back({k * 40, static_cast<long>(rng() % size)});
    write_file(dir / "data.gld", bytes);
    expect_model_reads(dir.file("data.gld"), bytes, seed % 2 ? "rt" : "rb", {180, 2, 77, 3}, seeks);
  }
}

TEST_F(DosFileTest, AFailedReadIsAnErrorNotTheEnd) {
  write_file(dir / "data.gld", "ab\r\ncd\r\n");
  auto f = File::open_unix(dir.file("data.gld"), "a");  // not open for reading
  ASSERT_NE(f, nullptr);
  char buf[180];
  EXPECT_EQ(f->gets(buf, 180), nullptr);
  EXPECT_TRUE(f->error());
  EXPECT_FALSE(f->eof());
}

// What a read has buffered must not hide what is written after it.
TEST_F(DosFileTest, WritesAreSeenByLaterReads) {
  auto f = open("abcdef\n", "r+b");
  ASSERT_NE(f, nullptr);
  char buf[180];
  ASSERT_EQ(f->get_line(buf, 3), 2u);
  EXPECT_EQ(f->write("XY", 1, 2), 2u);
  EXPECT_EQ(f->tell(), 4);
  ASSERT_NE(f->gets(buf, 180), nullptr);
  EXPECT_STREQ(buf, "ef\n");
  ASSERT_EQ(f->seek(-7, SEEK_CUR), 0);
  ASSERT_NE(f->gets(buf, 180), nullptr);
  EXPECT_STREQ(buf, "abXYef\n");

  auto log = File::open_unix(dir.file("data.gld"), "a+");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->tell(), 0);
  EXPECT_EQ(log->write("g\n", 1, 2), 2u);
  EXPECT_EQ(log->tell(), 9);
  EXPECT_EQ(read_file(dir / "data.gld"), "abXYef\ng\n");
}

TEST_F(DosFileTest, SeekIsRawAndClearsEndOfText) {
  auto f = open("ab\r\ncd\x1A", "r");
  ASSERT_NE(f, nullptr);
  char buf[180];
  ASSERT_NE(f->gets(buf, 180), nullptr);
  ASSERT_NE(f->gets(buf, 180), nullptr);
  EXPECT_EQ(f->gets(buf, 180), nullptr);
  EXPECT_TRUE(f->eof());

  ASSERT_EQ(f->seek(4, SEEK_SET), 0);
  EXPECT_FALSE(f->eof());
  ASSERT_NE(f->gets(buf, 180), nullptr);
  EXPECT_STREQ(buf, "cd");

  ASSERT_EQ(f->seek(2, SEEK_SET), 0);  // onto the CR: it is dropped
  ASSERT_NE(f->gets(buf, 180), nullptr);
  EXPECT_STREQ(buf, "\n");

  ASSERT_EQ(f->seek(0, SEEK_END), 0);
  EXPECT_EQ(f->tell(), 7);  // the physical length, Ctrl-Z included
}

TEST_F(DosFileTest, BinaryModeIsPlain) {
  const std::string bytes =
      "a\r\nb\x1A"
      "c\n";
  auto f = open(bytes, "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->text_mode());
  char buf[180];
  ASSERT_NE(f->gets(buf, 180), nullptr);
  EXPECT_STREQ(buf, "a\r\n");
  EXPECT_EQ(f->tell(), 3);
  ASSERT_NE(f->gets(buf, 180), nullptr);
  EXPECT_STREQ(buf,
               "b\x1A"
               "c\n");
  EXPECT_EQ(f->gets(buf, 180), nullptr);
  EXPECT_TRUE(f->eof());

  ASSERT_EQ(f->seek(0, SEEK_SET), 0);
  char all[16];
  EXPECT_EQ(f->read(all, 1, sizeof(all)), bytes.size());
  EXPECT_EQ(std::string(all, bytes.size()), bytes);
}

TEST_F(DosFileTest, BinaryWriteAtSeekedOffsets) {
  auto f = File::open_unix(dir.file("out.glx"), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->seek(4, SEEK_SET), 0);
  EXPECT_EQ(f->write("\x01\x02", 2, 1), 1u);
  ASSERT_EQ(f->seek(0, SEEK_SET), 0);
  EXPECT_EQ(f->write("AB", 1, 2), 2u);
  EXPECT_EQ(f->close(), 0);
  EXPECT_EQ(read_file(dir / "out.glx"), std::string("AB\0\0\x01\x02", 6));
}

TEST_F(DosFileTest, TextWriteKeepsLineFeedsAsTheyAre) {
  auto f = File::open_unix(dir.file("out.txt"), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->write("a\nb\n", 1, 4), 4u);
  f.reset();  // the destructor closes and flushes
  EXPECT_EQ(read_file(dir / "out.txt"), "a\nb\n");
}

TEST_F(DosFileTest, OpenFailuresSetErrno) {
  errno = 0;
  EXPECT_EQ(File::open_unix(dir.file("missing.gld"), "r+"), nullptr);
  EXPECT_EQ(errno, ENOENT);

  dos::DriveTable drives;
  errno = 0;
  EXPECT_EQ(File::open("Q:\\GLIDRAN.GLD", "r+", drives), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(DosFileTest, OpenThroughDriveLetterIgnoringCase) {
  std::filesystem::create_directory(dir / "Bbs");
  write_file(dir / "Bbs/Glidran.gld", "hello\r\n");
  dos::DriveTable drives;
  drives.map('c', dir.str());
  auto f = File::open("C:\\BBS\\GLIDRAN.GLD", "r+", drives);
  ASSERT_NE(f, nullptr);
  char buf[180];
  ASSERT_NE(f->gets(buf, 180), nullptr);
  EXPECT_STREQ(buf, "hello\n");
}

// What a neighbour may leave under a name: only a regular file opens, no
// open blocks, and a shared folder's link is never followed, even to
// create or truncate a file.
TEST_F(DosFileTest, OnlyRegularFilesOpenAndSharedFoldersRefuseLinks) {
  const TempDir elsewhere;
  write_file(elsewhere / "private", "secret");
  ::mkfifo(elsewhere.file("fifo").c_str(), 0600);
  write_file(dir / "FILE", "plain");
  ::symlink(elsewhere.file("private").c_str(), dir.file("TO_FILE").c_str());
  ::mkfifo(dir.file("FIFO").c_str(), 0600);
  ::symlink(elsewhere.file("fifo").c_str(), dir.file("TO_FIFO").c_str());
  std::filesystem::create_directory(dir / "FOLDER");
  ::symlink("/dev/null", dir.file("TO_DEVICE").c_str());
  ::symlink(elsewhere.file("gone").c_str(), dir.file("DANGLING").c_str());
  dos::DriveTable drives;
  drives.map('G', dir.str());
  dos::FolderListings listings;

  struct Case {
    const char* name;
    int shared_errno;  // 0: opens
    int own_errno;     // links followed
  };
  const Case cases[] = {
      {"FILE", 0, 0},
      {"TO_FILE", ELOOP, 0},
      {"FIFO", ENXIO, ENXIO},
      {"TO_FIFO", ELOOP, ENXIO},
      {"FOLDER", EISDIR, EISDIR},
      {"TO_DEVICE", ELOOP, ENXIO},
      {"DANGLING", ELOOP, ENOENT},
      {"MISSING", ENOENT, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* mode : {"rt", "rb", "r+"}) {
      errno = 0;
      const bool shared = File::open_shared(std::string("G:\\") + c.name, mode, drives, listings) != nullptr;
      EXPECT_EQ(shared ? 0 : errno, c.shared_errno) << mode;
      errno = 0;
      const bool own = File::open_unix(dir.file(c.name), mode) != nullptr;
      EXPECT_EQ(own ? 0 : errno, c.own_errno) << mode;
    }
  }
  for (const char* mode : {"w", "a", "r+"}) {
    EXPECT_EQ(File::open_shared("G:\\TO_FILE", mode, drives, listings), nullptr) << mode;
  }
  EXPECT_EQ(read_file(elsewhere / "private"), "secret");
}

TEST_F(DosFileTest, ASharedFileCreatedByTheHostIsFoundAtOnce) {
  dos::DriveTable drives;
  drives.map('G', dir.str());
  dos::FolderListings listings;
  EXPECT_EQ(File::open_shared("G:\\NEW.TXT", "rt", drives, listings), nullptr);
  ASSERT_NE(File::open_shared("G:\\NEW.TXT", "w", drives, listings), nullptr);
  EXPECT_NE(File::open_shared("G:\\new.txt", "rt", drives, listings), nullptr);
}

TEST_F(DosFileTest, ARegularFileIsReadUpToTheCapHoweverLargeItIs) {
  const std::string huge = dir.file("huge");
  write_file(huge, "start");
  ASSERT_EQ(::truncate(huge.c_str(), 1L << 30), 0);  // a gigabyte, nearly all of it a hole
  const auto bytes = dos::read_regular_file(huge, 65536);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 65536u);
  EXPECT_EQ(bytes->substr(0, 5), "start");
  EXPECT_EQ(dos::read_regular_file(huge, 3), "sta");
  write_file(dir / "small", "all of it");
  EXPECT_EQ(dos::read_regular_file(dir.file("small"), 65536), "all of it");
  ::mkfifo(dir.file("fifo").c_str(), 0600);
  EXPECT_EQ(dos::read_regular_file(dir.file("fifo"), 65536), std::nullopt);
}

}  // namespace
