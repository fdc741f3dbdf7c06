// TerminalConsole with pipes for its streams: the log output and the keys.
#include "console/terminal_console.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/pipe.h"

#include <string>

namespace {

using test_support::Pipe;

TEST(TerminalConsoleLog, EachScreenGoesOutAsPlainTextBeforeItIsCleared) {
  Pipe keys, out;
  keys.close_write();
  {
    console::TerminalConsole con(keys.read_fd, out.write_fd);
    con.set_attr(0x1E);
    con.goto_xy(3, 2);
    con.write("first \xB2");
    con.pause_ms(0);
    con.flush();
    con.clear_screen();
    con.clear_screen();  // nothing drawn in between: no second copy
    con.write("   ");
    con.clear_screen();  // only blanks: nothing
    con.write("second\r\n");
    con.put_char('!');
  }
  const std::string log = out.drain();
  EXPECT_EQ(log, "\n  first \u2593\nsecond\n!\n");
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST(TerminalConsoleLog, NothingDrawnNothingWritten) {
  Pipe keys, out;
  keys.close_write();
  { console::TerminalConsole con(keys.read_fd, out.write_fd); }
  EXPECT_EQ(out.drain(), "");
}

TEST(TerminalConsoleKeys, KeysComeFromAPipeAndEndOfInputGivesZero) {
  Pipe keys, out;
  ASSERT_EQ(::write(keys.write_fd, "\x1bq", 2), 2);
  keys.close_write();
  console::TerminalConsole con(keys.read_fd, out.write_fd);
  EXPECT_TRUE(con.key_waiting());
  EXPECT_TRUE(con.key_waiting());  // asking twice does not use the key up
  EXPECT_EQ(con.read_key(), 27);
  EXPECT_EQ(con.read_key(), 'q');
  EXPECT_FALSE(con.key_waiting());
  EXPECT_EQ(con.read_key(), 0);  // no wait for ever at the end of input
}

}  // namespace
