// A pipe whose two ends a test hands to the code under test.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace test_support {

class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe(fds) != 0) ADD_FAILURE() << "pipe";
    read_fd = fds[0];
    write_fd = fds[1];
  }
  ~Pipe() {
    close_write();
    ::close(read_fd);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  void close_write() {
    if (write_fd >= 0) ::close(write_fd);
    write_fd = -1;
  }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(write_fd, bytes.data(), bytes.size());
      if (n <= 0) {
        ADD_FAILURE() << "write to pipe";
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Everything written, once the write end is closed.
  std::string drain() {
    close_write();
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(read_fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

  int read_fd = -1;
  int write_fd = -1;
};

}  // namespace test_support
