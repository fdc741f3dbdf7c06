// The demo menu around the PEX, and the node events it writes for the
// other nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/pbhost/node/event_files.h"
#include "test_support.h"

namespace {

using namespace host_test;
using pbhost::message_record;
using pbhost::user_record;
using Lines = std::vector<std::string>;

// Runs pbhost with --menu and a fixture PEX in place of a real scroller, scripting the caller's
// keys on a virtual clock. menu() starts one session and returns its output; trace() and shows()
// then read the files that session left. Tests about other nodes map drive G: to the events
// directory and look there for the notices and messages, or look for hang-up requests in the host
// directories node1 and node2. The key times and --max-time together fix how far each session
// gets.
class DemoMenuTest : public ::testing::Test {
 protected:
  // The menu with the fixture as a scroller that hands back the key that stops it.
  host_test::RunResult menu(std::vector<std::string> args, const std::vector<std::string>& ops = {"scroller:100"}) {
    // The common options go in front and the module is added after the test's own, because
    // whatever follows the module name belongs to the PEX.
    args.insert(args.begin(), {"--menu", "--virtual-clock", "--host-dir", node1.str(), "--trace", dir / "trace",
                               "--screen", dir / "screen"});
    args.push_back(built("host_fixture.pex"));
    args.insert(args.end(), ops.begin(), ops.end());
    return run_pbhost(args);
  }
  Lines trace() const { return lines_of(read_file(dir / "trace")); }
  // The characters of the caller's screen at the end, one string per row.
  Lines screen() const {
    auto lines = lines_of(read_file(dir / "screen"));
    // The file goes on with a blank line and the colour rows; cutting it to 25 keeps shows() from
    // searching those.
    lines.resize(25);
    return lines;
  }
  bool shows(const std::string& text) const {
    const auto rows = screen();
    return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.find(text) != std::string::npos; });
  }

  TempDir dir, events, node1, node2;
};

TEST_F(DemoMenuTest, RunsThePexThenActsOnTheKeyItHandsBack) {
  // B stops the first run at one second, and the limit at two seconds ends the second run, so the
  // trace holds exactly one return to the menu.
  const auto result = menu({"--keys", "1000:B", "--max-time", "2000"});
  EXPECT_EQ(result.status, 0) << result.err;
  const auto lines = trace();
  // The key handed back is read from the ring by the menu, then the PEX runs again.
  const auto first_end = std::find(lines.begin(), lines.end(), "pex_exit");
  ASSERT_NE(first_end, lines.end());
  // The ring line after pex_exit shows the key waiting for the menu: 0042 is 'B' with no scan
  // code.
  EXPECT_EQ(*(first_end + 1), "ring 0042");
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"carrier_lost", "ring"}));
  EXPECT_TRUE(shows("You chose Bulletins"));
  EXPECT_TRUE(shows("[M] Send a message to another node"));
}

TEST_F(DemoMenuTest, SaysWhatEachKeyDid) {
  struct Case {
    const char* key;
    const char* said;
  };
  // Code 1 has no printable form, so the message names it by number instead of quoting it.
  for (const Case c : {Case{"f", "You chose File areas"}, Case{"x", "There is no option 'x' on this menu."},
                       Case{"l", "Less motion is on: the message stands still, alerts show once."},
                       Case{"\\x01", "There is no option code 1 on this menu."},
                       // The node list is the node server's.
                       Case{"w", "There is no option 'w' on this menu."}}) {
    // The extra second after the key gives the menu time to run the PEX again with the answer on
    // the screen.
    menu({"--keys", std::string("1000:") + c.key, "--max-time", "2000"});
    EXPECT_TRUE(shows(c.said)) << c.said;
  }
}

TEST_F(DemoMenuTest, LessMotionIsAskedOfThePexAfterTheBoardsOwnOptions) {
  // The fixture says the first word it does not know: the host's -m,
  // after the board's own words, in the one run between the two L's.
  menu({"--keys", "1000:l", "--keys", "2000:l", "--max-time", "3000"}, {"runs"});
  const auto lines = trace();
  const auto said = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const auto& line) { return line.find(text) != std::string::npos; });
  };
  // Three runs in all but only one with -m: the second L must take the option away again.
  EXPECT_EQ(said("print \"run 1\""), 3);
  EXPECT_EQ(said("unknown op -m"), 1);
  EXPECT_TRUE(shows("Less motion is off."));
}

