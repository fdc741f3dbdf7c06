#include "host/pbhost/caller/ssh/ssh_connection.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "host/pbhost/caller/deadline.h"
#include "host/pbhost/caller/keys/line_keys.h"
#include "host/pbhost/caller/line_state.h"
#include "host/pbhost/caller/window_reports.h"
#include "host/pbhost/caller/wire/backlog_watch.h"
#include "host/pbhost/caller/wire/caller_socket.h"
#include "host/pbhost/caller/wire/read_allowance.h"

namespace pbhost {

namespace ssh {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes that may still be on their way when the next frame goes out: about
// one marquee step's worth and the packet around it, so a key's answer
// never waits behind more.
constexpr std::size_t kReadyBytes = 384;
// Output is handed to libssh in pieces of at most this much, and only when
// it holds none, so its own buffer never grows past one piece.
constexpr std::size_t kPiece = 8 * 1024;
// Type-ahead beyond this is a flood, not typing: the rest is dropped.
constexpr std::size_t kMaxKeys = 64 * 1024;
// What the end of a connection may wait for the last bytes to go out, and
// then for the client to close its side.
constexpr auto kLinger = std::chrono::milliseconds(1000);
constexpr auto kDrain = std::chrono::milliseconds(250);
// What a window change costs of the read allowance: about its packet.
constexpr std::size_t kWindowChangeCost = 64;

class SshConnection final : public Connection {
 public:
  SshConnection(int socket_fd, const SshSettings& settings)
      : fd_(socket_fd),
        settings_(settings),
        backlog_(settings.max_backlog, settings.max_stall_ms),
        allowance_(settings.read_per_second, Clock::now()) {}
  ~SshConnection() override;
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  // The opening; false when no caller came out of it.
  bool open(const HostKey& host_key);

  std::optional<unsigned char> read_key(int timeout_ms) override;
  bool ended() const override { return line_.ended(); }
  bool send(std::string_view bytes) override;
  bool ready_for_frame() override;
  std::optional<WindowSize> window_size() const override { return window_.window(); }
  bool take_resize() override { return window_.take_resize(); }
  std::string terminal_type() const override { return terminal_type_; }

