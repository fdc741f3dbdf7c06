#include "stand_in_bbs.h"
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::vector<std::string> door32_lines(int socket_fd) {
  return {"2", std::to_string(socket_fd), "115200", "Stand-in BBS", "42", "Ada Lovelace", "ada", "100", "30", "1", "3"};
}

std::string door32_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

StandInBbs::StandInBbs(const Scratch& scratch, int caller_receive_buffer)
    : drop_file_(scratch / "door32.sys"),
      out_path_(scratch / "door.out"),
      err_path_(scratch / "door.err"),
      connection_(caller_receive_buffer) {
  // Only the line is inherited by the door, as a BBS passes it on.
  ::fcntl(line(), F_SETFD, 0);
}

StandInBbs::~StandInBbs() {
  if (door_ > 0) {
    ::kill(-door_, SIGKILL);
    ::waitpid(door_, nullptr, 0);
  }
}

void StandInBbs::start_door(const std::vector<std::string>& args, const std::string& stdin_path) {
  std::vector<std::string> argv{built("pbhost"), "--door32", drop_file_};
  argv.insert(argv.end(), args.begin(), args.end());
  const test_support::Command command(argv);
  door_ = ::fork();
  if (door_ == 0) {
    ::setpgid(0, 0);
    const int in = ::open(stdin_path.c_str(), O_RDONLY);
    const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    command.exec_or_exit();
  }
  ASSERT_GT(door_, 0) << "fork";
  ::setpgid(door_, door_);  // either side may get there first
}

int StandInBbs::wait_door(std::chrono::seconds limit) {
  const auto give_up = Clock::now() + limit;
  int status = 0;
  while (::waitpid(door_, &status, WNOHANG) == 0) {
    if (Clock::now() > give_up) {
      ::kill(-door_, SIGKILL);
      ::waitpid(door_, nullptr, 0);
      door_ = 0;
      ADD_FAILURE() << "the door outlived " << limit.count() << " s";
      return -1;
    }
    receive(5);  // a caller who reads keeps the door from waiting on its output
  }
  door_ = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void StandInBbs::receive(int timeout_ms) {
  const auto got = connection_.client_read(timeout_ms);
  if (got) {
    received_ += *got;
  } else {
    line_closed_ = true;
  }
}

const std::string& StandInBbs::caller_waits_for(std::string_view text, std::chrono::seconds limit) {
  const auto give_up = Clock::now() + limit;
  while (received_.find(text) == std::string::npos && !line_closed_ && Clock::now() < give_up) receive(20);
  return received_;
}

std::string StandInBbs::hand_back() {
  EXPECT_EQ(::send(line(), kBackAtTheBbs.data(), kBackAtTheBbs.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(kBackAtTheBbs.size()))
      << "the door took the caller's line down";
  caller_waits_for(kBackAtTheBbs);
  const auto at = received_.find(kBackAtTheBbs);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the caller never got back to the BBS" << (line_closed_ ? ": the line was closed" : "");
    return {};
  }
  return received_.substr(0, at);
}

}  // namespace e2e
