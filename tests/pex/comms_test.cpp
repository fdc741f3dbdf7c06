#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pex/alerts.h"
#include "pex/comms.h"
#include "pex/delete_files.h"
#include "pex/run_settings.h"
#include "tests/pex/scroller_fixture.h"

namespace {

namespace fs = std::filesystem;
using testhost::print_op;
using testhost::printed_texts;
using testhost::RecordingHost;
using testhost::RunEnd;
using testhost::write_file;
using Ops = std::vector<std::string>;

using testhost::message_record;
using testhost::user_record;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

long long changed_ns(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec : -1;
}

// Writes the files in the order given, each changed after the one before:
// the kernel's clock may give two quick writes the same time.
void write_in_order(const std::vector<std::pair<fs::path, std::string>>& files) {
  long long last = -1;
  for (const auto& [path, bytes] : files) {
    write_file(path, bytes);
    while (changed_ns(path) <= last) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      write_file(path, bytes);
    }
    last = changed_ns(path);
  }
}

const Ops kEnterPrompt = {"goto_xy 28 15", "set_color 12", print_op("Press "),        "set_color 14",
                          print_op("<"),   "set_color 4",  print_op("ENTER"),         "set_color 14",
                          print_op("> "),  "set_color 12", print_op("to continue...")};

// The manager called directly, after the start-up has read its settings.
class Comms : public testhost::ScrollerTest {
 protected:
  Comms() {
    pex::begin_run();
    configure();
  }
  void configure() {
    std::strcpy(pex::run().iniPath, "D:\\PB\\glidran.ini");
    host.publish_host_data();
    pex::load_config();
    host.openedPaths.clear();
  }
  int check(pex::EventKind kind) {
    const char* base = kind == pex::EvMessage ? pex::run().inMsgBase
                       : kind == pex::EvLogOn ? pex::run().joinedBase
                                              : pex::run().logoffBase;
    return pex::check_node_events(base, kind);
  }
  // The notice: from its first line to the end of the trace.
  Ops notice() const { return testhost::ops_from(host.ops, "goto_xy 1 10"); }
};

TEST_F(Comms, NoticeOfAMessage) {
  write_file(events() / "IN_MSG1.1", message_record("Alice", "Lunch at noon?"));
  host.keys = {'x', 13};
  EXPECT_EQ(check(pex::EvMessage), 1);
  Ops expected = {"goto_xy 1 10",
                  "set_color 9",
                  print_op("     You have a message from:  "),
                  "set_color 1",
                  print_op("Alice"),
                  "set_color 9",
                  print_op(", on node "),
                  "set_color 1",
                  print_op("1"),
                  "set_color 9",
                  print_op("."),
                  "goto_xy 1 12",
                  "set_color 9",
                  print_op("     Message:  "),
                  "set_color 1",
                  print_op("Lunch at noon?")};
  testhost::append(expected, kEnterPrompt);
  testhost::append(expected, {"poll_key 120", "poll_key 13", "set_color 1"});
  EXPECT_EQ(notice(), expected);
  EXPECT_EQ(pex::run().lastKey, 13);
}

// The sysop sends as node 0, which no node is: the notice names no node,
// and the result still ends the run.
TEST_F(Comms, NoticeOfAMessageFromTheSysop) {
  write_file(events() / "IN_MSG0.1", message_record("Sysop", "Back in 5"));
  host.keys = {13};
  EXPECT_EQ(check(pex::EvMessage), pex::kSysopShown);
  EXPECT_GT(pex::kSysopShown, 0x7FFF);
  Ops expected = {"goto_xy 1 10",
                  "set_color 9",
                  print_op("     You have a message from:  "),
                  "set_color 1",
                  print_op("Sysop"),
                  "set_color 9",
                  print_op("."),
                  "goto_xy 1 12",
                  "set_color 9",
                  print_op("     Message:  "),
                  "set_color 1",
                  print_op("Back in 5")};
  testhost::append(expected, kEnterPrompt);
  testhost::append(expected, {"poll_key 13", "set_color 1"});
  EXPECT_EQ(notice(), expected);
  EXPECT_FALSE(fs::exists(events() / "IN_MSG0.1"));

  // Only messages come from the sysop.
  write_file(events() / "JOINED0.1", user_record("Sysop"));
  EXPECT_EQ(check(pex::EvLogOn), 0);
  EXPECT_TRUE(fs::exists(events() / "JOINED0.1"));
}

