// pbhost as a door of another BBS: the stand-in BBS hands it a caller on a
// loopback socket (or the console) with a drop file, and gets the caller
// back on the same connection when the door ends.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "stand_in_bbs.h"

namespace e2e {
namespace {

std::vector<std::string> door_args(const Scratch& scratch, const Library& library,
                                   const std::vector<std::string>& host_args = {}) {
  std::vector<std::string> args{"--host-dir", scratch.str(), "--drive", "G=" + library.events, "--charset", "cp437"};
  args.insert(args.end(), host_args.begin(), host_args.end());
  args.push_back(built("glidran.pex"));
  const auto pex_args = library.pex_args();
  args.insert(args.end(), pex_args.begin(), pex_args.end());
  return args;
}

TEST(E2eDoor, ATelnetCallerIsServedOnTheBbssSocketAndHandedBack) {
  Scratch scratch;
  const Library library(scratch);
  StandInBbs bbs(scratch);
  write_file(bbs.drop_file(), door32_text(door32_lines(bbs.line())));
  bbs.start_door(door_args(scratch, library, {"--nodes", "2", "--trace", scratch / "trace"}));

  const std::string& menu = bbs.caller_waits_for("Select an option");
  ASSERT_NE(menu.find("Select an option"), std::string::npos) << menu;
  EXPECT_NE(static_cast<unsigned char>(menu[0]), 0xFF) << "the BBS has negotiated telnet already";
  EXPECT_NE(menu.find("Welcome, ada!"), std::string::npos);
  EXPECT_NE(menu.find("Node 3 of 3"), std::string::npos) << "the node is the drop file's";
  bbs.caller_types("b");
  EXPECT_NE(bbs.caller_waits_for("You chose Bulletins").find("You chose Bulletins"), std::string::npos);
  bbs.caller_types("Q");
  EXPECT_EQ(bbs.wait_door(), 0) << bbs.door_stderr();
  EXPECT_NE(bbs.hand_back().find("Back to your BBS you go."), std::string::npos);
  EXPECT_EQ(bbs.hand_back().find("Goodbye"), std::string::npos) << "the caller is not leaving the BBS";
  EXPECT_EQ(bbs.door_stderr(), "");
  // Notices go to the BBS's nodes, 1 and 2, and to no other.
  EXPECT_EQ(read_file(library.events + "/JOINED3.1"), user_record("ada"));
  EXPECT_EQ(read_file(library.events + "/LOGOFF3.2"), user_record("ada"));
  EXPECT_EQ(entries(library.events).size(), 4u);
}

TEST(E2eDoor, TheCallerDroppingTheLineEndsTheDoorInOrder) {
  Scratch scratch;
  const Library library(scratch);
  StandInBbs bbs(scratch);
  write_file(bbs.drop_file(), door32_text(door32_lines(bbs.line())));
  bbs.start_door(door_args(scratch, library, {"--nodes", "2"}));
  ASSERT_NE(bbs.caller_waits_for("Select an option").find("Select an option"), std::string::npos);
  bbs.caller_hangs_up();
  EXPECT_EQ(bbs.wait_door(), 0) << bbs.door_stderr();
  EXPECT_EQ(bbs.door_stderr(), "");
  EXPECT_EQ(read_file(library.events + "/LOGOFF3.1"), user_record("ada"));
}

TEST(E2eDoor, ALocalCallerIsServedOnTheConsoleAndTheLineStaysQuiet) {
  Scratch scratch;
  const Library library(scratch);
  StandInBbs bbs(scratch);
  auto lines = door32_lines(bbs.line());
  lines[0] = "0";
  lines[1] = "0";
  write_file(bbs.drop_file(), door32_text(lines));
  write_file(scratch / "keys", "Q");
  bbs.start_door(door_args(scratch, library, {"--nodes", "2"}), scratch / "keys");
  EXPECT_EQ(bbs.wait_door(), 0) << bbs.door_stderr();
  EXPECT_NE(bbs.door_stdout().find("Back to your BBS"), std::string::npos);
  EXPECT_EQ(read_file(library.events + "/JOINED3.1"), user_record("ada"));
  EXPECT_EQ(bbs.hand_back(), "");
}

TEST(E2eDoor, TheMinutesLeftRunOutWithANoticeAndTheCallerHandedBack) {
  Scratch scratch;
  const Library library(scratch);
  StandInBbs bbs(scratch);
  auto lines = door32_lines(bbs.line());
  lines[8] = "1";
  write_file(bbs.drop_file(), door32_text(lines));
  const std::string trace = scratch / "trace";
  bbs.start_door(
      door_args(scratch, library, {"--nodes", "2", "--virtual-clock", "--keys", "30000:b", "--trace", trace}));
  EXPECT_EQ(bbs.wait_door(), 0) << bbs.door_stderr();
  const std::string seen = bbs.hand_back();
  EXPECT_NE(seen.find("You chose Bulletins"), std::string::npos);
  EXPECT_NE(seen.find("Your time here is up"), std::string::npos);
  const auto steps = test_support::lines_of(read_file(trace));
  EXPECT_NE(std::find(steps.begin(), steps.end(), "time_up"), steps.end());
  EXPECT_EQ(bbs.door_stderr(), "");
  EXPECT_TRUE(file_exists(library.events + "/LOGOFF3.1"));
}

TEST(E2eDoor, AHangUpRequestEndsTheDoorButLeavesTheBbssLineUp) {
  Scratch scratch;
  const Library library(scratch);
  write_file(scratch / "HANGUP.ASC", read_file(source_file("samples/HANGUP.ASC")));
  write_file(scratch / "HANGUP.NOW", "");
  StandInBbs bbs(scratch);
  write_file(bbs.drop_file(), door32_text(door32_lines(bbs.line())));
  bbs.start_door(door_args(scratch, library));
  EXPECT_EQ(bbs.wait_door(), 0) << bbs.door_stderr();
  EXPECT_NE(bbs.hand_back().find("SHUTTING DOWN"), std::string::npos);
  EXPECT_FALSE(file_exists(scratch / "HANGUP.NOW"));
}

TEST(E2eDoor, ACallerTheDoorCannotServeGetsOneLineAndNoSession) {
  struct Case {
    const char* what;
    std::size_t line;  // from 1
    const char* value;
    std::string said;
  };
  const std::vector<Case> cases{
      {"an ASCII terminal", 10, "0",
       "This door needs an ANSI terminal: switch your terminal to ANSI and come back.\r\n"},
      {"no minutes left", 9, "0", "You have no time left for this door today.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const Library library(scratch);
    StandInBbs bbs(scratch);
    auto lines = door32_lines(bbs.line());
    lines[c.line - 1] = c.value;
    write_file(bbs.drop_file(), door32_text(lines));
    bbs.start_door(door_args(scratch, library));
    EXPECT_EQ(bbs.wait_door(), 0) << bbs.door_stderr();
    EXPECT_EQ(bbs.hand_back(), c.said);
    EXPECT_EQ(entries(library.events), std::vector<std::string>{}) << "no log-on was announced";
  }
}

// A socket of the given kind that the door inherits, and its number.
struct InheritedSocket {
  explicit InheritedSocket(int type, bool listening = false) : fd(::socket(AF_INET, type, 0)) {
    if (!listening) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 1);
  }
  ~InheritedSocket() { ::close(fd); }
  InheritedSocket(const InheritedSocket&) = delete;
  InheritedSocket& operator=(const InheritedSocket&) = delete;
  int fd;
};

TEST(E2eDoor, AnUnusableDropFileOrLineIsRefusedWithNothingSentToTheCaller) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<std::string(Lines)> drop_file;  // its text from the good lines; nullptr: no file
    std::string error;
  };
  const auto set = [](std::size_t line, std::string value) {
    return [line, value](Lines lines) {
      lines[line - 1] = value;
      return door32_text(lines);
    };
  };
  const InheritedSocket udp(SOCK_DGRAM);
  const InheritedSocket listening(SOCK_STREAM, true);
  int local_pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, local_pair), 0);
  const std::vector<Case> cases{
      {"no drop file", nullptr, "cannot open the drop file"},
      {"too few lines", [](Lines lines) { return door32_text(Lines(lines.begin(), lines.begin() + 6)); },
       "6 of its 11 lines; the handle is missing"},
      {"a non-numeric node", set(11, "three"), "line 11 (node number) is not a number"},
      {"node 0", set(11, "0"), "line 11 (node number) is 0"},
      {"an unknown comm type", set(1, "7"), "line 1 (comm type) is 7"},
      {"a serial line", set(1, "1"), "names a serial line (comm type 1)"},
      {"an unknown emulation", set(10, "9"), "line 10 (emulation) is 9"},
      {"an over-long line", set(4, std::string(300, 'B')), "line 4 is longer than 128 characters"},
      {"binary junk", [](Lines) { return std::string("\x1f\x8b\x08\0\xde\xad", 6); }, "control byte 0x1F"},
      {"a handle not open", set(2, "999"), "comm handle 999 is not an open descriptor"},
      {"a handle that is no socket", set(2, "0"), "comm handle 0 is not a socket"},
      {"a datagram socket", set(2, std::to_string(udp.fd)), "is not a stream (TCP) socket"},
      {"a socket with no caller", set(2, std::to_string(listening.fd)), "is a socket with no caller connected"},
      {"a local stream socket", set(2, std::to_string(local_pair[0])), "is not a TCP socket (IPv4 or IPv6)"},
      {"a node beyond any BBS's", set(11, "32767"), "line 11 (node number) is 32767, outside 1 to 250"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const Library library(scratch);
    StandInBbs bbs(scratch);
    if (c.drop_file) write_file(bbs.drop_file(), c.drop_file(door32_lines(bbs.line())));
    bbs.start_door(door_args(scratch, library));
    EXPECT_EQ(bbs.wait_door(), 1);
    const std::string err = bbs.door_stderr();
    EXPECT_EQ(err.rfind("pbhost: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(bbs.door_stdout(), "");
    EXPECT_EQ(bbs.hand_back(), "");
    EXPECT_EQ(entries(library.events), std::vector<std::string>{});
  }
  ::close(local_pair[0]);
  ::close(local_pair[1]);
}

TEST(E2eDoor, WithoutTheBbssNodesNoOtherNodeIsTold) {
  Scratch scratch;
  const Library library(scratch);
  StandInBbs bbs(scratch);
  auto lines = door32_lines(bbs.line());
  lines[10] = "250";
  write_file(bbs.drop_file(), door32_text(lines));
  bbs.start_door(door_args(scratch, library));
  ASSERT_NE(bbs.caller_waits_for("Select an option").find("Node 250 of 250"), std::string::npos);
  bbs.caller_types("Q");
  EXPECT_EQ(bbs.wait_door(), 0) << bbs.door_stderr();
  EXPECT_EQ(entries(library.events), std::vector<std::string>{}) << "a notice for a node nobody serves";
}

}  // namespace
}  // namespace e2e
