/*
 * Builds the function that logs a node's caller on against the account store, and gives the
 * listener its store check and account count. The function opens the store, passes the log-on
 * dialogue a set of hooks for prompts, log lines and hang-ups, then turns the account it gets back
 * into a LoggedOnCaller. That result carries a callback which opens the store anew, because the
 * first handle closes when the function returns.
 */
#include "host/pbhost/server/accounts/node_logon.h"

#include <ctime>

#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/node/accounts/account_logon.h"
#include "host/pbhost/node/accounts/users_command.h"
#include "host/pbhost/node/event_files.h"
#include "host/pbhost/node/logon_prompt.h"
#include "users/name_rules.h"
#include "users/user_store.h"

namespace pbhost {

namespace {

// Both names go through name_key, so spellings that share a key count as the same sysop. An empty
// list gives false.
bool named_sysop(const ServerSettings& options, std::string_view name) {
  for (const auto& sysop : options.sysops) {
    if (users::name_key(sysop) == users::name_key(name)) return true;
  }
  return false;
}

// The caller's own node is skipped, and so is a node that is not yet Online. The first match in
// busy() order wins.
std::optional<int> node_of_account(const NodeTable& table, int own_node, std::string_view name) {
  for (const auto& entry : table.busy()) {
    if (entry.node != own_node && entry.state == NodeState::Online &&
        users::name_key(entry.user) == users::name_key(name)) {
      return entry.node;
    }
  }
  return std::nullopt;
}

}  // namespace

std::function<std::optional<LoggedOnCaller>(Caller&)> account_logon_of_node(const ServerSettings& options,
                                                                            const NodeTable& table, int node,
                                                                            std::string peer, const SshAccounts* ssh,
                                                                            std::function<int()> shown,
                                                                            std::function<void()> failed_once) {
  // options and table are held by reference and ssh as a bare pointer, so all three must outlive
  // the returned function. The peer and the two callbacks are moved in and belong to it.
  return [&options, &table, node, peer = std::move(peer), ssh, shown = std::move(shown),
          failed_once = std::move(failed_once)](Caller& caller) -> std::optional<LoggedOnCaller> {
    const std::string node_word = std::to_string(node);
    const auto store_failed = [&](std::string_view detail) {
      write_note("problem", {{"node", node_word}, {"about", "users"}, {"detail", detail}});
      metrics::count_logon("store-down");
    };
    auto opened = users::open_user_store(options.users_store);
    // The detail goes to the log alone; the caller reads the fixed sentence and gets no session.
    if (!opened.store) {
      store_failed(opened.error);
      caller.text(std::string("\f\n ") + kStoreDownSentence + "\n");
      return std::nullopt;
    }
    const AccountRules rules{options.new_users, kNewUserLevel, options.sysops};
    // The hooks refer to locals of this call, so they must not be kept or called after it returns.
    const AccountHooks hooks{
        .ask_name = [&](Caller& c) { return ask_logon_name(c, shown(), options.nodes, options.board); },
        .failed =
            [&](std::string_view name, std::string_view why) {
              write_log({.event = "logon-failed", .node = node, .peer = peer, .user = name, .why = why});
              // The metric knows two results here: a why other than "locked" counts as a wrong
              // password, while the log line keeps the why as given.
              metrics::count_logon(why == "locked" ? "locked" : "wrong-password");
              if (failed_once) failed_once();
            },
        .store_failed = store_failed,
        .now = [] { return static_cast<std::int64_t>(std::time(nullptr)); },
        .on_other_node = [&](std::string_view name) { return node_of_account(table, node, name); },
        .end_call_on =
            [&](int other) {
              // The hang-up request a sysop's H sends, into that node's host folder.
              const auto sent = deliver_file(node_host_dir(options.host_dir, other), kHangupFileName, "");
              // True means the request reached the other node's folder, not that its call has
              // ended yet.
              if (sent.status != Delivery::Failed) {
                write_log({.event = "hangup", .node = other, .by = "the same account on node " + node_word});
              }
              return sent.status != Delivery::Failed;
            },
    };
    // An account that SSH has already proved goes in without the rules or the name prompt. A
    // caller with no SSH check, or one that logged nobody on, takes the full dialogue.
    const auto result = ssh && ssh->account() ? log_on_proven_account(caller, *opened.store, hooks, *ssh->account())
                                              : log_on_to_account(caller, *opened.store, rules, hooks);
    if (!result.logged_on) return std::nullopt;
    const auto& account = result.logged_on->account;
    if (result.logged_on->signed_up) {
      write_log({.event = "signup", .node = node, .peer = peer, .user = account.name});
      try {
        metrics::set_accounts(opened.store->count());
      } catch (const users::StoreError&) {
        // The count waits for the next one; the caller is on.
      }
    }
    metrics::count_logon(result.logged_on->signed_up ? "new-user" : "ok");
    // Called at the end of the call: what it holds is its own.
    const auto keep_modes = [&options, node_word, name = account.name, choices = account.choices](bool plain,
                                                                                                  bool less_motion) {
      // Only plain and less_motion take new values; the other choices are written back as they
      // stood at the log-on.
      auto again = users::open_user_store(options.users_store);
      auto kept = choices;
      kept.plain = plain;
      kept.less_motion = less_motion;
      // Starts as the open's error and is replaced by a StoreError's text, so both failures end in
      // the one note below; empty means there is nothing to report.
      std::string why = again.error;
      try {
        if (again.store) (void)again.store->set_choices(name, kept);
      } catch (const users::StoreError& e) {
        why = e.what();
      }
      if (!why.empty()) write_note("problem", {{"node", node_word}, {"about", "users"}, {"detail", why}});
    };
    // Either the level or the name is enough: with a sysop_level of 100, an account of level 50 is
    // a sysop only when options.sysops names it.
    return LoggedOnCaller{account.name, account.level >= options.sysop_level || named_sysop(options, account.name),
                          account.choices.plain, account.choices.less_motion, keep_modes};
  };
}

// Counting the accounts makes the check read from the store, so one that opens but cannot be
// queried is reported too.
std::string check_user_store(const std::string& where) {
  auto opened = users::open_user_store(where);
  if (!opened.store) return opened.error;
  try {
    const auto accounts = opened.store->count();
    // A PostgreSQL store is logged by its kind alone, other stores by where itself.
    write_note("users", {{"store", users::names_postgres(where) ? "postgresql" : where},
                         {"accounts", std::to_string(accounts)}});
  } catch (const users::StoreError& e) {
    return "user store " + where + ": " + e.what();
  }
  return {};
}

// Both failures end before set_accounts, so the metric keeps its last value instead of falling to
// 0.
void count_accounts(const std::string& where) {
  auto opened = users::open_user_store(where);
  if (!opened.store) return;
  try {
    metrics::set_accounts(opened.store->count());
  } catch (const users::StoreError&) {
    // Left uncounted until the next count.
  }
}

}  // namespace pbhost