TEST_F(Comms, NoticesOfLogOnAndLogOff) {
  // Text mode turns the CR LF into one line feed, which is trimmed away.
  write_file(events() / "JOINED1.1", user_record("Bob Smith\r\n"));
  write_file(events() / "LOGOFF1.1", user_record(std::string(39, 'L')));  // never cut
  for (const auto kind : {pex::EvLogOn, pex::EvLogOff}) {
    host.ops.clear();
    host.type("\r");
    EXPECT_EQ(check(kind), 1);
    const bool on = kind == pex::EvLogOn;
    Ops expected = {"goto_xy 1 10",
                    "set_color 1",
                    print_op(on ? "     Bob Smith " : "     " + std::string(39, 'L') + " "),
                    "set_color 9",
                    print_op(on ? "has logged on to node " : "has logged off of node "),
                    "set_color 1",
                    print_op("1"),
                    "set_color 9",
                    print_op(".")};
    testhost::append(expected, kEnterPrompt);
    testhost::append(expected, {"poll_key 13", "set_color 1"});
    EXPECT_EQ(notice(), expected);
  }
}

TEST_F(Comms, RecordFieldsAsShown) {
  struct Case {
    const char* what;
    std::string record;
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"sender cut to 36", message_record(std::string(39, 'N'), "t"), std::string(36, 'N'), "t"},
      {"trailing spaces after the cut", message_record(std::string(33, 'a') + "    zz", "t"), std::string(33, 'a'),
       "t"},
      {"60-byte text without NUL", message_record("Al", std::string(60, 'T')), "Al", std::string(60, 'T')},
      {"empty file", "", "", ""},
      {"short file", "Ca", "Ca", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(events() / "IN_MSG1.1", c.record);
    host.ops.clear();
    host.type("\r");
    EXPECT_EQ(check(pex::EvMessage), 1);
    const auto texts = printed_texts(notice());
    EXPECT_EQ(texts[1], c.name);
    EXPECT_EQ(texts[6], c.text);
    EXPECT_FALSE(fs::exists(events() / "IN_MSG1.1"));
  }
}

