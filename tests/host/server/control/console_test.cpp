// The sysop's console in pieces: what goes over its socket, how the socket
// is made, the orders a node takes, the copy of a screen for a watcher who
// falls behind, and the lines and titles the sysop reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/control/console_commands.h"
#include "host/pbhost/server/control/console_node.h"
#include "host/pbhost/server/control/control_protocol.h"
#include "host/pbhost/server/control/control_socket.h"
#include "host/pbhost/server/control/node_channel.h"
#include "host/pbhost/server/control/printable_text.h"
#include "host/pbhost/server/control/server_trust.h"
#include "host/pbhost/server/control/spy_feed.h"
#include "host/pbhost/server/control/sysop_mail.h"
#include "host/pbhost/server/control/watched_connection.h"
#include "test_support.h"

namespace pbhost {
namespace {

using host_test::TempDir;

// Tests the console's parts one by one, from the words of a request to what a caller or watcher
// sees. Words are encoded and decoded, a Console runs them against a node table, and orders travel
// through a socket pair from the listener's end to the node's end, where a wrapped line picks them
// up. Most times are plain numbers handed in, but the shutdown countdown and the look for orders
// run on the real clock, hence bounds and short sleeps there. Messages to callers are files in a
// scratch folder mapped as drive G.
TEST(ControlProtocol, WordsGoOverWholeAndAnythingElseIsNoRequest) {
  const std::vector<std::string> words{"broadcast", "Tea is ready", "", "a\nb"};
  EXPECT_EQ(decode_control_request(encode_control_request(words)), words);
  // The explicit length 5 keeps the NUL inside the view, where a plain literal would end at it.
  // The x behind it has no NUL of its own, so the whole request is refused and not just its tail.
  for (std::string_view bad : {std::string_view(""), std::string_view("who"), std::string_view("who\0x", 5)}) {
    EXPECT_TRUE(decode_control_request(bad).empty()) << bad;
  }
  EXPECT_EQ(encode_control_answer({false, "no\n"}), "error\nno\n");
}

TEST(ControlCommands, TheSysopsTextBecomesOneNodeMessageOrIsRefused) {
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string> cp437;
  };
  // No value in the second field means the text must be refused. The length limit shows in the
  // last two rows: 60 characters pass and 61 do not.
  const Case cases[] = {
      {{"broadcast", "Tea", "is", "ready"}, "Tea is ready"},
      {{"broadcast", "Zo\xc3\xab's \xe2\x96\x91"}, "Zo\x89's \xb0"},  // ë and a shade block
      {{"broadcast", "bell\a"}, std::nullopt},
      {{"broadcast", "\x1b[2J"}, std::nullopt},
      {{"broadcast", "snow \xe2\x98\x83"}, std::nullopt},  // not in code page 437
      {{"broadcast", "\xc3"}, std::nullopt},               // cut UTF-8
      {{"broadcast", "\xc1\x81"}, std::nullopt},           // an overlong 'A'
      {{"broadcast", "\xe0\x81\x81"}, std::nullopt},       // and its three-byte form
      {{"broadcast", std::string(60, 'x')}, std::string(60, 'x')},
      {{"broadcast", std::string(61, 'x')}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string why;
    // The 1 is where the text starts in the words, after the command. The rest is joined with
    // single spaces, so Tea, is and ready become one message.
    EXPECT_EQ(message_text_of(c.words, 1, why), c.cp437) << c.words[1];
    if (!c.cp437) {
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(ControlCommands, WhoListsEveryBusyNodeWithItsCall) {
  NodeTable table(3);
  ASSERT_EQ(table.claim(1000, {"telnet", "[2001:db8::7]:4000"}), 1);
  ASSERT_EQ(table.claim(1000, {"ssh", "192.0.2.1:22"}), 2);
  table.set_terminal(1, "xterm-256color", "utf8");
  // Names are held in code page 437, where 0x81 is ü; the list must show it as the two UTF-8 bytes
  // c3 bc.
  table.log_on(1, "Ann \x81", 1010);
  table.key_pressed(1, 1100);
  // At 1190 the last key, at 1100, is 90 seconds old and shows as 1:30. The time 00:16:50Z is the
  // log-on at 1010 seconds, not the claim at 1000, which would read 00:16:40Z.
  const auto lines = who_lines(table, 1190);
  // The count line, the heading and one row for each of the two busy nodes; the free third node
  // gets no row.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "2 of 3 nodes in use.");
  EXPECT_EQ(lines[1].substr(0, 10), "Node User ");
  for (const char* field :
       {"   1 ", "Ann \xc3\xbc", "telnet", "[2001:db8::7]:4000", "00:16:50Z", "1:30", "xterm-256color", "utf8"}) {
    EXPECT_NE(lines[2].find(field), std::string::npos) << field << " in " << lines[2];
  }
  EXPECT_NE(lines[3].find("(logging on)"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("ssh"), std::string::npos) << lines[3];
  // A letter of two bytes in UTF-8 is one column on the sysop's screen.
  EXPECT_EQ(lines[2].find("telnet"), lines[3].find("ssh") + 1) << lines[2] << "\n" << lines[3];
  // With nobody on, even the heading is left out.
  EXPECT_EQ(who_lines(NodeTable(2), 0), std::vector<std::string>{"0 of 2 nodes in use."});
}

// The sysop's messages to one node wait for each other: a node holds one
// unread message from a sender.
class SysopMessages : public ::testing::Test {
 protected:
  // Ann gets node 1 and Bob node 2, while node 3 stays free. Drive G is the scratch folder and
  // also the event folder, so message files can be looked at directly there.
  SysopMessages() {
    options.nodes = 3;
    options.event_dir = "g:\\";
    drives.map('G', dir.str());
    for (const char* name : {"Ann", "Bob"}) {
      const auto node = table.claim(1000, {"telnet", "192.0.2.1:4000"});
      table.log_on(*node, name, 1000);
    }
  }
  // The sysop sends as sender 0, which no node is.
  static std::string file_for(int node) { return "IN_MSG0." + std::to_string(node); }
  // The sender's name field at the front is cut off. No file gives an empty string, which the
  // tests read as nothing waiting for this caller.
  std::string unread(int node) const {
    const std::string file = dir.file(file_for(node));
    return std::filesystem::exists(file) ? host_test::read_file(file).substr(kUserNameSize) : std::string();
  }
  // Removing the file is what reading a message looks like from outside, and it is the sign the
  // sysop's queue waits for.
  void read_by(int node) const { std::filesystem::remove(dir.file(file_for(node))); }
  TempDir dir;
  ServerSettings options;
  dos::DriveTable drives;
  NodeTable table{3};
};

TEST_F(SysopMessages, EachGoesOnceInOrderAndOnlyToTheCallItWasFor) {
  // A pause of zero between looks lets the ticks below follow one another without sleeping.
  SysopMail mail(options, table, drives, std::chrono::milliseconds(0));
  EXPECT_EQ(mail.send("first", mail.callers()),
            (std::vector<std::string>{"Message sent to node 1.", "Message sent to node 2."}));
  // A message is addressed by node and session together, so it belongs to one call and not to
  // whoever holds the node later. It has to wait because the file of the first is still there.
  EXPECT_EQ(mail.send("second", {{1, table.entry(1).session}}),
            std::vector<std::string>{"Message for node 1 waits until the caller has read the last (1 waiting)."});
  mail.send("third", {{1, table.entry(1).session}});
  mail.on_tick();
  EXPECT_EQ(unread(1).substr(0, 5), "first") << "nothing read yet: nothing replaced";
  for (const char* next : {"second", "third"}) {
    read_by(1);
    // While a message waits the timeout is zero or more, so that the loop comes back to look
    // again; an empty queue gives -1.
    EXPECT_GE(mail.timeout_ms(), 0);
    mail.on_tick();
    EXPECT_EQ(unread(1).substr(0, std::strlen(next)), next);
  }
  read_by(1);
  mail.on_tick();
  EXPECT_EQ(unread(1), "") << "each once";
  EXPECT_EQ(mail.timeout_ms(), -1);

  // Bob leaves with a message waiting; the next caller on node 2 never gets it.
  mail.send("for Bob", {{2, table.entry(2).session}});
  // The release and the new claim put another session on node 2. Node 3 is free too, so the check
  // relies on the claim handing out the lower number.
  table.release(2);
  const auto node = table.claim(1100, {"telnet", "192.0.2.2:4000"});
  table.log_on(*node, "Cy", 1100);
  // Bob's unread first message is cleared away, so the place is free and only the changed session
  // can hold back the waiting one.
  read_by(2);
  mail.on_tick();
  EXPECT_EQ(unread(2), "");
  EXPECT_EQ(mail.timeout_ms(), -1);
}

TEST_F(SysopMessages, ACalledOffShutdownIsToldToThoseToldOfIt) {
  Console console({options, table, drives, [](int) { return -1; }, [] {}});
  ASSERT_TRUE(console.run({"shutdown", "65"}, "alice", -1)->ok);
  // Ann must have read the shutdown notice, or the news that it is called off would have to wait
  // behind it.
  read_by(1);
  table.release(2);
  const auto node = table.claim(1100, {"telnet", "192.0.2.2:4000"});
  table.log_on(*node, "Cy", 1100);  // after the notice: not told of it
  read_by(2);
  ASSERT_TRUE(console.run({"shutdown", "cancel"}, "alice", -1)->ok);
  EXPECT_EQ(unread(1).substr(0, 24), "The shutdown is called o");
  EXPECT_EQ(unread(2), "") << "Cy heard of no shutdown";
}

TEST(ControlCommands, AShutdownWakesForEachNoticeOfItsCountdownAndMayBeCalledOff) {
  ServerSettings options;
  options.nodes = 2;
  NodeTable table(2);
  const dos::DriveTable drives;
  // Counts how often the console asks for the shutdown, which separates a countdown that was
  // called off from one that ran.
  int shut_down = 0;
  Console console({options, table, drives, [](int) { return -1; }, [&] { ++shut_down; }});
  EXPECT_EQ(console.timeout_ms(), -1);
  EXPECT_FALSE(console.run({"shutdown", "cancel"}, "alice", -1)->ok);
  ASSERT_TRUE(console.run({"shutdown", "65"}, "alice", -1)->ok);
  // The next tick is the one-minute notice's, five seconds on.
  EXPECT_GT(console.timeout_ms(), 4000);
  // A range is checked and not exactly 5000, because the real clock has moved on since the command
  // was run.
  EXPECT_LE(console.timeout_ms(), 5000);
  ASSERT_TRUE(console.run({"shutdown", "cancel"}, "alice", -1)->ok);
  EXPECT_EQ(console.timeout_ms(), -1);
  // A tick after the cancel must find no countdown left to finish.
  console.on_tick();
  EXPECT_EQ(shut_down, 0);
  // The delay may be 0 to 3600 seconds: one below, one above and a word that is no number are all
  // refused.
  for (const char* bad : {"-1", "3601", "soon"}) EXPECT_FALSE(console.run({"shutdown", bad}, "alice", -1)->ok) << bad;
  // Zero shuts down within the command itself, with no tick needed.
  ASSERT_TRUE(console.run({"shutdown", "0"}, "alice", -1)->ok);
  EXPECT_EQ(shut_down, 1);
}

TEST(ProcessTitle, ShowsTheNodeAndTransportAndTheCallerOnlyWhenAsked) {
  EXPECT_EQ(node_title(3, "Ann Smith", "telnet", "[2001:db8::7]:4000", TitleShows::NodeOnly),
            "pbhost: node 3 (telnet)");
  // The port is dropped at the last colon, so the colons inside the brackets of an IPv6 address
  // stay.
  EXPECT_EQ(node_title(3, "Ann Smith", "telnet", "[2001:db8::7]:4000", TitleShows::Caller),
            "pbhost: node 3 Ann Smith (telnet [2001:db8::7])");
  EXPECT_EQ(node_title(1, "", "ssh", "192.0.2.1:22", TitleShows::Caller), "pbhost: node 1 logging on (ssh 192.0.2.1)");
  // A line feed in a name becomes a question mark so that the title stays on one line, and 0x81 is
  // turned from code page 437 into ü.
  EXPECT_EQ(node_title(2, "x\ny\x81", "telnet", "1.2.3.4:5", TitleShows::Caller),
            "pbhost: node 2 x?y\xc3\xbc (telnet 1.2.3.4)");
  // Node 0 stands for a call that has no node yet, so the title leaves the number out.
  EXPECT_EQ(node_title(0, "", "web", "192.0.2.1:80", TitleShows::NodeOnly), "pbhost: logging on (web)");
  EXPECT_EQ(node_title(0, "", "web", "192.0.2.1:80", TitleShows::Caller), "pbhost: logging on (web 192.0.2.1)");
}

TEST(ControlClient, ShowsOnlyPrintableTextOfAnAnswer) {
  const struct {
    std::string got, shown;
  } cases[] = {
      {"1 of 8 nodes in use.\n\tAnn\n", "1 of 8 nodes in use.\n\tAnn\n"},
      {"\x1b]0;owned\x07\x1b[31mred\r\n", "?]0;owned??[31mred?\n"},
      {"M\xc3\xbcller \xe2\x94\x80", "M\xc3\xbcller \xe2\x94\x80"},
      {std::string("a\0b", 3), "a?b"},
      {"\xc2\x9b"
       "31m",
       "??31m"},                                        // CSI as a C1 control
      {"\xc0\xaf \xed\xa0\x80 \xe2\x94", "?? ??? ??"},  // overlong, surrogate, cut short
  };
  // Each refused byte gives one question mark, so three bad bytes give three. Of an escape
  // sequence only the ESC is replaced and the rest stays as harmless letters, while line feed and
  // tab pass.
  for (const auto& c : cases) EXPECT_EQ(printable_text(c.got), c.shown) << c.got;
}

TEST(ControlClient, TalksOnlyToAServerOfRootTheSysopOrTheBoardsAccount) {
  constexpr uid_t kMe = 1000, kBoard = 998, kOther = 1001;
  constexpr gid_t kBoardGroup = 997;
  const auto node = [](mode_t type, uid_t owner, gid_t group, mode_t mode) {
    struct stat st {};
    st.st_uid = owner;
    st.st_gid = group;
    st.st_mode = type | mode;
    return st;
  };
  // A folder like /tmp, owned by root and writable by all: anyone can make a socket in it, so here
  // the folder proves nothing about who serves.
  const struct stat tmp = node(S_IFDIR, 0, 0, 01777);
  const auto in_tmp = [&](uid_t owner, gid_t group, mode_t mode) {
    return SocketPlace{node(S_IFSOCK, owner, group, mode), tmp};
  };
  const struct {
    const char* what;
    // The fields are pid, uid and gid, in that order.
    ucred peer;
    SocketPlace place;
    bool trusted;
  } cases[] = {
      {"root's", {1, 0, 0}, in_tmp(kOther, kOther, 0777), true},
      {"my own", {1, kMe, kMe}, in_tmp(kMe, kMe, 0660), true},
      {"the board's, its group's socket", {1, kBoard, kBoardGroup}, in_tmp(kBoard, kBoardGroup, 0660), true},
      {"another's, planted", {1, kOther, kOther}, in_tmp(kOther, kOther, 0666), false},
      {"another's in the board's group", {1, kOther, kBoardGroup}, in_tmp(kOther, kOther, 0660), false},
      {"the board's, open to all", {1, kBoard, kBoardGroup}, in_tmp(kBoard, kBoardGroup, 0666), false},
      {"the board's, someone else's file", {1, kBoard, kBoardGroup}, in_tmp(kOther, kBoardGroup, 0660), false},
      {"in the server's own run folder",
       {1, kOther, kOther},
       {node(S_IFSOCK, kOther, kOther, 0660), node(S_IFDIR, kOther, kOther, 0750)},
       true},
      {"in a run folder its group may write",
       {1, kOther, kOther},
       {node(S_IFSOCK, kOther, kOther, 0660), node(S_IFDIR, kOther, kOther, 0770)},
       false},
      {"another's socket in the server's folder",
       {1, kOther, kOther},
       {node(S_IFSOCK, kBoard, kOther, 0660), node(S_IFDIR, kOther, kOther, 0750)},
       false},
  };
  for (const auto& c : cases) {
    // Root and the caller's own uid pass at once. A peer in the board's group passes if it owns
    // the socket and others have no access to it. Any other peer must own both the socket and its
    // folder, and the folder's group may not write: 0750 passes, 0770 does not.
    const ServerCheck check = check_server(c.peer, c.place, kMe, kBoardGroup);
    EXPECT_EQ(check.trusted, c.trusted) << c.what;
    if (!c.trusted) {
      EXPECT_NE(check.why.find("uid"), std::string::npos) << check.why;
    }
  }
  // This is the third row again, the board's own socket. With no group to compare with, that way
  // in is closed.
  EXPECT_FALSE(check_server({1, kBoard, kBoardGroup}, in_tmp(kBoard, kBoardGroup, 0660), kMe, std::nullopt).trusted)
      << "no board group on this machine";
}

TEST(ControlCommands, AnUpgradeAnswersWhetherTheNewProgramPassedItsCheck) {
  ServerSettings options;
  NodeTable table(1);
  const dos::DriveTable drives;
  // The console calls the check anew for each upgrade and takes an empty string as passed, so
  // changing this variable changes the next answer.
  std::string check_says;
  Console console({options, table, drives, [](int) { return -1; }, [] {}, [&] { return check_says; }});
  const auto passed = console.run({"upgrade"}, "alice", -1);
  EXPECT_TRUE(passed->ok);
  EXPECT_NE(passed->text.find("the callers stay on"), std::string::npos) << passed->text;
  check_says = "/usr/bin/pbhost failed its check (exit status 2)";
  const auto failed = console.run({"upgrade"}, "alice", -1);
  EXPECT_FALSE(failed->ok);
  EXPECT_NE(failed->text.find(check_says + "; the listener serves on"), std::string::npos) << failed->text;
  EXPECT_FALSE(console.run({"upgrade", "now"}, "alice", -1)->ok);
  // The upgrade check is left out of the setup here, and the command must then be refused and not
  // crash on an empty function.
  Console without({options, table, drives, [](int) { return -1; }, [] {}});
  EXPECT_FALSE(without.run({"upgrade"}, "alice", -1)->ok);
}

// A path for a socket in a scratch folder, short enough for sun_path.
std::string socket_path(const TempDir& dir) { return dir.file("control"); }

TEST(ControlSocket, MadeGroupOnlyAndNeverInPlaceOfSomethingElse) {
  TempDir dir;
  const std::string path = socket_path(dir);
  const ControlSocket made = open_control_socket(path);
  ASSERT_GE(made.fd, 0) << made.error;
  struct stat there {};
  // lstat looks at the path itself, so a link to a socket would not pass for one.
  ASSERT_EQ(::lstat(path.c_str(), &there), 0);
  EXPECT_TRUE(S_ISSOCK(there.st_mode));
  EXPECT_EQ(there.st_mode & 0777, 0660u);
  EXPECT_TRUE(::fcntl(made.fd, F_GETFD) & FD_CLOEXEC);

  // The first socket is still open and listening, and its file alone must not be taken for a
  // leftover.
  const ControlSocket second = open_control_socket(path);
  EXPECT_LT(second.fd, 0);
  EXPECT_NE(second.error.find("another listener"), std::string::npos) << second.error;

  // Gone without removing its file: the next listener takes the place.
  ::close(made.fd);
  const ControlSocket after_crash = open_control_socket(path);
  EXPECT_GE(after_crash.fd, 0) << after_crash.error;
  // The made socket is handed over along with the path, and the file goes while the descriptor is
  // still open.
  remove_control_socket(path, after_crash);
  EXPECT_FALSE(std::filesystem::exists(path));
  ::close(after_crash.fd);

  host_test::write_file(path, "the sysop's notes");
  EXPECT_LT(open_control_socket(path).fd, 0);
  EXPECT_EQ(host_test::read_file(path), "the sysop's notes");
  std::filesystem::remove(path);
  // The link points at nothing. Opening must fail without following it, or a socket would appear
  // at the link's target.
  std::filesystem::create_symlink(dir.file("elsewhere"), path);
  EXPECT_LT(open_control_socket(path).fd, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
  // A name of 120 characters does not fit in sun_path, which holds 108 bytes on Linux; it must be
  // refused and not cut to another path.
  EXPECT_LT(open_control_socket(dir.str() + "/" + std::string(120, 'n')).fd, 0);
}

TEST(NodeChannel, OrdersArriveWholeAndASpyOrderBringsItsConnection) {
  auto channel = make_node_channel();
  ASSERT_TRUE(channel);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_TRUE(send_node_order(channel->listener_end, {NodeOrder::HangUp, "alice", "Bye"}));
  // The descriptor travels with the message, so the sender can close its own copy at once, before
  // the node has received anything.
  ASSERT_TRUE(send_node_order(channel->listener_end, {NodeOrder::Spy, "bob", {}, pair[0]}));
  ::close(pair[0]);
  // Not a well-formed order: dropped.
  ASSERT_EQ(::send(channel->listener_end, "nonsense", 8, 0), 8);
  const auto hang_up = receive_node_order(channel->node_end);
  ASSERT_TRUE(hang_up);
  EXPECT_EQ(hang_up->order, NodeOrder::HangUp);
  EXPECT_EQ(hang_up->asked_by, "alice");
  EXPECT_EQ(hang_up->reason, "Bye");
  const auto spy = receive_node_order(channel->node_end);
  ASSERT_TRUE(spy);
  ASSERT_EQ(spy->order, NodeOrder::Spy);
  ASSERT_GE(spy->fd, 0);
  // Bytes written to the received descriptor come out at the pair's other end, which proves it is
  // the same socket and not just a valid number.
  ASSERT_EQ(::write(spy->fd, "seen", 4), 4);
  char got[4];
  ASSERT_EQ(::read(pair[1], got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "seen");
  // The malformed order is next in the queue, and reading it must give nothing.
  EXPECT_FALSE(receive_node_order(channel->node_end));
  for (int fd : {spy->fd, pair[1], channel->listener_end, channel->node_end}) ::close(fd);
}

// Takes in what the watcher has been sent by now.
void drain(int fd, std::string& got) {
  char buffer[65536];
  // Without waiting, recv gives -1 once the buffer is empty and 0 once the other end is closed;
  // both end the loop.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
}

// All of it, as the watcher's screen shows it.
term::AnsiScreen watcher_screen(const std::string& got, term::Charset charset) {
  // The greeting must come first and exactly once. It is taken off before the bytes reach the
  // emulated screen, which would otherwise differ from the caller's.
  const std::string greeting = spy_greeting(charset);
  EXPECT_EQ(got.substr(0, greeting.size()), greeting);
  term::AnsiScreen screen(charset);
  screen.feed(std::string_view(got).substr(greeting.size()));
  return screen;
}

TEST(SpyFeed, AWatcherWhoFallsBehindMissesBytesButNeverTheScreen) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // A small send buffer makes the feed fall behind early in the loop.
  const int small = 4096;
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  term::AnsiScreen caller(term::Charset::Utf8);
  caller.feed("\x1b[2J\x1b[1;1HBefore anyone watched");
  SpyFeed feed(pair[0], term::Charset::Utf8);
  feed.start(caller);
  // Far more than the socket holds, with colours and moves to be cut anywhere.
  for (int i = 0; i < 3000; ++i) {
    // Row, column and colour run at different lengths: step 26 goes to row 2, column 27 in colour
    // 2. So the writes spread over the screen and a lost one shows.
    const std::string frame = "\x1b[" + std::to_string(1 + i % 25) + ";" + std::to_string(1 + i % 70) + "H\x1b[3" +
                              std::to_string(i % 8) + "m\xe2\x96\x91 step " + std::to_string(i);
    // The caller's screen takes the bytes before the feed does, because copy is given the screen
    // as it stands after them.
    caller.feed(frame);
    feed.copy(frame, caller);
  }
  // A full socket is a slow watcher, not a lost one, so the feed must still be open.
  ASSERT_TRUE(feed.open());
  std::string got;
  drain(pair[1], got);  // there is room again
  const std::string last = "\x1b[25;1HThe end";
  caller.feed(last);
  feed.copy(last, caller);
  feed.check_gone();  // what was left over goes too
  drain(pair[1], got);
  const term::AnsiScreen seen = watcher_screen(got, term::Charset::Utf8);
  for (int row = 1; row <= term::kRows; ++row) {
    for (int col = 1; col <= term::kCols; ++col) {
      // Characters are compared here, cell by cell from 1; colours are not.
      ASSERT_EQ(seen.grid().at(col, row).ch, caller.grid().at(col, row).ch) << col << "," << row;
    }
  }
  ::close(pair[1]);
  EXPECT_TRUE(feed.check_gone());
}

// A caller's line that keeps what it is sent.
class RecordingLine final : public Connection {
 public:
  std::optional<unsigned char> read_key(int) override {
    if (keys.empty()) return std::nullopt;
    return take();
  }
  bool ended() const override { return false; }
  bool send(std::string_view bytes) override {
    sent += bytes;
    return true;
  }
  std::string keys;
  std::string sent;

 private:
  unsigned char take() {
    const auto key = static_cast<unsigned char>(keys[0]);
    keys.erase(0, 1);
    return key;
  }
};

TEST(WatchedConnection, TheSysopsHangUpEndsTheLineWithTheReason) {
  auto channel = make_node_channel();
  ASSERT_TRUE(channel);
  auto line = std::make_unique<RecordingLine>();
  // The wrapper takes over the line, so this reference stays good only as long as the wrapper
  // lives.
  RecordingLine& seen = *line;
  int keys = 0;
  WatchedConnection watched(std::move(line),
                            {1, "1.2.3.4:5", channel->node_end, term::Charset::Cp437, [&] { ++keys; }});
  seen.keys = "a";
  EXPECT_EQ(watched.read_key(0), 'a');
  EXPECT_EQ(keys, 1);
  ASSERT_TRUE(watched.send("menu"));
  ASSERT_TRUE(send_node_order(channel->listener_end, {NodeOrder::HangUp, "alice", "Maintenance"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // orders are looked for now and then
  seen.keys = "b";
  // The b is ready on the line, but the order comes first: no key is handed out once the sysop has
  // hung up.
  EXPECT_EQ(watched.read_key(0), std::nullopt);
  EXPECT_TRUE(watched.ended());
  EXPECT_TRUE(watched.hung_up_by_sysop());
  EXPECT_NE(seen.sent.find("The sysop has ended your call: Maintenance"), std::string::npos) << seen.sent;
  EXPECT_FALSE(watched.send("more")) << "nothing is drawn over the goodbye";
  ::close(channel->listener_end);
}

}  // namespace
}  // namespace pbhost