 private:
  bool start_session(const HostKey& host_key);
  void ack_at_once() const;
  // Runs libssh's loop for up to timeout_ms: what arrived is taken in and
  // what is queued goes out as the socket takes it.
  void pump(int timeout_ms);
  void push();
  bool libssh_holds_output() const { return (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0; }
  void check_backlog();
  void linger();

  static int on_auth_none(ssh_session, const char*, void* self);
  static int on_auth_password(ssh_session, const char* user, const char* password, void* self);
  static int on_auth_pubkey(ssh_session, const char* user, ssh_key_struct* key, char state, void* self);
  static ssh_channel on_channel_open(ssh_session session, void* self);
  static int on_data(ssh_session, ssh_channel, void* data, uint32_t length, int is_stderr, void* self);
  static void on_eof(ssh_session, ssh_channel, void* self);
  static void on_close(ssh_session, ssh_channel, void* self);
  static int on_pty(ssh_session, ssh_channel, const char* term, int cols, int rows, int, int, void* self);
  static int on_shell(ssh_session, ssh_channel, void* self);
  static int on_exec(ssh_session, ssh_channel, const char*, void* self);
  static int on_window_change(ssh_session, ssh_channel, int cols, int rows, int, int, void* self);

  int fd_;
  SshSettings settings_;
  ssh_bind bind_ = nullptr;
  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;
  ssh_channel channel_ = nullptr;
  ssh_server_callbacks_struct server_callbacks_{};
  ssh_channel_callbacks_struct channel_callbacks_{};
  ssh_counter_struct sent_{};  // what libssh has handed to the socket

  bool authenticated_ = false;
  bool shell_ = false;
  std::string terminal_type_;
  WindowReports window_;

  LineState line_;
  BacklogWatch backlog_;
  ReadAllowance allowance_;
};

SshConnection::~SshConnection() {
  // libssh closes the socket with the session only once it has accepted it:
  // an accept that fails early leaves it ours.
  const bool session_holds_socket = session_ != nullptr && ssh_get_fd(session_) == fd_;
  if (session_ != nullptr) {
    if (channel_ != nullptr && shell_) linger();
    ssh_disconnect(session_);
    if (event_ != nullptr) ssh_event_remove_session(event_, session_);
    ssh_free(session_);  // the channel goes with it
  }
  if (!session_holds_socket) ::close(fd_);
  if (event_ != nullptr) ssh_event_free(event_);
  if (bind_ != nullptr) ssh_bind_free(bind_);
}

bool SshConnection::start_session(const HostKey& host_key) {
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_base64(host_key.private_key.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
    return false;
  }
  bind_ = ssh_bind_new();
  if (bind_ == nullptr || ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
    ssh_key_free(key);
    return false;
  }
  session_ = ssh_new();
  if (session_ == nullptr) return false;
  if (ssh_bind_accept_fd(bind_, session_, fd_) != SSH_OK) return false;

  server_callbacks_.userdata = this;
  server_callbacks_.auth_none_function = on_auth_none;
  if (settings_.accounts != nullptr) {
    server_callbacks_.auth_password_function = on_auth_password;
    server_callbacks_.auth_pubkey_function = on_auth_pubkey;
  }
  server_callbacks_.channel_open_request_session_function = on_channel_open;
  ssh_callbacks_init(&server_callbacks_);
  ssh_set_server_callbacks(session_, &server_callbacks_);
  ssh_set_auth_methods(session_, settings_.accounts == nullptr
                                     ? SSH_AUTH_METHOD_NONE
                                     : SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_PUBLICKEY | SSH_AUTH_METHOD_PASSWORD);
  ssh_set_counters(session_, &sent_, nullptr);
  ssh_set_blocking(session_, 0);
  return true;
}

// The client sends the packets of the opening back to back, and its Nagle
// holds each small one until the one before is acknowledged: a delayed ack
// would cost 40 ms a round. Linux keeps the quick mode only for a while.
void SshConnection::ack_at_once() const {
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

bool SshConnection::open(const HostKey& host_key) {
  tune_caller_socket(fd_, true);
  if (!start_session(host_key)) return false;

  const auto deadline = Clock::now() + std::chrono::milliseconds(settings_.opening_limit_ms);
  // The session has its poll handle for the event loop only once its key
  // exchange has begun.
  int kex = ssh_handle_key_exchange(session_);
  event_ = ssh_event_new();
  if (event_ == nullptr || ssh_event_add_session(event_, session_) != SSH_OK) return false;
  for (; kex == SSH_AGAIN; kex = ssh_handle_key_exchange(session_)) {
    ack_at_once();
    const int left = remaining_ms(deadline);
    if (left == 0 || ssh_event_dopoll(event_, left) == SSH_ERROR) return false;
  }
  if (kex != SSH_OK) return false;
  while (!shell_) {
    ack_at_once();
    const int left = remaining_ms(deadline);
    if (left == 0 || line_.input_ended || ssh_event_dopoll(event_, left) == SSH_ERROR) return false;
    if ((ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) return false;
  }
  backlog_ = BacklogWatch(settings_.max_backlog, settings_.max_stall_ms);  // the stall counts from the shell on
  return true;
}

int SshConnection::on_auth_none(ssh_session, const char* user, void* data) {
  auto* self = static_cast<SshConnection*>(data);
  if (self->settings_.accounts != nullptr && self->settings_.accounts->is_account(user)) return SSH_AUTH_DENIED;
  self->authenticated_ = true;
  return SSH_AUTH_SUCCESS;
}

int SshConnection::on_auth_password(ssh_session, const char* user, const char* password, void* data) {
  auto* self = static_cast<SshConnection*>(data);
  if (!self->settings_.accounts->password_ok(user, password)) return SSH_AUTH_DENIED;
  self->authenticated_ = true;
  return SSH_AUTH_SUCCESS;
}

int SshConnection::on_auth_pubkey(ssh_session, const char* user, ssh_key_struct* key, char state, void* data) {
  auto* self = static_cast<SshConnection*>(data);
  if (state != SSH_PUBLICKEY_STATE_NONE && state != SSH_PUBLICKEY_STATE_VALID) return SSH_AUTH_DENIED;
  unsigned char* hash = nullptr;
  std::size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return SSH_AUTH_DENIED;
  char* shown = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  if (shown == nullptr) return SSH_AUTH_DENIED;
  const std::string fingerprint = shown;
  ssh_string_free_char(shown);
  const bool signed_in = state == SSH_PUBLICKEY_STATE_VALID;
  if (!self->settings_.accounts->key_ok(user, fingerprint, signed_in)) return SSH_AUTH_DENIED;
  if (signed_in) self->authenticated_ = true;
  return SSH_AUTH_SUCCESS;
}

ssh_channel SshConnection::on_channel_open(ssh_session session, void* data) {
  auto* self = static_cast<SshConnection*>(data);
  if (!self->authenticated_ || self->channel_ != nullptr) return nullptr;  // one caller, one channel
  self->channel_ = ssh_channel_new(session);
  if (self->channel_ == nullptr) return nullptr;
  auto& callbacks = self->channel_callbacks_;
  callbacks.userdata = self;
  callbacks.channel_data_function = on_data;
  callbacks.channel_eof_function = on_eof;
  callbacks.channel_close_function = on_close;
  callbacks.channel_pty_request_function = on_pty;
  callbacks.channel_shell_request_function = on_shell;
  callbacks.channel_exec_request_function = on_exec;
  callbacks.channel_pty_window_change_function = on_window_change;
  ssh_callbacks_init(&callbacks);
  ssh_set_channel_callbacks(self->channel_, &callbacks);
  return self->channel_;
}

int SshConnection::on_data(ssh_session, ssh_channel, void* data, uint32_t length, int is_stderr, void* self_data) {
  auto* self = static_cast<SshConnection*>(self_data);
  self->allowance_.take(length);
  if (is_stderr == 0 && !self->line_.input_ended) {
    const std::size_t room = kMaxKeys - std::min(kMaxKeys, self->line_.keys.size());
    self->line_.keys.append(static_cast<const char*>(data), std::min<std::size_t>(length, room));
  }
  return static_cast<int>(length);
}

void SshConnection::on_eof(ssh_session, ssh_channel, void* self) {
  static_cast<SshConnection*>(self)->line_.input_ended = true;
}

void SshConnection::on_close(ssh_session, ssh_channel, void* self) {
  static_cast<SshConnection*>(self)->line_.line_lost();
}

int SshConnection::on_pty(ssh_session, ssh_channel, const char* term, int cols, int rows, int, int, void* self_data) {
  auto* self = static_cast<SshConnection*>(self_data);
  self->terminal_type_ = given_terminal_type(term != nullptr ? term : "");
  self->window_.note(cols, rows);
  return SSH_OK;
}

int SshConnection::on_shell(ssh_session, ssh_channel, void* self) {
  static_cast<SshConnection*>(self)->shell_ = true;
  return SSH_OK;
}

// A command given on the client's command line is not run: the caller gets
// the board, as with a shell.
int SshConnection::on_exec(ssh_session, ssh_channel, const char*, void* self) {
  return on_shell(nullptr, nullptr, self);
}

int SshConnection::on_window_change(ssh_session, ssh_channel, int cols, int rows, int, int, void* self_data) {
  auto* self = static_cast<SshConnection*>(self_data);
  self->allowance_.take(kWindowChangeCost);
  self->window_.note(cols, rows);
  return SSH_OK;
}

std::optional<unsigned char> SshConnection::read_key(int timeout_ms) {
  return next_line_key(
      line_.keys, timeout_ms, [this] { return line_.input_ended; }, [this](int ms) { pump(ms); });
}

void SshConnection::pump(int timeout_ms) {
  push();
  if (allowance_.available(Clock::now()) == 0) {
    // Out of allowance: what the client sends waits in the kernel.
    const int refilled_in = allowance_.wait_ms(Clock::now());
    const int wait = timeout_ms < 0 ? refilled_in : std::min(timeout_ms, refilled_in);
    if (wait > 0) ::poll(nullptr, 0, wait);
    push();
    return;
  }
  if (ssh_event_dopoll(event_, timeout_ms) == SSH_ERROR ||
      (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
    line_.line_lost();  // the connection broke, or the client closed it
    return;
  }
  push();
}

// Hands queued output to the channel while libssh has sent what it had
// and the caller's window has room. libssh sends a write at once only when
// its last look at the socket found room: one more look lets it go on (a
// look reads what has come too, so none while the read allowance is spent).
void SshConnection::push() {
  while (!line_.output_failed) {
    const bool may_read = allowance_.available(Clock::now()) > 0;
    if (libssh_holds_output() && may_read && ssh_event_dopoll(event_, 0) == SSH_ERROR) {
      line_.line_lost();
      return;
    }
    if (line_.pending.empty() || libssh_holds_output()) return;
    const std::size_t room = std::min<std::size_t>({line_.pending.size(), ssh_channel_window_size(channel_), kPiece});
    if (room == 0) return;
    const int n = ssh_channel_write(channel_, line_.pending.data(), static_cast<uint32_t>(room));
    if (n < 0) {
      line_.line_lost();
      return;
    }
    if (n == 0) return;
    line_.pending.erase(0, static_cast<std::size_t>(n));
  }
}

bool SshConnection::send(std::string_view bytes) {
  if (line_.output_failed) return false;
  line_.pending += bytes;
  push();
  check_backlog();
  return !line_.output_failed;
}

// Looks at the socket only while libssh still holds output: keys and the
// client's window grow are taken in where keys are read.
bool SshConnection::ready_for_frame() {
  if (line_.output_failed) return true;  // the frame's send says that the caller is gone
  push();
  check_backlog();
  return line_.output_failed ||
         (line_.pending.empty() && !libssh_holds_output() && unsent_in_socket(fd_) <= kReadyBytes);
}

// The bytes libssh still holds are at most one piece; the cap counts ours
// and the socket's.
void SshConnection::check_backlog() {
  if (line_.output_failed) return;
  if (backlog_.too_far_behind(line_.pending.size(), unsent_in_socket(fd_), sent_.out_bytes)) line_.drop();
}

// Lets the last frame go out and ends the channel as a shell's ends (exit
// status 0, end of data, close), then reads what the client still sends
// until it closes the channel too: closing with unread input would reset
// the connection and could destroy the goodbye on its way.
void SshConnection::linger() {
  const auto deadline = Clock::now() + kLinger;
  while (!line_.output_failed && (!line_.pending.empty() || libssh_holds_output())) {
    const int left = remaining_ms(deadline);
    if (left == 0) return;
    pump(left);
  }
  if (line_.output_failed || ssh_channel_is_closed(channel_)) return;
  ssh_channel_request_send_exit_status(channel_, 0);
  ssh_channel_send_eof(channel_);
  ssh_channel_close(channel_);
  const auto drained = std::min(deadline, Clock::now() + kDrain);
  while (!line_.output_failed) {
    const int left = remaining_ms(drained);
    if (left == 0 || ssh_event_dopoll(event_, left) == SSH_ERROR) return;
    if ((ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) return;
  }
}

}  // namespace

}  // namespace ssh

std::unique_ptr<Connection> open_ssh_connection(int socket_fd, const ssh::HostKey& host_key,
                                                const SshSettings& settings) {
  auto connection = std::make_unique<ssh::SshConnection>(socket_fd, settings);
  if (!connection->open(host_key)) return nullptr;
  return connection;
}

}  // namespace pbhost