TEST_F(Comms, ControlBytesFromOtherUsersNeverReachTheTerminal) {
  write_file(events() / "IN_MSG1.1", message_record("Eve\x1b[2J\x0c\x07", "hi\x1b[0m\x7f\x01\x05!"));
  write_file(events() / "JOINED1.1", user_record("Mal\x1b[5m\x03\ty"));
  host.keys = {13, 13};
  EXPECT_EQ(check(pex::EvMessage), 1);
  EXPECT_EQ(check(pex::EvLogOn), 1);
  const auto texts = printed_texts(host.ops);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Eve.[2J.."), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "hi.[0m...!"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "     Mal.[5m..y "), texts.end());
}

TEST_F(Comms, EventFilesAreDeletedEvenReadOnly) {
  for (const bool can_rename : {true, false}) {
    SCOPED_TRACE(can_rename ? "claimed first" : "read, then deleted");
    host.failRename = !can_rename;
    write_file(events() / "IN_MSG1.1", message_record("A", "B"));
    fs::permissions(events() / "IN_MSG1.1", fs::perms::owner_read | fs::perms::group_read);
    host.type("\r");
    EXPECT_EQ(check(pex::EvMessage), 1);
    EXPECT_TRUE(names_in(events()).empty());
    EXPECT_EQ(host.open_files(), 0u);
  }
}

TEST_F(Comms, FileThatCannotBeDeletedIsShownAgain) {
  host.failRename = true;
  host.failUnlink = true;
  write_file(events() / "IN_MSG1.1", message_record("A", "B"));
  host.keys = {13, 13};
  EXPECT_EQ(check(pex::EvMessage), 1);
  EXPECT_EQ(check(pex::EvMessage), 1);
  EXPECT_EQ(names_in(events()), std::vector<std::string>{"IN_MSG1.1"});
}

TEST_F(Comms, EventWrittenAgainWhileTheFirstIsHandledIsKept) {
  write_file(events() / "IN_MSG1.1", message_record("first", "1"));
  // The peer writes its next message the moment the first one is read...
  bool written = false;
  host.onRead = [&](RecordingHost&) {
    if (!written) write_file(events() / "IN_MSG1.1", message_record("second", "2"));
    written = true;
  };
  // ...and a log-on while the notice waits for Enter.
  host.onPoll = [&](RecordingHost& h) {
    if (h.polls == 1) write_file(events() / "JOINED1.1", user_record("third"));
  };
  host.keys = {13, 13, 13};
  EXPECT_EQ(check(pex::EvMessage), 1);
  EXPECT_EQ(names_in(events()), (std::vector<std::string>{"IN_MSG1.1", "JOINED1.1"}));
  EXPECT_EQ(check(pex::EvMessage), 1);
  EXPECT_EQ(check(pex::EvLogOn), 1);
  const auto texts = printed_texts(host.ops);
  for (const char* shown : {"first", "second", "     third "}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), shown), texts.end()) << shown;
  }
  EXPECT_TRUE(names_in(events()).empty());
}

TEST_F(Comms, AlertLayoutFollowsTheWidth) {
  struct Case {
    std::int16_t width;
    bool incomingInBand;
    bool shutdownInBand;
  };
  const Case cases[] = {{19, false, false}, {20, false, true}, {28, false, true}, {29, true, true}};
  const std::string screen_incoming = std::string(26, ' ') + "***Incoming Communication***" + std::string(26, ' ');
  const std::string screen_shutdown = std::string(30, ' ') + "***SHUTTING DOWN***" + std::string(31, ' ');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    pex::run().scrollWidth = c.width;
    pex::run().scrollX = 3;
    pex::run().scrollY = 9;

    write_file(events() / "IN_MSG1.1", "");
    host.ops.clear();
    host.type("\r");
    check(pex::EvMessage);
    char field[256];
    pex::center_text(field, "***Incoming Communication***", static_cast<std::uint16_t>(c.width));
    if (c.incomingInBand) {
      EXPECT_EQ(Ops(host.ops.begin(), host.ops.begin() + 3), (Ops{"set_color 8", "goto_xy 3 9", print_op(field)}));
      // The sweep ends, then the reset and the banner on a cleared screen.
      const Ops tail = testhost::ops_from(host.ops, print_op("\x1b[0m"));
      EXPECT_EQ(tail[1], print_op("\x1b[0m"));
      EXPECT_EQ(tail[2], "goto_xy 1 1");
      EXPECT_EQ(tail[9], "goto_xy 1 10");
    } else {
      EXPECT_EQ(host.ops[0], print_op("\x1b[0m"));
      EXPECT_EQ(host.ops[1], print_op("\x1b[0m"));
      EXPECT_EQ(host.ops[2], "goto_xy 1 1");
      EXPECT_EQ(Ops(host.ops.begin() + 9, host.ops.begin() + 12),
                (Ops{"set_color 8", "goto_xy 2 8", print_op(screen_incoming)}));
    }

    host.ops.clear();
    write_file(node_dir() / "HANGUP.NOW", "");
    EXPECT_THROW(pex::check_hangup(pex::run().hangupPath), testhost::PexExit);
    pex::center_text(field, "***SHUTTING DOWN***", static_cast<std::uint16_t>(c.width));
    if (c.shutdownInBand) {
      EXPECT_EQ(Ops(host.ops.begin(), host.ops.begin() + 3), (Ops{"goto_xy 3 9", "set_color 8", print_op(field)}));
      EXPECT_EQ(host.ops[20], print_op("\x1b[0m"));
    } else {
      EXPECT_EQ(host.ops[0], print_op("\x1b[0m"));
      EXPECT_EQ(Ops(host.ops.begin() + 9, host.ops.begin() + 12),
                (Ops{"goto_xy 2 8", "set_color 8", print_op(screen_shutdown)}));
    }
  }
}

