/*
 * Replaces the running program by the one at a remembered path, after a trial run of it.
 * remember_program() has to come first, as it fills the path and arguments that both later steps
 * use. check_program() then spawns the program with the check option and compares its output with
 * the expected signature; exec_program() writes the handover, lets its descriptors through and
 * execs. Both report failure as text, and an empty string from check_program() means success.
 */
#include "host/pbhost/server/upgrade/in_place.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace pbhost {

namespace {

constexpr std::string_view kCheckOption = "--upgrade-check";
constexpr std::size_t kMaxAnswer = 512;

// Set by remember_program() and empty until then.
std::string g_path;
std::vector<std::string> g_arguments;  // without argv[0]

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// argv[0] as an absolute path: as given when it has a slash (from the
// working folder of the start), else the first match on PATH; symbolic
// links are kept, so that a link an upgrade moves is followed.
std::string absolute_program(const char* argv0) {
  const std::string given = argv0 != nullptr ? argv0 : "";
  if (given.find('/') != std::string::npos) {
    if (given.front() == '/') return given;
    char folder[4096];
    // When the working folder cannot be had, control falls through to /proc/self/exe below.
    if (::getcwd(folder, sizeof folder) != nullptr) return std::string(folder) + "/" + given;
  } else if (const char* search = std::getenv("PATH"); search != nullptr && !given.empty()) {
    std::string_view rest = search;
    while (!rest.empty()) {
      const auto end = std::min(rest.find(':'), rest.size());
      const std::string folder(rest.substr(0, end));
      // Steps over the colon, if there is one: "/usr/bin:/bin" loses 9 characters, then "/bin"
      // loses its 4 and the loop ends.
      rest.remove_prefix(std::min(end + 1, rest.size()));
      const std::string candidate = (folder.empty() ? "." : folder) + "/" + given;
      // Empty and relative PATH entries are passed over, as what they name changes with the
      // working folder.
      if (!folder.empty() && folder.front() == '/' && executable(candidate)) return candidate;
    }
  }
  char self[4096];
  // readlink() writes no terminating zero, so its result gives the length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<std::size_t>(n)) : given;
}

// The pointers lead into words, which must outlive the result and stay unchanged. exec and
// posix_spawn need the null at the end.
std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

void set_close_on_exec(const std::vector<int>& fds, bool close) {
  for (int fd : fds) ::fcntl(fd, F_SETFD, close ? FD_CLOEXEC : 0);
}

std::string errno_text(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Reads what the check prints, until it closes its end or the time is up.
std::string read_answer(int fd, std::chrono::milliseconds timeout, bool& timed_out) {
  std::string answer;
  // One deadline for the whole answer, so a program that prints a little at a time gains no extra
  // time.
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      return answer;
    }
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return answer;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // The pipe is non-blocking: after a poll() that timed out or was interrupted, read() gives
    // EAGAIN and the loop looks at the clock again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return answer;
    // Keeps at most kMaxAnswer bytes but reads on, so that the program does not stall on a full
    // pipe. With 500 bytes held and 256 read, 12 are added.
    answer.append(buffer,
                  static_cast<std::size_t>(std::min<std::size_t>(n, kMaxAnswer - std::min(answer.size(), kMaxAnswer))));
  }
}

// For messages only; the comparison uses the answer as it came. Bytes outside printable ASCII
// become '?', and 120 characters are kept.
std::string printable(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  }
  return text.substr(0, 120);
}

}  // namespace

void remember_program(int argc, char** argv) {
  g_path = absolute_program(argc > 0 ? argv[0] : nullptr);
  // std::min() covers an argc of 0, where argv + 1 would lie past argv + argc.
  g_arguments.assign(argv + std::min(argc, 1), argv + argc);
}

const std::string& program_path() { return g_path; }

bool is_upgrade_check(int argc, char** argv) { return argc > 1 && argv[1] == kCheckOption; }

std::string check_program(const std::string& signature, std::chrono::milliseconds timeout) {
  struct stat status {};
  if (::stat(g_path.c_str(), &status) != 0) return errno_text(g_path, errno);
  int out[2];
  // Close-on-exec keeps both ends out of the new program, except for the copy that dup2 makes as
  // its standard output.
  if (::pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0) return errno_text("cannot make a pipe", errno);
  std::vector<std::string> words{g_path, std::string(kCheckOption)};
  words.insert(words.end(), g_arguments.begin(), g_arguments.end());
  auto argv = argv_of(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // An exec keeps the signal mask and ignored signals, so the program gets an empty mask and the
  // default SIGPIPE instead of the listener's settings.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // posix_spawn() returns the error number itself, so spawned goes into the message rather than
  // errno.
  const int spawned = ::posix_spawn(&pid, g_path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return errno_text("cannot start " + g_path, spawned);
  }
  bool timed_out = false;
  // The end of the output is seen only because our copy of the write end was closed above.
  const std::string answer = read_answer(out[0], timeout, timed_out);
  ::close(out[0]);
  // Killed before the wait, which would otherwise last as long as the program hangs.
  if (timed_out) ::kill(pid, SIGKILL);
  int exit_status = 0;
  while (::waitpid(pid, &exit_status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the signal, or our own SIGKILL would be reported as the program's failure.
  if (timed_out) return g_path + " did not answer its check within " + std::to_string(timeout.count()) + " ms";
  if (WIFSIGNALED(exit_status)) {
    return g_path + " was killed by signal " + std::to_string(WTERMSIG(exit_status)) + " in its check";
  }
  if (!WIFEXITED(exit_status) || WEXITSTATUS(exit_status) != 0) {
    return g_path + " failed its check (exit status " + std::to_string(WEXITSTATUS(exit_status)) + ")";
  }
  // The match is exact, newline included: anything else printed to standard output fails the
  // check.
  if (answer != signature + "\n") {
    return g_path + " is not one this listener can hand over to: it answered \"" + printable(answer) + "\" for \"" +
           signature + "\"";
  }
  return {};
}

std::string exec_program(const Handover& handover) {
  std::string why;
  const int text_fd = write_handover(handover, why);
  if (text_fd < 0) return why;
  const std::vector<int> fds = handover.descriptors();
  // The handover's descriptors are normally close-on-exec; the memfd is not among them and was
  // made without the flag.
  set_close_on_exec(fds, false);
  // The environment as it is, the handover's variable in place of any earlier one.
  const std::string variable = std::string(kHandoverVariable) + "=";
  // Built as a copy, so this process's own environment is unchanged if the exec fails. The '=' in
  // the prefix spares variables whose names merely begin the same.
  std::vector<std::string> environment{variable + std::to_string(text_fd)};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(variable)) environment.emplace_back(*entry);
  }
  std::vector<std::string> words{g_path};
  words.insert(words.end(), g_arguments.begin(), g_arguments.end());
  auto argv = argv_of(words);
  auto envp = argv_of(environment);
  // A successful exec discards whatever stdio still has buffered.
  std::fflush(nullptr);
  ::execve(g_path.c_str(), argv.data(), envp.data());
  // Saved at once, since the calls below may change errno.
  const int error = errno;
  set_close_on_exec(fds, true);
  ::close(text_fd);
  return errno_text("cannot exec " + g_path, error);
}

}  // namespace pbhost