TEST_F(DemoMenuTest, CtrlLRepaintsTheWholeScreen) {
  const auto result = menu({"--keys", "1000:\\x0c", "--max-time", "2000"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::size_t clears = 0;
  // Moving at forward by one after each match stops find from returning the same place for ever.
  for (std::size_t at = 0; (at = result.out.find("\x1b[2J", at)) != std::string::npos; ++at) ++clears;
  EXPECT_EQ(clears, 2u);  // the first frame, and the one after Ctrl-L
  EXPECT_FALSE(shows("There is no option"));
}

TEST_F(DemoMenuTest, QuitEndsTheSessionAndAnnouncesTheLogOff) {
  // Three nodes mean two recipients, as this node is skipped. In the file names the first number
  // is the sender and the extension the receiver: JOINED1.2 goes from node 1 to node 2.
  const auto result = menu({"--nodes", "3", "--user", "Ann", "--drive", "G=" + events.str(), "--keys", "500:q"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(shows("Goodbye"));
  for (const char* name : {"JOINED1.2", "JOINED1.3", "LOGOFF1.2", "LOGOFF1.3"}) {
    EXPECT_EQ(read_file(events / name), user_record("Ann")) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(events / "JOINED1.1")) << "no notice to this node itself";
}

TEST_F(DemoMenuTest, SendsAMessageTypedAtItsPrompts) {
  // Repeated --keys options add to one script. The two backspaces remove the last "lo" of Hello
  // and the next "lo" restores it, so "Hello there" proves that editing works. The drive letter is
  // given in lower case here and must work all the same.
  menu({"--nodes", "2", "--user", "Ann", "--drive", "g=" + events.str(), "--keys", "1000:M", "--keys", "2000:2\\r",
        "--keys", "3000:Hello\\x08\\x08lo there\\r", "--max-time", "4000"});
  EXPECT_EQ(read_file(events / "IN_MSG1.2"), message_record("Ann", "Hello there"));
  EXPECT_TRUE(shows("Message sent to node 2."));
}

TEST_F(DemoMenuTest, APromptClearsTheLastAnswerUnderIt) {
  // H opens the next prompt while the answer to the sent message is still up, which is the moment
  // it has to be cleared.
  menu({"--nodes", "2", "--user", "Ann", "--drive", "G=" + events.str(), "--keys", "1000:M", "--keys", "2000:2\\r",
        "--keys", "3000:hi\\r", "--keys", "4000:H", "--max-time", "5000"});
  ASSERT_TRUE(std::filesystem::exists(events / "IN_MSG1.2")) << "the message was sent";
  EXPECT_TRUE(shows("Ask which node to hang up?"));
  EXPECT_FALSE(shows("Message sent to node 2.")) << "an answer left under the next question";
  // Index 19 is row 20, the last row of the small window the menu has to fit.
  EXPECT_EQ(screen()[19].find_first_not_of(' '), std::string::npos) << "the status row: " << screen()[19];
}

TEST_F(DemoMenuTest, PromptsAndWhatTheCallerTypesFitA60By20Window) {
  // The caller is typing a message, under the status of the last answer.
  menu({"--nodes", "2", "--user", "Ann", "--drive", "G=" + events.str(), "--keys", "1000:x", "--keys", "2000:M",
        "--keys", "3000:2\\r", "--keys", "4000:typed blind", "--max-time", "5000"});
  const auto rows = screen();
  // Index 20 is row 21, the first row that a 20-line window would cut off.
  for (std::size_t row = 20; row < rows.size(); ++row) {
    EXPECT_EQ(rows[row].find_first_not_of(' '), std::string::npos) << "row " << row + 1 << ": " << rows[row];
  }
  const auto within = [&](const std::string& text) {
    for (std::size_t row = 0; row < 20; ++row) {
      const auto at = rows[row].find(text);
      // at counts from 0, so at plus the length is the last column used, counted from 1.
      if (at != std::string::npos) return at + text.size() <= 60;
    }
    return false;
  };
  for (const char* text : {"Node 1 of 2", "Select an option: M, H, B, F, P, L or Q", "Message: typed blind"}) {
    EXPECT_TRUE(within(text)) << text;
  }
}

TEST_F(DemoMenuTest, APexThatEndsWithAMessageOfItsOwnIsNotedOnceButNotAColourReset) {
  struct Case {
    std::vector<std::string> ops;
    std::string noted;  // empty: nothing
  };
  // A message is noted with the white space around it stripped. A bare colour reset leaves nothing
  // to note, and text followed by a cursor move counts as drawing.
  const std::vector<Case> cases{
      {{"print:\\nNo valid .GLx file.\\n\\t", "exit"}, "pbhost: No valid .GLx file.\n"},
      {{"print:\\x1b[0m", "exit"}, ""},
      {{"print:drawn", "goto:1,22", "exit"}, ""},
  };
  for (const auto& c : cases) {
    // Each key runs the PEX again, and it ends the same way each time.
    const auto result = menu({"--keys", "1000:b", "--keys", "2000:f", "--max-time", "3000"}, c.ops);
    // Comparing the whole of standard error is what proves "once": the PEX runs three times, and a
    // second note would make the text longer.
    EXPECT_EQ(result.err, c.noted) << c.ops.front();
  }
}

TEST_F(DemoMenuTest, AnUnreadMessageIsNeverOverwritten) {
  // The waiting file has a lower-case name, while the menu writes IN_MSG1.2 in capitals, so it has
  // to be recognised regardless of case.
  write_file(events / "in_msg1.2", "unread");
  menu({"--nodes", "2", "--drive", "G=" + events.str(), "--keys", "1000:M", "--keys", "2000:2\\r", "--keys",
        "3000:again\\r", "--max-time", "4000"});
  EXPECT_EQ(read_file(events / "in_msg1.2"), "unread");
  EXPECT_TRUE(shows("Node 2 has not yet read the last message from this node: try again later."));
  // A single entry in the folder shows that no second message was left beside the unread one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(events.path()), {}), 1);
}

// An earlier caller's notices still unread would be read before Ann's log-off
// (log-ons first), the older log-off even after her log-on: they make way.
TEST_F(DemoMenuTest, UnreadNoticesOfAnEarlierCallerMakeWayForOurs) {
  write_file(events / "JOINED1.2", "older");
  write_file(events / "LOGOFF1.2", "older");
  // The session ends by its time limit, not by Q, and the log-off notice must be written all the
  // same.
  menu({"--nodes", "2", "--user", "Ann", "--drive", "G=" + events.str(), "--max-time", "500"});
  EXPECT_EQ(read_file(events / "JOINED1.2"), user_record("Ann"));
  EXPECT_EQ(read_file(events / "LOGOFF1.2"), user_record("Ann"));
  EXPECT_FALSE(shows("not sent"));
}

TEST_F(DemoMenuTest, ALogOnNoticeThatCannotBeSentIsTheSysopsNewsNotTheCallers) {
  // No drive G: the event folder cannot be reached.
  const auto result = menu({"--nodes", "2", "--user", "Ann", "--max-time", "500"});
  EXPECT_FALSE(shows("notice"));
  EXPECT_FALSE(shows("g:\\"));
  // Notices go out without the caller asking, so a failure belongs on standard error and not on
  // the caller's screen.
  EXPECT_NE(result.err.find("pbhost: log-on notices not sent: the event directory g:\\ cannot be reached"),
            std::string::npos)
      << result.err;
}

TEST_F(DemoMenuTest, PromptsSayWhyNothingWasSentAndTheSysopHearsOfTheSetUp) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
    std::string logged;  // empty: nothing
  };
  const std::string missing = dir.str() + "/missing";
  // A wrong number or a cancelled prompt is the caller's affair and logs nothing. A fault in the
  // set-up gives the caller a plain sentence and the sysop the cause.
  const std::vector<Case> cases{
      {{"--nodes", "2", "--keys", "1000:M", "--keys", "2000:2\\r", "--keys", "3000:hi\\r"},
       "Your message could not be sent.",
       "pbhost: message to node 2 not sent: the event directory g:\\ cannot be reached: map its drive with --drive"},
      // A folder the message cannot be written into: the path and errno are the sysop's.
      {{"--nodes", "2", "--drive", "G=" + missing, "--keys", "1000:M", "--keys", "2000:2\\r", "--keys", "3000:hi\\r"},
       "Your message could not be sent.",
       "pbhost: message to node 2 not sent: "},
      {{"--nodes", "2", "--keys", "1000:M", "--keys", "2000:9\\r"}, "There is no node 9: the nodes are 1 to 2.", ""},
      {{"--nodes", "2", "--keys", "1000:M", "--keys", "2000:\\x1b"}, "Cancelled.", ""},
      {{"--nodes", "2", "--keys", "1000:H", "--keys", "2000:\\r"}, "Cancelled.", ""},
      {{"--nodes", "3", "--keys", "1000:H", "--keys", "2000:3\\r"},
       "Your hang-up request could not be sent.",
       "pbhost: the host directory of node 3 is not known: give it with --peer 3=DIR"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // The last key of any case comes at three seconds, so this limit leaves time for the answer to
    // be drawn.
    args.insert(args.end(), {"--max-time", "4000"});
    const auto result = menu(args);
    EXPECT_TRUE(shows(c.said)) << c.said;
    // Whatever went wrong, neither a host path nor an option name may appear to the caller.
    for (const auto& row : screen()) {
      EXPECT_EQ(row.find(dir.str()), std::string::npos) << "a path on the caller's screen: " << row;
      EXPECT_EQ(row.find("--"), std::string::npos) << "an option on the caller's screen: " << row;
    }
    if (c.logged.empty()) {
      EXPECT_EQ(result.err, "") << c.said;
    } else {
      EXPECT_NE(result.err.find(c.logged), std::string::npos) << result.err;
    }
  }
}

TEST_F(DemoMenuTest, AsksAnotherNodeOrItselfToHangUp) {
  menu({"--nodes", "2", "--peer", "2=" + node2.str(), "--keys", "1000:H", "--keys", "2000:2\\r", "--max-time", "3000"});
  EXPECT_TRUE(std::filesystem::exists(node2 / "HANGUP.NOW"));
  EXPECT_TRUE(shows("Asked node 2 to hang up."));
  // The first request is still lying in node2, so the same keys must now report it instead of
  // sending another.
  menu({"--nodes", "2", "--peer", "2=" + node2.str(), "--keys", "1000:H", "--keys", "2000:2\\r", "--max-time", "3000"});
  EXPECT_TRUE(shows("Node 2 already has a hang-up request waiting."));
  // A request to the own node needs no --peer: it goes into this session's own host directory.
  menu({"--nodes", "2", "--keys", "1000:h", "--keys", "2000:1\\r", "--max-time", "3000"});
  EXPECT_TRUE(std::filesystem::exists(node1 / "HANGUP.NOW"));
}

TEST_F(DemoMenuTest, ACallerWhoTypesNothingForTheIdleTimeIsDroppedWithANotice) {
  // Keys at 50 s and 100 s keep the caller on; a minute after the last one they are dropped.
  const auto result = menu({"--idle-minutes", "1", "--keys", "50000:b", "--keys", "100000:f", "--max-time", "400000"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(shows("You have typed nothing for 1 minute: goodbye."));
  long long paused = 0;
  for (const auto& line : trace()) {
    // "pause_ms " is nine characters long, so the number starts at offset 9. The sum of the pauses
    // stands for the virtual time that has passed.
    if (line.rfind("pause_ms ", 0) == 0) paused += std::stoll(line.substr(9));
  }
  // The last key at 100 s plus 60 idle seconds makes 160,000 ms; the 200 ms above that allow for
  // two of the scroller's 100 ms steps.
  EXPECT_GE(paused, 160'000);
  EXPECT_LE(paused, 160'200);
}

TEST_F(DemoMenuTest, AHangUpByThePexEndsTheSession) {
  const auto result = menu({"--keys", "0:Q"}, {"hangup", "exit"});
  EXPECT_EQ(result.status, 0);
  // Q is still in the ring as 1051, so the menu did not read it after the hang-up; that is also
  // why no Goodbye appears.
  EXPECT_EQ(trace(), (Lines{"hang_up", "pex_exit", "ring 1051"}));
  EXPECT_FALSE(shows("Goodbye"));
}

}  // namespace
