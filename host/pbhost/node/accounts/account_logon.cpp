/*
 * Takes a caller from a name to a stored account or a refusal. Logon::run looks each name up and
 * hands it to known, unknown or sign_up; a result from them ends the log-on, an empty optional
 * brings the name prompt back. The proven path skips name and password but shares the lock check
 * and the question about a call on another node. A successful log-on is recorded and the account
 * then read again, so that the result holds the stored state. A StoreError from any step reaches
 * the two entry functions, which turn it into StoreDown.
 */
#include "host/pbhost/node/accounts/account_logon.h"

#include "common/pc_colours.h"
#include "users/name_rules.h"
#include "users/password_hash.h"

namespace pbhost {

namespace {

constexpr std::uint8_t kTextAttr = glidran::pc::kLightGrey;
constexpr std::uint8_t kHintAttr = glidran::pc::kLightGreen;
constexpr std::uint8_t kWarnAttr = glidran::pc::kLightRed;

constexpr unsigned char kEnter = '\r';
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBackspace = '\b';
constexpr unsigned char kDel = 0x7F;
constexpr unsigned char kCtrlU = 0x15;

bool is_sysop_name(const AccountRules& rules, std::string_view name) {
  for (const auto& sysop : rules.sysop_names) {
    if (users::name_key(sysop) == users::name_key(name)) return true;
  }
  return false;
}

void say(Caller& caller, std::uint8_t attr, std::string_view text) {
  caller.set_color(attr);
  caller.text(" " + std::string(text) + "\n");
}

class Logon {
 public:
  Logon(Caller& caller, users::UserStore& store, const AccountRules& rules, const AccountHooks& hooks)
      : caller_(caller), store_(store), rules_(rules), hooks_(hooks) {}

  AccountLogonResult run() {
    for (;;) {
      const std::string name = hooks_.ask_name(caller_);
      if (const auto why = users::name_problem(name); !why.empty()) {
        say(caller_, kHintAttr, why);
        continue;
      }
      // Looked up before the sysop rule below, so a sysop whose account exists logs on like any
      // other; only a missing one is kept from sign-up.
      if (auto account = store_.find(name)) {
        if (auto done = known(*account)) return *done;
        continue;
      }
      if (!rules_.new_users || is_sysop_name(rules_, name)) {
        if (auto done = unknown(name)) return *done;
        continue;
      }
      if (auto done = sign_up(name)) return *done;
    }
  }

  AccountLogonResult run_proven(std::string_view name) { return proven(name); }

 private:
  // A wrong password (or one for a name that is not there): the call goes on while it may.
  std::optional<AccountLogonResult> wrong(std::string_view name, std::string_view why) {
    hooks_.failed(name, why);
    // Counted before the comparison: with a limit of 3 the first two wrong passwords return
    // nothing and the third ends the call.
    if (++wrong_ >= kMaxWrongPasswordsPerCall) {
      say(caller_, kWarnAttr, "Wrong password, three times: goodbye.");
      return AccountLogonResult{std::nullopt, LogonRefusal::WrongPasswords};
    }
    say(caller_, kWarnAttr, "Wrong password.");
    return std::nullopt;
  }

  std::optional<AccountLogonResult> locked(std::string_view name) {
    hooks_.failed(name, "locked");
    say(caller_, kWarnAttr, kLockedSentence);
    return AccountLogonResult{std::nullopt, LogonRefusal::Locked};
  }

