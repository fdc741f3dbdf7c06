// The session's phases over hooks that record each call: which phases run
// for each way a call can end, and the one end value it gives.
#include <gtest/gtest.h>

#include <functional>

#include "host/pbhost/caller/carrier_lost.h"
#include "host/pbhost/node/session.h"
#include "test_support.h"

namespace pbhost {
namespace {

using host_test::built;
using host_test::TempDir;

// A caller who types nothing; gone once the PEX waits for a key.
class SilentLine final : public Connection {
 public:
  std::optional<unsigned char> read_key(int) override { return std::nullopt; }
  bool ended() const override { return waited_; }
  // Reports success even when the line counts as ended, so a loss is not noticed through sending.
  bool send(std::string_view bytes) override {
    sent += bytes;
    return true;
  }
  void tell_plain_mode(bool on) override { plain_told.push_back(on); }
  std::string sent;
  std::vector<bool> plain_told;
  // Set by a test before the session starts and left alone by the methods here, so it fixes for
  // the whole call whether the line counts as ended.
  bool waited_ = false;
};

// Records the hooks' steps; the log-on is the case's.
class RecordingHooks final : public SessionHooks {
 public:
  // Must be set in a test that reaches the log-on, since calling an empty std::function throws.
  // The trace test leaves it empty because its session must stop earlier.
  std::function<std::optional<LoggedOnCaller>(Caller&)> answer;
  std::optional<NodeTaken> taken;  // none: on the settings' node from the start
  std::vector<std::string> steps;
  std::vector<std::string> notes;

