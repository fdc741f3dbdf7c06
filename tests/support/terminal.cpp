#include "tests/support/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "term/ansi_screen.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace test_support {

namespace {

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

// Whether text written where the marker stands would be in the terminal's
// own colours: every SGR of the capture up to it, replayed. Explicit grey on
// black is not the same as the default on a terminal with other defaults.
bool default_colours_at(const std::string& capture, std::size_t end) {
  bool fg_set = false, bg_set = false, styled = false;
  for (std::size_t at = capture.find("\x1b[", 0); at < end; at = capture.find("\x1b[", at + 1)) {
    const std::size_t m = capture.find_first_not_of("0123456789;", at + 2);
    if (m == std::string::npos || capture[m] != 'm') continue;
    std::vector<int> codes;
    std::istringstream params(capture.substr(at + 2, m - at - 2));
    for (std::string p; std::getline(params, p, ';');) codes.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
    if (codes.empty()) codes.push_back(0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const int c = codes[i];
      if (c == 0) {
        fg_set = bg_set = styled = false;
      } else if (c == 39) {
        fg_set = false;
      } else if (c == 49) {
        bg_set = false;
      } else if (c == 38 || c == 48) {
        (c == 38 ? fg_set : bg_set) = true;
        i += codes.size() > i + 1 && codes[i + 1] == 5 ? 2 : 4;  // 256-colour or RGB arguments
      } else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97)) {
        fg_set = true;
      } else if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107)) {
        bg_set = true;
      } else if (c >= 21 && c <= 29) {
        styled = false;
      } else {
        styled = true;  // bold, blink, reverse and the like
      }
    }
  }
  return !fg_set && !bg_set && !styled;
}

}  // namespace

Tmux::Tmux(const std::filesystem::path& folder)
    : folder_(folder), prefix_("tmux -u -f /dev/null -S " + shell_quoted((folder / "tmux.sock").string()) + " ") {}

Tmux::~Tmux() { output_of(command("kill-server")); }

std::string Tmux::command(const std::string& args) const { return prefix_ + args + " 2>/dev/null"; }

void Tmux::start(const std::string& session, const std::string& script_path) const {
  output_of(command("new-session -d -s " + session + " -x 80 -y 25 " +
                    shell_quoted("bash --noprofile --norc " + shell_quoted(script_path))));
}

std::string Tmux::text(const std::string& session) const { return output_of(command("capture-pane -p -t " + session)); }

std::string Tmux::coloured_text(const std::string& session) const {
  return output_of(command("capture-pane -p -e -t " + session));
}

term::CellGrid Tmux::cells(const std::string& session) const {
  std::string coloured = coloured_text(session);
  if (!coloured.empty() && coloured.back() == '\n') coloured.pop_back();  // a 25th line end would scroll
  for (std::size_t at = 0; (at = coloured.find('\n', at)) != std::string::npos; at += 2) coloured.insert(at, "\r");
  term::AnsiScreen screen(term::Charset::Utf8);
  screen.feed(coloured);
  return screen.grid();
}

void Tmux::type(const std::string& session, const std::string& text) const {
  output_of(command("send-keys -t " + session + " -l " + shell_quoted(text)));
}

void Tmux::key(const std::string& session, const std::string& name) const {
  output_of(command("send-keys -t " + session + " " + name));
}

void Tmux::resize(const std::string& session, int cols, int rows) const {
  output_of(command("resize-window -t " + session + " -x " + std::to_string(cols) + " -y " + std::to_string(rows)));
}

void Tmux::reset(const std::string& session) const { output_of(command("send-keys -R -t " + session)); }

bool Tmux::cursor_visible(const std::string& session) const {
  return output_of(command("display-message -p -t " + session + " '#{cursor_flag}'")) == "1\n";
}

bool Tmux::shows(const std::string& session, const std::string& text) const {
  return this->text(session).find(text) != std::string::npos;
}

bool Tmux::wait_for(const std::string& session, const std::string& text) const {
  return wait_until([&] { return shows(session, text); });
}

Pane::Pane(const Tmux& tmux, std::string session, const std::vector<std::string>& argv, const std::string& input)
    : tmux_(tmux), session_(std::move(session)), dir_(tmux.folder() / session_) {
  std::string words;
  for (const auto& word : argv) words += " " + shell_quoted(word);
  // The trap keeps the shell going when SIGINT reaches the whole pane.
  write_file(file("pane.sh"),
             "trap : INT\n"
             "stty -g >" +
                 file("before") + "\n" + "LC_ALL=C.UTF-8 bash -c 'echo $$ >" + file("pid") + "; exec \"$@\"' program" +
                 words + (input.empty() ? "" : " <" + shell_quoted(input)) + "\n" + "echo $? >" + file("status.tmp") +
                 "\n" + "stty -g >" + file("after") + "\n" + "echo " + kMarker + "\n" + "mv " + file("status.tmp") +
                 " " + file("status") + "\n" + "exec sleep 600\n");
  tmux_.start(session_, file("pane.sh"));
}

pid_t Pane::pid() const { return static_cast<pid_t>(std::atoi(read_file(file("pid")).c_str())); }

bool Pane::wait_started() const {
  return wait_until([&] { return pid() > 1; });
}

bool Pane::wait_ended() const {
  return wait_until([&] { return file_exists(file("status")) && tmux_.shows(session_, kMarker); });
}

int Pane::exit_status() const { return std::atoi(read_file(file("status")).c_str()); }

void Pane::expect_terminal_restored() const {
  const std::string before = read_file(file("before"));
  EXPECT_FALSE(before.empty()) << session_;
  EXPECT_EQ(read_file(file("after")), before) << session_ << ": the terminal mode changed";
  EXPECT_TRUE(tmux_.cursor_visible(session_)) << session_ << ": the cursor is hidden";
  const std::string coloured = tmux_.coloured_text(session_);
  const std::size_t marker = coloured.rfind(kMarker);
  ASSERT_NE(marker, std::string::npos) << session_;
  EXPECT_TRUE(default_colours_at(coloured, marker)) << session_ << ": colours left set before the marker";
}

void TerminalTest::SetUp() {
  if (std::system("command -v tmux >/dev/null 2>&1") == 0) return;
  if (std::getenv("CI") != nullptr) FAIL() << "tmux is needed for the terminal tests";
  GTEST_SKIP() << "tmux is not installed";
}

}  // namespace test_support