  // Asked again after a wrong one, until the call's wrong passwords run out.
  std::optional<AccountLogonResult> known(users::UserRecord account) {
    for (;;) {
      ask("Password: ");
      const auto password = read_caller_password(caller_);
      // The clock is read after the prompt, which may have waited for minutes, so that the lock
      // test and the failure times below are current.
      const auto now = hooks_.now();
      // Another node may have locked it meanwhile.
      const auto current = store_.find(account.name);
      if (!current) return std::nullopt;  // deleted this moment: ask for the name again
      account = *current;
      // Tested before the password, so that the right one does not open a locked account. A lock
      // until 1900 still holds at 1899 and is over at 1900.
      if (account.locked_until > now) return locked(account.name);
      if (password && users::password_matches(account.password_hash, *password)) {
        // Made at a lower cost than the board's: made again now that the password is known.
        if (users::hash_needs_remaking(account.password_hash)) {
          // If no new hash can be made, the old one stays and the log-on goes on.
          if (const auto hash = users::hash_password(*password)) (void)store_.set_password_hash(account.name, *hash);
        }
        // Asked only once the password has matched, so that a stranger can neither learn of the
        // other call here nor end it. It comes before record_call, so a caller who keeps the other
        // call has none recorded for this one.
        if (!take_over_other_call(account.name)) return AccountLogonResult{std::nullopt, LogonRefusal::OnOtherNode};
        (void)store_.record_call(account.name, now);
        auto stored = store_.find(account.name);
        if (!stored) return std::nullopt;
        return AccountLogonResult{LoggedOnAccount{std::move(*stored), false}, {}};
      }
      // Esc or an empty line lands here too, as a failed try. The fifth failure within the window
      // locks: at now = 1000 the lock runs until 1900. Since a call allows three, that takes at
      // least two calls, and the locking try is reported as locked, not as a wrong password.
      const auto failures = store_.record_failure(account.name, now, kFailureWindowSeconds);
      if (failures && *failures >= kFailuresToLock) {
        (void)store_.lock_until(account.name, now + kLockSeconds);
        return locked(account.name);
      }
      if (auto done = wrong(account.name, "wrong-password")) return done;
    }
  }

  AccountLogonResult proven(std::string_view name) {
    const auto account = store_.find(name);
    const auto now = hooks_.now();
    if (!account) return AccountLogonResult{std::nullopt, LogonRefusal::WrongPasswords};
    if (account->locked_until > now) return *locked(account->name);
    if (!take_over_other_call(account->name)) return AccountLogonResult{std::nullopt, LogonRefusal::OnOtherNode};
    (void)store_.record_call(account->name, now);
    auto stored = store_.find(account->name);
    if (!stored) return AccountLogonResult{std::nullopt, LogonRefusal::WrongPasswords};
    return AccountLogonResult{LoggedOnAccount{std::move(*stored), false}, {}};
  }

  std::optional<AccountLogonResult> unknown(const std::string& name) {
    for (;;) {
      ask("Password: ");
      const auto password = read_caller_password(caller_);
      // As long as a known name's check takes: the answer's time says nothing either.
      static const auto stand_in = users::hash_password("no account has this password");
      if (stand_in) (void)users::password_matches(*stand_in, password.value_or(""));
      if (auto done = wrong(name, "no-such-name")) return done;
    }
  }

  std::optional<AccountLogonResult> sign_up(const std::string& name) {
    caller_.set_color(kTextAttr);
    caller_.text(" " + name + " is new here. Sign up under that name? (Y/N) ");
    if (!yes()) return std::nullopt;
    // Rejected and differing passwords share these three tries but leave wrong_ alone; when they
    // are used up, the caller is back at the name.
    for (int tries = 0; tries < kMaxWrongPasswordsPerCall; ++tries) {
      ask("Choose a password (8 to 128 characters): ");
      const auto first = read_caller_password(caller_);
      if (!first) return std::nullopt;
      if (const auto why = users::password_problem(*first, name); !why.empty()) {
        say(caller_, kHintAttr, why);
        continue;
      }
      ask("The same password again: ");
      const auto again = read_caller_password(caller_);
      // Esc here costs a try, while Esc at the first prompt gives up the sign-up.
      if (!again || *again != *first) {
        say(caller_, kHintAttr, "The two passwords differ.");
        continue;
      }
      const auto hash = users::hash_password(*first);
      // Thrown as a StoreError so that log_on_to_account answers it as StoreDown.
      if (!hash) throw users::StoreError("the password cannot be hashed (out of memory?)");
      const auto now = hooks_.now();
      // The name was free when run looked it up, but another node may have taken it during the
      // prompts; create has the last word.
      if (store_.create({name, *hash, rules_.new_user_level, now}) == users::Created::NameTaken) {
        say(caller_, kHintAttr, "Someone has just taken that name: please choose another.");
        return std::nullopt;
      }
      (void)store_.record_call(name, now);
      auto stored = store_.find(name);
      if (!stored) return std::nullopt;
      say(caller_, kHintAttr, "Welcome, " + stored->name + ": your account is made.");
      return AccountLogonResult{LoggedOnAccount{std::move(*stored), true}, {}};
    }
    return std::nullopt;
  }

