#include "e2e_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "term/ansi_screen.h"

namespace e2e {

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

void remove_tree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const auto& name : entries(path)) remove_tree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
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

std::string field(std::string_view text, std::size_t size) {
  std::string bytes(text.substr(0, size));
  bytes.resize(size, '\0');
  return bytes;
}

}  // namespace

Scratch::Scratch() {
  char pattern[] = "/tmp/e2e-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

Scratch::~Scratch() { remove_tree(dir_); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string built(const std::string& name) {
  const char* bin = std::getenv("GLIDRAN_BIN");
  if (bin == nullptr) throw std::runtime_error("GLIDRAN_BIN is not set");
  return std::string(bin) + "/" + name;
}

std::string source_file(const std::string& name) { return std::string(GLIDRAN_SOURCE_DIR) + "/" + name; }

Exit run(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  Scratch capture;
  const std::string out_path = capture / "out", err_path = capture / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> words;
    for (const auto& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    ::execv(words[0], words.data());
    ::_exit(127);
  }
  Exit result;
  if (pid < 0) return result;
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

Library::Library(const Scratch& scratch) : base(scratch / "lib"), ini(scratch / "g.ini"), events(scratch / "ev") {
  write_file(base + ".gld", read_file(source_file("samples/glidran.gld")));
  write_file(ini, "[GLIDRAN]\r\nDQP_MSG=g:\\\r\nHANGUP=HANGUP.NOW\r\nHANGUP_ANSI=HANGUP\r\n");
  ::mkdir(events.c_str(), 0755);
  const Exit indexed = run({built("glxidx"), "-s", base});
  if (indexed.status != 0) throw std::runtime_error("glxidx failed: " + indexed.out);
}

std::string sample_message(int k) {
  int seen = 0;
  for (std::string line : lines_of(read_file(source_file("samples/glidran.gld")))) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && ++seen == k) return line;
  }
  return {};
}

std::string message_record(std::string_view from, std::string_view text) { return field(from, 39) + field(text, 60); }

std::string user_record(std::string_view name) { return field(name, 39); }

ScrollerRun run_scroller(const Scratch& scratch, std::vector<std::string> host_args,
                         const std::vector<std::string>& pex_args) {
  const std::string trace = scratch / "trace", screen = scratch / "screen";
  std::vector<std::string> argv{built("pbhost"), "--virtual-clock", "--trace", trace, "--screen", screen};
  argv.insert(argv.end(), host_args.begin(), host_args.end());
  argv.push_back(built("glidran.pex"));
  argv.insert(argv.end(), pex_args.begin(), pex_args.end());
  ::unlink(trace.c_str());
  ::unlink(screen.c_str());
  ScrollerRun result;
  result.exit = run(argv);
  result.trace = lines_of(read_file(trace));
  result.screen = lines_of(read_file(screen));
  result.screen.resize(term::kRows);
  return result;
}

std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Tmux::Tmux(const Scratch& scratch) : prefix_("tmux -u -f /dev/null -S " + shell_quoted(scratch / "tmux.sock") + " ") {}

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

bool Tmux::cursor_visible(const std::string& session) const {
  return output_of(command("display-message -p -t " + session + " '#{cursor_flag}'")) == "1\n";
}

bool Tmux::shows(const std::string& session, const std::string& text) const {
  return this->text(session).find(text) != std::string::npos;
}

bool Tmux::wait_for(const std::string& session, const std::string& text) const {
  return wait_until([&] { return shows(session, text); });
}

Pane::Pane(const Tmux& tmux, const Scratch& scratch, std::string session, const std::vector<std::string>& argv,
           const std::string& input)
    : tmux_(tmux), session_(std::move(session)), dir_(scratch / session_) {
  ::mkdir(dir_.c_str(), 0755);
  std::string words;
  for (const auto& word : argv) words += " " + shell_quoted(word);
  // The trap keeps the shell going when SIGINT reaches the whole pane.
  write_file(file("pane.sh"), "trap : INT\n"
                              "stty -g >" + file("before") + "\n" +
                              "LC_ALL=C.UTF-8 bash -c 'echo $$ >" + file("pid") + "; exec \"$@\"' program" + words +
                              (input.empty() ? "" : " <" + shell_quoted(input)) + "\n" +
                              "echo $? >" + file("status.tmp") + "\n" +
                              "stty -g >" + file("after") + "\n" +
                              "echo " + kMarker + "\n" +
                              "mv " + file("status.tmp") + " " + file("status") + "\n" +
                              "exec sleep 600\n");
  tmux_.start(session_, file("pane.sh"));
}

pid_t Pane::pid() const { return static_cast<pid_t>(std::atoi(read_file(file("pid")).c_str())); }

bool Pane::wait_started() const { return wait_until([&] { return pid() > 1; }); }

bool Pane::wait_ended() const {
  return wait_until([&] { return exists(file("status")) && tmux_.shows(session_, kMarker); });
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

}  // namespace e2e
