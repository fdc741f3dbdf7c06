// A caller over SSH, on libssh's server side. The node itself runs the
// opening on the socket it was given: key exchange, any user name let in
// with no password (the board's own log-on prompt follows) unless it names
// an account, which logs on with its key or password (SshAccountCheck), the session
// channel with its pty and shell. After that the channel's data are the
// caller's keys, with no telnet layer; pty-req tells the terminal type and
// window, window-change a new window; the channel or the connection
// closing is the caller hanging up.
//
// Output is never waited for, as on a telnet line: what the channel cannot
// take yet stays in a buffer of our own, the line is not ready for the next
// frame while anything is on its way, and a caller whose backlog passes
// the cap, or who takes nothing for long, is dropped.
#pragma once

#include <memory>

#include "host/pbhost/caller/connection.h"
#include "host/pbhost/caller/ssh/ssh_account_check.h"
#include "host/pbhost/caller/ssh/ssh_host_key.h"

namespace pbhost {

struct SshSettings {
  // Bytes the caller may leave unread before they are dropped.
  std::size_t max_backlog = 64 * 1024;
  // How long output may wait with the caller taking none of it.
  int max_stall_ms = 60'000;
  // The opening, from the first byte to the shell, may take this long: a
  // client that never finishes must not hold a node, while a caller's
  // first call still has time to answer the client's question about the
  // unknown host key (a person reads the fingerprint and types yes).
  int opening_limit_ms = 30'000;
  // Bytes a second the caller's channel is read at once the shell runs,
  // each window change counted as a packet's worth (0: no bound).
  std::size_t read_per_second = 0;
  // The board's accounts: public-key and password log-ons; none: every
  // name is let in with "none".
  const SshAccountCheck* accounts = nullptr;
};

// Takes the descriptor over. nullptr when no caller came out of the opening:
// the client failed, gave up, asked for no shell, or took too long.
std::unique_ptr<Connection> open_ssh_connection(int socket_fd, const ssh::HostKey& host_key,
                                                const SshSettings& settings);

}  // namespace pbhost
