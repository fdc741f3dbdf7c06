// The bytes a caller gets from a whole marquee pass, pinned byte for byte:
// the bench's marquee cases, each on a raw pseudo-terminal of its window's
// size, must send exactly the stream in marquee_streams/<case>.bin. Those
// files were written by these same runs of pbhost, from the code of the
// commit that added them; a deliberate change to what the renderer sends
// replaces them, made the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string_view>
#include <tuple>

#include "e2e_support.h"
#include "pty_program.h"

namespace e2e {
namespace {

constexpr std::string_view kMessage = "Be polite in the message bases: your sysop reads every line.";
// A pass of that message over the default band (columns 20-60) is 103
// steps of 80 ms; a key due then is taken at the second pass's first poll,
// so the stream holds the start-up paint, one whole pass and the last frame.
constexpr int kPassMs = 103 * 80;
constexpr std::size_t kContext = 24;

std::string escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  return out;
}

// Empty when the streams agree; else both lengths and where they first
// part, with the bytes around that offset.
std::string difference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
  const auto at = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first - expected.begin());
  const std::size_t from = at > kContext ? at - kContext : 0;
  const auto around = [&](std::string_view bytes) {
    return escaped(bytes.substr(from, at - from)) + " | " + escaped(bytes.substr(at, kContext));
  };
  std::ostringstream out;
  out << "expected " << expected.size() << " bytes, got " << actual.size() << "; first difference at offset " << at
      << " (| marks it)\n  expected: " << around(expected) << "\n  actual:   " << around(actual);
  return out.str();
}

struct Case {
  const char* name;  // of its file in marquee_streams/
  bool text_right;   // text right of the band, else a blank row
  bool line_editing;
  PtySize window;
};

TEST(E2eMarqueeStream, EveryCaseSendsTheBytesOfItsFile) {
  const Case cases[] = {
      {"blank_row_80x25", false, true, {80, 25}}, {"blank_row_no_line_editing_80x25", false, false, {80, 25}},
      {"text_right_80x25", true, true, {80, 25}}, {"text_right_no_line_editing_80x25", true, false, {80, 25}},
      {"blank_row_60x20", false, true, {60, 20}}, {"blank_row_no_line_editing_60x20", false, false, {60, 20}},
      {"text_right_60x20", true, true, {60, 20}}, {"text_right_no_line_editing_60x20", true, false, {60, 20}},
  };
  const Scratch scratch;
  const std::string library = scratch.file("marquee");
  write_file(library + ".gld", std::string(kMessage) + "\r\n");
  const Exit indexed = run({built("glxidx"), "-s", library});
  ASSERT_EQ(indexed.status, 0) << indexed.out << indexed.err;

  std::map<std::tuple<bool, bool, unsigned short>, std::string> streams;  // by text, editing and width
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{built("pbhost"), "--virtual-clock", "--charset", "cp437"};
    // A window below 80x25 gets a notice first, which waits for a key of its own.
    if (c.window.cols < 80 || c.window.rows < 25) argv.insert(argv.end(), {"--keys", "0:x"});
    argv.insert(argv.end(), {"--keys", std::to_string(kPassMs) + ":x"});
    if (!c.line_editing) argv.emplace_back("--no-line-editing");
    if (c.text_right) {
      argv.insert(argv.end(), {built("text_right_of_band.pex"), built("glidran.pex"), "Press any key"});
    } else {
      argv.push_back(built("glidran.pex"));
    }
    argv.insert(argv.end(), {"-s", library, "-r", "1"});

    const Scratch cwd;
    const PtyRun ran = run_on_pty(argv, {"TERM=xterm"}, c.window, cwd.str());
    ASSERT_FALSE(ran.timed_out) << ran.err;
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string file = source_file(std::string("tests/e2e/marquee_streams/") + c.name + ".bin");
    ASSERT_TRUE(file_exists(file)) << file;
    const std::string problem = difference(read_file(file), ran.out);
    EXPECT_TRUE(problem.empty()) << c.name << ": " << problem;
    streams[{c.text_right, c.line_editing, c.window.cols}] = ran.out;
  }

  // A terminal that did not take the small size would pass unseen if its
  // files had been made on it: the small window turns autowrap off.
  for (const Case& c : cases) {
    if (c.window.cols == 80) continue;
    const std::string& small = streams[{c.text_right, c.line_editing, c.window.cols}];
    EXPECT_NE(small.find("\x1b[?7l"), std::string::npos) << c.name << ": autowrap is never turned off";
    EXPECT_NE(small, (streams[{c.text_right, c.line_editing, 80}])) << c.name << ": the same stream as at 80x25";
  }
}

}  // namespace
}  // namespace e2e