  // False: the caller keeps the other call, and this one ends.
  bool take_over_other_call(std::string_view name) {
    // With on_other_node unset, no other call is looked for; where it is set, end_call_on must be
    // set too, as it is called untested below.
    const auto other = hooks_.on_other_node ? hooks_.on_other_node(name) : std::nullopt;
    if (!other) return true;
    caller_.set_color(kTextAttr);
    caller_.text(" You are on node " + std::to_string(*other) + " now: end that call and log on here? (Y/N) ");
    if (!yes()) {
      say(caller_, kTextAttr, "Then this call ends here. Goodbye.");
      return false;
    }
    if (!hooks_.end_call_on(*other)) {
      say(caller_, kWarnAttr, "That call could not be ended just now: please call again later.");
      return false;
    }
    return true;
  }

  void ask(std::string_view prompt) {
    caller_.set_color(kTextAttr);
    caller_.text(" " + std::string(prompt));
  }

  bool yes() {
    for (;;) {
      // Only the low byte counts; keys other than Y, N and Esc are ignored without an echo.
      const auto ch = static_cast<unsigned char>(caller_.wait_key() & 0xFF);
      if (ch == 'y' || ch == 'Y' || ch == 'n' || ch == 'N' || ch == kEsc) {
        const bool said_yes = ch == 'y' || ch == 'Y';
        caller_.text(said_yes ? "Yes\n" : "No\n");
        return said_yes;
      }
    }
  }

  Caller& caller_;
  users::UserStore& store_;
  const AccountRules& rules_;
  const AccountHooks& hooks_;
  int wrong_ = 0;
};

}  // namespace

std::optional<std::string> read_caller_password(Caller& caller) {
  std::string typed;
  const bool shown = !caller.plain();
  for (;;) {
    const auto ch = static_cast<unsigned char>(caller.wait_key() & 0xFF);
    if (ch == kEnter) break;
    if (ch == kEsc) {
      typed.clear();
      break;
    }
    if (ch == kBackspace || ch == kDel || ch == kCtrlU) {
      // The length to keep: for "abc" Ctrl-U gives 0 and Backspace 2. An empty entry subtracts 0,
      // since 0 - 1 would wrap in std::size_t.
      const std::size_t keep = ch == kCtrlU ? 0 : typed.size() - (typed.empty() ? 0 : 1);
      for (; typed.size() > keep; typed.pop_back()) {
        if (shown) caller.text("\b \b");
      }
      continue;
    }
    // Room for one more than allowed, so that a longer one is refused rather than cut.
    if (ch >= 0x20 && ch != kDel && typed.size() <= users::kMaxPasswordLength) {
      // Further keys are dropped without a star, so stars and stored bytes match in number and one
      // erase removes one of each.
      typed += static_cast<char>(ch);
      if (shown) caller.text("*");
    }
  }
  caller.text("\n");
  if (typed.empty()) return std::nullopt;
  return typed;
}

AccountLogonResult log_on_proven_account(Caller& caller, users::UserStore& store, const AccountHooks& hooks,
                                         std::string_view name) {
  // run_proven reads no rules; this default only gives the constructor something to refer to.
  const AccountRules rules;
  try {
    return Logon(caller, store, rules, hooks).run_proven(name);
  } catch (const users::StoreError& e) {
    hooks.store_failed(e.what());
    say(caller, kWarnAttr, kStoreDownSentence);
    return {std::nullopt, LogonRefusal::StoreDown};
  }
}

AccountLogonResult log_on_to_account(Caller& caller, users::UserStore& store, const AccountRules& rules,
                                     const AccountHooks& hooks) {
  // Only StoreError is caught; a CarrierLost from a prompt passes through to whoever called.
  try {
    return Logon(caller, store, rules, hooks).run();
  } catch (const users::StoreError& e) {
    hooks.store_failed(e.what());
    say(caller, kWarnAttr, kStoreDownSentence);
    return {std::nullopt, LogonRefusal::StoreDown};
  }
}

}  // namespace pbhost
