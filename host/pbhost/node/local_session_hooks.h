// The session's hooks for the single local caller (a terminal, a door, a
// test): the name comes from the command line, there are no other nodes
// to tell, and problems go to standard error, held back until the screen
// is given back when standard error is the caller's own terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/pbhost/node/node_settings.h"
#include "host/pbhost/node/session_hooks.h"

namespace pbhost {

class LocalSessionHooks final : public SessionHooks {
 public:
  explicit LocalSessionHooks(const NodeSettings& options);
  ~LocalSessionHooks() override;
  LocalSessionHooks(const LocalSessionHooks&) = delete;
  LocalSessionHooks& operator=(const LocalSessionHooks&) = delete;

  [[nodiscard]] ProbeNeeds probe_needs() const override;
  void terminal_settled(const TerminalTraits&) override {}
  void adjust(CallerSettings&) override {}
  [[nodiscard]] SysopNote note() override;
  void caller_opened(Caller&) override {}
  // The command line's name; the local caller may have nodes hung up.
  [[nodiscard]] std::optional<LoggedOnCaller> log_on(Caller& caller) override;
  [[nodiscard]] std::optional<NodeTaken> take_node(const std::string&) override { return std::nullopt; }
  void logged_on(const std::string&) override {}
  void messaging(MessengerSettings&) override {}
  [[nodiscard]] dos::FolderListings* listings() override { return nullptr; }
  [[nodiscard]] NodeList node_list() override { return {}; }
  void pex_failed(Caller&) override {}
  // Every signal is the line gone: the caller's own terminal or a door's.
  [[nodiscard]] SessionEnd end_of_signal(int) const override { return SessionEnd::CallerDropped; }
  // A run ended by a signal leaves the shell's prompt below the screen.
  void hang_up(Caller& caller) override;
  void logging_off() override {}
  void logged_off() override;  // the held-back problems go out

 private:
  void flush();

  const NodeSettings& options_;
  bool hold_;
  std::vector<std::string> held_;
};

}  // namespace pbhost