TEST_F(Comms, AlertFieldNeverWiderThan255) {
  for (const std::int16_t width : {300, -1}) {
    pex::run().scrollWidth = width;
    write_file(events() / "IN_MSG1.1", "");
    host.ops.clear();
    host.type("\r");
    check(pex::EvMessage);
    EXPECT_EQ(printed_texts(host.ops)[0].size(), 255u) << width;
  }
}

TEST_F(Comms, NoNodesNoLookups) {
  host.config.node_count = 0;
  write_file(events() / "IN_MSG1.1", "");
  EXPECT_EQ(check(pex::EvMessage), 0);
  host.config.node_count = -3;
  EXPECT_EQ(check(pex::EvMessage), 0);
  EXPECT_TRUE(host.openedPaths.empty());
  EXPECT_TRUE(host.ops.empty());
}

TEST_F(Comms, SettingsAndTheirLimits) {
  struct Case {
    const char* what;
    std::string ini;  // "-" for no file
    const char* inMsgBase;
    const char* hangupPath;
    std::string hangupAnsi;
  };
  const std::string dir73 = "G:\\" + std::string(69, 'd') + "\\";
  const Case cases[] = {
      {"no INI file", "-", "g:\\IN_MSG", "D:\\NODE\\HANGUP.NOW", "HANGUP"},
      {"all three set", "[Glidran]\nDQP_MSG = G:\\EV\\\nHANGUP=STOP.NOW\nHANGUP_ANSI=BYE\n", "G:\\EV\\IN_MSG",
       "D:\\NODE\\STOP.NOW", "BYE"},
      {"directory of 73: its bases just fit", "[GLIDRAN]\nDQP_MSG=" + dir73 + "\n", nullptr, "D:\\NODE\\HANGUP.NOW",
       "HANGUP"},
      {"directory of 74: no base fits", "[GLIDRAN]\nDQP_MSG=" + dir73 + "x\n", "g:\\IN_MSG", "D:\\NODE\\HANGUP.NOW",
       "HANGUP"},
      {"value longer than its buffer", "[GLIDRAN]\nDQP_MSG=" + std::string(120, 'v') + "\n", "g:\\IN_MSG",
       "D:\\NODE\\HANGUP.NOW", "HANGUP"},
      {"hang-up file too long behind the host directory", "[GLIDRAN]\nHANGUP=" + std::string(72, 'h') + "\n",
       "g:\\IN_MSG", "D:\\NODE\\HANGUP.NOW", "HANGUP"},
      {"longest screen name", "[GLIDRAN]\nHANGUP_ANSI=" + std::string(79, 's') + "\n", "g:\\IN_MSG",
       "D:\\NODE\\HANGUP.NOW", std::string(79, 's')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(pb() / "glidran.ini");
    if (c.ini != "-") write_file(pb() / "glidran.ini", c.ini);
    configure();
    EXPECT_EQ(std::string(pex::run().inMsgBase), c.inMsgBase != nullptr ? c.inMsgBase : dir73 + "IN_MSG");
    EXPECT_EQ(std::strlen(pex::run().joinedBase), std::strlen(pex::run().inMsgBase));
    EXPECT_EQ(std::strlen(pex::run().logoffBase), std::strlen(pex::run().inMsgBase));
    EXPECT_STREQ(pex::run().hangupPath, c.hangupPath);
    EXPECT_EQ(std::string(pex::run().hangupAnsi), c.hangupAnsi);
    EXPECT_EQ(host.open_files(), 0u);
  }
}

TEST_F(Comms, DeleteFilesByPattern) {
  write_file(events() / "IN_MSG2.1", "");
  write_file(events() / "in_msg3.1", "");
  write_file(events() / "JOINED2.1", "");
  fs::create_directories(events() / "IN_MSG4.1");
  fs::permissions(events() / "in_msg3.1", fs::perms::owner_read);
  EXPECT_EQ(pex::delete_files("G:\\IN_MSG*.1"), 0);
  EXPECT_EQ(names_in(events()), (std::vector<std::string>{"IN_MSG4.1", "JOINED2.1"}));
  EXPECT_EQ(pex::delete_files("G:\\NOTHING.*"), 0);
  host.failUnlink = true;
  EXPECT_EQ(pex::delete_files("G:\\JOINED*.*"), -1);
}

// Whole runs of the scroller with events waiting.
class EventRuns : public testhost::ScrollerTest {
 protected:
  EventRuns() { library({"hello"}); }
};

TEST_F(EventRuns, OneEventPerRunInTheirOrderThenTheHangUp) {
  host.config.node_count = 3;
  write_in_order({{events() / "IN_MSG3.1", message_record("from three", "x")},
                  {events() / "IN_MSG2.1", message_record("from two", "x")},
                  {events() / "LOGOFF2.1", user_record("leaver")},
                  {events() / "JOINED3.1", user_record("joiner")},
                  {events() / "JOINED1.1", user_record("myself")}});  // this node's own number is a sender too
  write_file(node_dir() / "HANGUP.NOW", "");

  // Each kind in the order written; messages before log-ons before log-offs.
  const char* order[] = {"from three", "from two", "     joiner ", "     myself ", "     leaver "};
  for (const char* shown : order) {
    SCOPED_TRACE(shown);
    host.ops.clear();
    host.type("\r");
    EXPECT_EQ(run(), RunEnd::Exited);
    const auto texts = printed_texts(host.ops);
    EXPECT_NE(std::find(texts.begin(), texts.end(), shown), texts.end());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Press "), 1);
    EXPECT_EQ(host.ring_keys(), std::vector<std::uint16_t>{0x000D});
    EXPECT_EQ(Ops(host.ops.end() - 4, host.ops.end()), (Ops{"set_color 1", "set_color 0", "goto_xy 1 22", "pex_exit"}));
    EXPECT_EQ(host.open_files(), 0u);
  }
  EXPECT_EQ(names_in(events()), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(node_dir() / "HANGUP.NOW"));  // untouched while events were shown

  host.ops.clear();
  EXPECT_EQ(run(), RunEnd::Exited);
  EXPECT_EQ(Ops(host.ops.end() - 2, host.ops.end()), (Ops{"hang_up", "pex_exit"}));
  EXPECT_FALSE(fs::exists(node_dir() / "HANGUP.NOW"));
}

// Events from several nodes, written in a known order, are shown one a run
// in that order, whatever their senders' numbers.
TEST_F(EventRuns, ShownInTheOrderWritten) {
  struct Case {
    const char* what;
    std::vector<const char*> written;  // event file names, oldest first
    std::vector<const char*> shown;    // the senders' names, run by run
    std::uint32_t api_version = kPexApiVersion;
  };
  const Case cases[] = {
      {"older from a higher node", {"IN_MSG5.1", "IN_MSG2.1"}, {"IN_MSG5.1", "IN_MSG2.1"}},
      {"written in node order", {"IN_MSG2.1", "IN_MSG5.1"}, {"IN_MSG2.1", "IN_MSG5.1"}},
      {"this node among them",
       {"IN_MSG4.1", "IN_MSG1.1", "IN_MSG3.1", "IN_MSG2.1"},
       {"IN_MSG4.1", "IN_MSG1.1", "IN_MSG3.1", "IN_MSG2.1"}},
      {"the sysop among them", {"IN_MSG3.1", "IN_MSG0.1", "IN_MSG2.1"}, {"IN_MSG3.1", "IN_MSG0.1", "IN_MSG2.1"}},
      {"kinds keep their order",
       {"LOGOFF3.1", "JOINED5.1", "JOINED2.1", "IN_MSG4.1"},
       {"IN_MSG4.1", "JOINED5.1", "JOINED2.1", "LOGOFF3.1"}},
      {"a host that cannot tell the time: node order", {"IN_MSG5.1", "IN_MSG2.1"}, {"IN_MSG2.1", "IN_MSG5.1"}, 2},
  };
  host.config.node_count = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.set_api_version(c.api_version);
    std::vector<std::pair<fs::path, std::string>> files;
    for (const char* name : c.written) {
      const bool message = std::strncmp(name, "IN_MSG", 6) == 0;
      files.emplace_back(events() / name, message ? message_record(name, "x") : user_record(name));
    }
    write_in_order(files);
    for (const char* shown : c.shown) {
      SCOPED_TRACE(shown);
      host.ops.clear();
      host.type("\r");
      EXPECT_EQ(run(), RunEnd::Exited);
      const auto texts = printed_texts(host.ops);
      const bool message = std::strncmp(shown, "IN_MSG", 6) == 0;
      const std::string text = message ? std::string(shown) : "     " + std::string(shown) + " ";
      EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end());
    }
    EXPECT_EQ(names_in(events()), std::vector<std::string>{});
  }
}

