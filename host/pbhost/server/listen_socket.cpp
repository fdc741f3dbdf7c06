/*
 * Produces the listening sockets a server accepts on, either by binding a numeric address or by
 * adopting descriptors that systemd passed in through the environment. Both ways end in a
 * ListenSocket whose fd is -1 with a message on failure, so callers test fd rather than catch
 * exceptions. An adopted socket is checked, given its flags and then matched by position with its
 * name, which picks the transport. The address formatters at the end serve the messages here as
 * well as callers that hold a peer's address.
 */
#include "host/pbhost/server/listen_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace pbhost {

namespace {

constexpr int kInheritedFd = 3;  // SD_LISTEN_FDS_START
constexpr int kBacklog = 64;
// One socket of each transport, a few addresses each: more is a unit's mistake.
constexpr long kMaxInherited = 16;

ListenSocket failed(std::string message) { return {-1, std::move(message), {}}; }

// An inherited socket already exists, so the flags that open_listen_socket passes to socket() are
// added afterwards here. The current flags are read first and the new bit is or-ed in, which keeps
// whatever else was set. Without O_NONBLOCK, an accept loop that runs until EAGAIN would block
// once the queue is empty.
bool prepare(int fd) {
  const int fd_flags = ::fcntl(fd, F_GETFD);
  const int fl_flags = ::fcntl(fd, F_GETFL);
  return fd_flags >= 0 && fl_flags >= 0 && ::fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC) == 0 &&
         ::fcntl(fd, F_SETFL, fl_flags | O_NONBLOCK) == 0;
}

std::string bound_address(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // Asks the kernel rather than repeating the request: a bind to port 0 shows the port really
  // assigned.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  return address_text(address);
}

std::optional<long> number_in(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  long value = 0;
  const std::string_view view(text);
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  // The whole text must be a number: "3x", an empty value or one too large for long counts as
  // absent.
  if (ec != std::errc() || end != view.data() + view.size()) return std::nullopt;
  return value;
}

// systemd's FileDescriptorName= of each socket, colon-separated.
std::vector<std::string> split_names(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const auto colon = text.find(':');
    // An empty name between two colons is kept, so positions still match descriptors: "ssh::web"
    // gives "ssh", "" and "web". Only an empty name after a final colon is dropped.
    names.emplace_back(text.substr(0, colon));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return names;
}

// The name picks the transport; any other name (systemd's default is the
// unit's) is a telnet socket.
void apply_name(std::string_view name, ListenSocket& socket) {
  if (name == "ssh") socket.transport = Transport::Ssh;
  if (name == "web") socket.transport = Transport::Web;
  socket.plain = name == "plain";
}

int socket_option(int fd, int name) {
  int value = 0;
  socklen_t length = sizeof value;
  // -1 stands for a failed query and equals neither value the caller compares with, so a failure
  // reads as a wrong socket.
  return ::getsockopt(fd, SOL_SOCKET, name, &value, &length) == 0 ? value : -1;
}

}  // namespace

ListenSocket open_listen_socket(const ListenAddress& address) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address.host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(address.port);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(address.port);
    length = sizeof *v6;
  } else {
    return failed(address.host + " is not a numeric IPv4 or IPv6 address");
  }
  const std::string wanted = address_text(storage);
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return failed("cannot make a socket for " + wanted + ": " + std::strerror(errno));
  const int on = 1;
  // A restarted server may bind while old connections linger in TIME_WAIT.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || ::listen(fd, kBacklog) != 0) {
    // Saved at once, since close() may overwrite errno before the message is chosen.
    const int error = errno;
    ::close(fd);
    if (error == EADDRINUSE) return failed("cannot listen on " + wanted + ": the port is in use");
    if (error == EADDRNOTAVAIL)
      return failed("cannot listen on " + wanted + ": the address is not one of this machine's");
    return failed("cannot listen on " + wanted + ": " + std::strerror(error));
  }
  return {fd, {}, bound_address(fd)};
}

std::vector<ListenSocket> inherited_listen_sockets() {
  const auto pid = number_in("LISTEN_PID");
  const auto count = number_in("LISTEN_FDS");
  const char* names_text = std::getenv("LISTEN_FDNAMES");
  // Copied into strings before the variables are unset, because getenv's pointer may not outlive
  // unsetenv. Unsetting comes before the checks, so it happens on the error returns too.
  const std::vector<std::string> names = split_names(names_text ? names_text : "");
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (!pid || !count)
    return {failed("--socket-activation: LISTEN_PID and LISTEN_FDS are not set (start it from a systemd socket unit)")};
  if (*pid != static_cast<long>(::getpid())) return {failed("--socket-activation: LISTEN_PID names another process")};
  if (*count < 1 || *count > kMaxInherited) {
    return {failed("--socket-activation: LISTEN_FDS passes " + std::to_string(*count) + " sockets (1 to " +
                   std::to_string(kMaxInherited) + " are served)")};
  }
  std::vector<ListenSocket> sockets;
  for (int n = 0; n < *count; ++n) {
    const int fd = kInheritedFd + n;
    const std::string which = "--socket-activation: descriptor " + std::to_string(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return {failed(which + " is not a socket")};
    // SO_ACCEPTCONN is 1 only once listen() has been called on the socket.
    if (socket_option(fd, SO_TYPE) != SOCK_STREAM || socket_option(fd, SO_ACCEPTCONN) != 1) {
      return {failed(which + " is not a listening stream socket")};
    }
    if (!prepare(fd)) return {failed(which + ": " + std::strerror(errno))};
    ListenSocket socket{fd, {}, bound_address(fd)};
    // Sockets beyond the last name stay plain-off telnet: with LISTEN_FDS=3 and names "ssh:web",
    // descriptor 3 is ssh, 4 is web and 5 is telnet.
    if (static_cast<std::size_t>(n) < names.size()) apply_name(names[static_cast<std::size_t>(n)], socket);
    sockets.push_back(std::move(socket));
  }
  return sockets;
}

std::string host_text(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    return text;
  }
  if (address.ss_family != AF_INET6) return text;
  const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    ::inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
  } else {
    ::inet_ntop(AF_INET6, &v6, text, sizeof text);
  }
  return text;
}

std::string address_text(const sockaddr_storage& address) {
  const std::string host = host_text(address);
  int port = 0;
  if (address.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  // Judged by the text, not the family: a mapped address has no colon left and gets no brackets. A
  // family other than these two gives "?:0".
  const bool bracketed = host.find(':') != std::string::npos;
  return (bracketed ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace pbhost