  // The line never sends a byte, so no answer about charset or line editing is asked of it.
  ProbeNeeds probe_needs() const override { return {.charset = false, .line_editing = false, .bound_ms = 0}; }
  void terminal_settled(const TerminalTraits&) override { steps.emplace_back("terminal_settled"); }
  void adjust(CallerSettings&) override { steps.emplace_back("adjust"); }
  SysopNote note() override {
    // Keeps the subject and drops the text. The callback holds a pointer to these hooks and must
    // not outlive them.
    return [this](std::string_view about, std::string_view) { notes.emplace_back(about); };
  }
  void caller_opened(Caller&) override { steps.emplace_back("caller_opened"); }
  std::optional<LoggedOnCaller> log_on(Caller& caller) override {
    // Recorded before the answer is called, so the step is there even when the answer refuses or
    // throws.
    steps.emplace_back("log_on");
    return answer(caller);
  }
  // Leaves no step behind; its effect shows only in the session's end and in what the line was
  // sent.
  std::optional<NodeTaken> take_node(const std::string&) override { return taken; }
  void logged_on(const std::string& user) override { steps.push_back("logged_on " + user); }
  void messaging(MessengerSettings& settings) override {
    // The suffix shows that the sysop flag given at the log-on has reached the messenger's
    // settings.
    steps.push_back(std::string("messaging") + (settings.may_hang_up_others ? " sysop" : ""));
  }
  dos::FolderListings* listings() override { return nullptr; }
  NodeList node_list() override { return {}; }
  void pex_failed(Caller&) override { steps.emplace_back("pex_failed"); }
  SessionEnd end_of_signal(int) const override { return SessionEnd::Shutdown; }
  void hang_up(Caller& caller) override {
    steps.emplace_back("hang_up");
    caller.finish();
  }
  void logging_off() override { steps.emplace_back("logging_off"); }
  void logged_off() override { steps.emplace_back("logged_off"); }
};

// The steps expected in each case of the table below, up to and including the log-on, whatever its
// outcome.
const std::vector<std::string> kOpened{"terminal_settled", "adjust", "caller_opened", "log_on"};

std::vector<std::string> opened_then(std::vector<std::string> rest) {
  std::vector<std::string> steps = kOpened;
  steps.insert(steps.end(), rest.begin(), rest.end());
  return steps;
}

TEST(SessionPhases, EachWayOfEndingRunsItsPhasesAndGivesOneEnd) {
  const auto ann = [](Caller&) -> std::optional<LoggedOnCaller> {
    return LoggedOnCaller{.name = "Ann", .sysop = true};
  };
  struct Case {
    const char* what;
    std::function<std::optional<LoggedOnCaller>(Caller&)> answer;
    std::vector<std::string> ops;  // empty: no PEX to run
    SessionEnd end;
    std::vector<std::string> steps;
    std::vector<std::string> notes;
    // Has a default so that only the case without a free node needs to name it.
    std::optional<NodeTaken> taken = std::nullopt;
  };
  // The log-on divides the cases. If it refuses, loses the line or finds no node, the steps stop
  // at log_on, with no hang-up and no log-off. Once logged_on has run, then hang_up, logging_off
  // and logged_off follow in that order, even if the line goes or the PEX cannot be run. The last
  // of these adds pex_failed before the hang-up and a note about "pex".
  const std::vector<Case> cases{
      {"the PEX runs and returns",
       ann,
       {"print:hi"},
       SessionEnd::Quit,
       opened_then({"logged_on Ann", "messaging sysop", "hang_up", "logging_off", "logged_off"}),
       {}},
      {"the log-on refuses",
       [](Caller&) { return std::optional<LoggedOnCaller>(); },
       {"print:hi"},
       SessionEnd::LogonRefused,
       kOpened,
       {}},
      {"the line goes during the log-on",
       [](Caller&) -> std::optional<LoggedOnCaller> { throw CarrierLost{}; },
       {"print:hi"},
       SessionEnd::CallerDropped,
       kOpened,
       {}},
      {"the PEX cannot be run",
       [](Caller&) -> std::optional<LoggedOnCaller> { return LoggedOnCaller{.name = "Bo"}; },
       {},
       SessionEnd::Failed,
       opened_then({"logged_on Bo", "messaging", "pex_failed", "hang_up", "logging_off", "logged_off"}),
       {"pex"}},
      {"the line goes during the run",
       ann,
       {"print:waiting", "waitkey", "print:never"},
       SessionEnd::CallerDropped,
       opened_then({"logged_on Ann", "messaging sysop", "hang_up", "logging_off", "logged_off"}),
       {}},
      {"no node is left at log-on",
       ann,
       {"print:hi"},
       SessionEnd::NoCall,
       kOpened,
       {},
       NodeTaken{0, "All 1 nodes are busy: please call again later."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    NodeSettings options;
    options.host_dir = dir.str() + "/";
    options.virtual_clock = true;
    // A case without ops gets a path in the fresh folder where no file exists, which is how the
    // PEX fails to run.
    options.pex_path = c.ops.empty() ? dir.str() + "/missing.pex" : built("host_fixture.pex");
    options.pex_args = c.ops;
    SilentLine line;
    // Set from the expected end, so both dropped cases start with an ended line. In the log-on
    // case the hook throws CarrierLost by itself; in the other the loss comes out in the run, at
    // the latest when waitkey wants a key.
    line.waited_ = c.end == SessionEnd::CallerDropped;
    RecordingHooks hooks;
    hooks.answer = c.answer;
    hooks.taken = c.taken;
    EXPECT_EQ(serve_session(options, line, hooks), c.end);
    // Compares the whole list, so a step that is repeated, extra or out of order fails as well as
    // a missing one.
    EXPECT_EQ(hooks.steps, c.steps);
    EXPECT_EQ(hooks.notes, c.notes);
    // Node 0 stands for a refusal, and its text must have gone out on the line although nobody was
    // logged on.
    if (c.taken && c.taken->node == 0) {
      EXPECT_NE(line.sent.find(c.taken->refusal), std::string::npos) << "the caller hears why";
    }
  }
}

TEST(SessionPhases, TheAccountsPlainModeStartsTheCallAndAChangeIsKeptForTheNext) {
  struct Case {
    bool account_plain;
    std::vector<std::string> ops;
    std::vector<std::pair<bool, bool>> kept;  // plain, less motion
  };
  // The first caller starts without plain mode and switches it on, so one pair is kept: plain
  // true, less motion false. The second starts in plain mode and changes nothing, so nothing is
  // kept.
  for (const auto& c : {Case{false, {"plain"}, {{true, false}}}, Case{true, {"print:hi"}, {}}}) {
    // Needs at least one op in each case.
    SCOPED_TRACE(c.ops[0]);
    TempDir dir;
    NodeSettings options;
    options.host_dir = dir.str() + "/";
    options.virtual_clock = true;
    options.pex_path = built("host_fixture.pex");
    options.pex_args = c.ops;
    SilentLine line;
    RecordingHooks hooks;
    std::vector<std::pair<bool, bool>> kept;
    hooks.answer = [&](Caller&) -> std::optional<LoggedOnCaller> {
      return LoggedOnCaller{.name = "Cy", .plain = c.account_plain, .keep_modes = [&](bool plain, bool less) {
                              // Runs inside serve_session and writes to the local list by
                              // reference, so the list is complete once the session returns.
                              kept.emplace_back(plain, less);
                            }};
    };
    EXPECT_EQ(serve_session(options, line, hooks), SessionEnd::Quit);
    EXPECT_EQ(kept, c.kept);
    // The first thing told must be "on" in both cases, whether it came from the account or from
    // the PEX. An empty list counts as false, since front() may not be called on it.
    EXPECT_EQ(line.plain_told.empty() ? false : line.plain_told.front(), true) << "the caller's line heard of it";
  }
}

TEST(SessionPhases, AnUnwritableTraceFailsTheSessionBeforeTheLineIsTouched) {
  TempDir dir;
  NodeSettings options;
  options.host_dir = dir.str() + "/";
  // The folders on this path do not exist, so the trace cannot be created. No step and no sent
  // byte may follow, which shows that the trace is opened before the terminal is dealt with.
  options.trace_path = dir.str() + "/no/such/folder/trace";
  SilentLine line;
  RecordingHooks hooks;
  EXPECT_EQ(serve_session(options, line, hooks), SessionEnd::Failed);
  EXPECT_TRUE(hooks.steps.empty());
  EXPECT_TRUE(line.sent.empty());
  EXPECT_EQ(session_status(SessionEnd::Failed), 1);
}

}  // namespace
}  // namespace pbhost