// A file that cannot be opened, written first, does not hold back the
// ones after it, nor is it taken away.
TEST_F(EventRuns, AnUnopenableFileDoesNotBlockTheRest) {
  host.config.node_count = 4;
  ASSERT_EQ(::mkfifo((events() / "IN_MSG2.1").c_str(), 0644), 0);
  fs::create_directories(events() / "IN_MSG1.1");
  write_in_order(
      {{events() / "IN_MSG4.1", message_record("four", "x")}, {events() / "IN_MSG3.1", message_record("three", "x")}});
  for (const char* shown : {"four", "three"}) {
    SCOPED_TRACE(shown);
    host.ops.clear();
    host.type("\r");
    EXPECT_EQ(run(), RunEnd::Exited);
    const auto texts = printed_texts(host.ops);
    EXPECT_NE(std::find(texts.begin(), texts.end(), shown), texts.end());
    EXPECT_EQ(host.open_files(), 0u);
  }
  EXPECT_EQ(names_in(events()), (std::vector<std::string>{"IN_MSG1.1", "IN_MSG2.1"}));
}

TEST_F(EventRuns, HangUpSequence) {
  write_file(pb() / "glidran.ini", "[GLIDRAN]\nHANGUP_ANSI=GOODBYE\n");
  write_file(node_dir() / "hangup.now", "");
  EXPECT_EQ(run({"-f", "14"}), RunEnd::Exited);
  char field[256];
  pex::center_text(field, "***SHUTTING DOWN***", 40);
  Ops expected = {"set_color 14"};
  for (const int color : {8, 7, 15, 7, 8}) {
    testhost::append(expected, {"goto_xy 20 5", "set_color " + std::to_string(color), print_op(field), "pause_ms 120"});
  }
  testhost::append(expected,
                   {print_op("\x1b[0m"), "prepare_hangup", "menu_function 5 \"GOODBYE\"", "hang_up", "pex_exit"});
  EXPECT_EQ(host.ops, expected);
  EXPECT_FALSE(fs::exists(node_dir() / "hangup.now"));
  EXPECT_TRUE(host.ring_keys().empty());  // no key is handed back
  EXPECT_EQ(host.open_files(), 0u);
}

TEST_F(EventRuns, HangUpGoesOnWhenItsFileCannotBeDeleted) {
  write_file(node_dir() / "HANGUP.NOW", "");
  host.failUnlink = true;
  EXPECT_EQ(run({"-w", "10"}), RunEnd::Exited);
  EXPECT_EQ(Ops(host.ops.end() - 4, host.ops.end()),
            (Ops{"prepare_hangup", "menu_function 5 \"HANGUP\"", "hang_up", "pex_exit"}));
  EXPECT_TRUE(fs::exists(node_dir() / "HANGUP.NOW"));
}

}  // namespace
