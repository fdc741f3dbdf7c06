/*
 * Turns the words of a users command into a UsersCommand and carries one out against the user
 * store. parse_users_command checks the words without touching the store; run_users_command hands
 * the result to a Runner that lives for that one call. Names stay in CP437 between the two and go
 * back to UTF-8 only in text for the sysop. Refusals come back as status 1 with a reason, and the
 * changed flag is set only after a store call has reported success.
 */
#include "host/pbhost/node/accounts/users_command.h"

#include <charconv>
#include <ctime>
#include <limits>

#include "host/pbhost/node/accounts/typed_name.h"
#include "users/name_rules.h"
#include "users/password_hash.h"
#include "users/ssh_key_line.h"

namespace pbhost {

namespace {

// A lock without an end: 9999-12-31, far past any call.
constexpr std::int64_t kLockedForever = 253402300799;
constexpr int kMaxLockMinutes = 1'000'000;

// The whole text must be one number: "12x" stops from_chars before the end, and an empty text or
// one too big for int gives an error code, so all three are none.
std::optional<int> number(std::string_view text, int lo, int hi) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) return std::nullopt;
  return value;
}

// A word of the sysop's shown back in a message: printable ASCII, bounded,
// so that no escape typed or pasted reaches their terminal.
std::string shown_word(std::string_view word) {
  constexpr std::size_t kShown = 40;
  std::string out;
  for (const char c : word.substr(0, kShown)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out + (word.size() > kShown ? "..." : "");
}

ParsedUsersCommand refused(std::string why) { return ParsedUsersCommand{std::nullopt, std::move(why)}; }

// Zero and kLockedForever are tested before formatting because they are marks, not moments to
// print.
std::string when(std::int64_t t) {
  if (t == 0) return "never";
  if (t >= kLockedForever) return "until unlocked";
  const std::time_t at = static_cast<std::time_t>(t);
  std::tm tm{};
  char text[32];
  if (!::gmtime_r(&at, &tm) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return "?";
  return text;
}

std::string choice(const std::optional<bool>& value, const char* yes, const char* no) {
  return value ? (*value ? yes : no) : "the terminal's";
}

// Holds the store and the asker by reference, so it must not outlive the call that made it. The
// time is fixed as now_, so all locks in one listing are judged against the same moment.
class Runner {
 public:
  Runner(users::UserStore& store, const PasswordAsker& ask, std::int64_t now) : store_(store), ask_(ask), now_(now) {}

  UsersOutcome run(const UsersCommand& c) {
    const std::string shown = utf8_of_cp437(c.name);
    switch (c.verb) {
      case UsersVerb::List: return list();
      case UsersVerb::Show: return show(c.name);
      case UsersVerb::Add: return add(c.name, c.level);
      case UsersVerb::Level:
        return changed(store_.set_level(c.name, c.level), shown,
                       shown + " is at level " + std::to_string(c.level) + ".");
      case UsersVerb::Lock: {
        // With now_ at 1000 and 30 minutes the lock ends at 2800; without minutes the far mark is
        // stored, which when() puts into words.
        const auto until = c.minutes ? now_ + std::int64_t{*c.minutes} * 60 : kLockedForever;
        return changed(store_.lock_until(c.name, until), shown,
                       shown + " is locked " + (c.minutes ? "until " + when(until) : "until unlocked") + ".");
      }
      case UsersVerb::Unlock: {
        const bool found = store_.lock_until(c.name, 0);
        // Old failures are cleared too, once the account is known to exist; the answer depends
        // only on the first call.
        if (found) (void)store_.clear_failures(c.name);
        return changed(found, shown, shown + " is unlocked.");
      }
      case UsersVerb::Password: return password(c.name);
      case UsersVerb::Delete: return changed(store_.remove(c.name), shown, shown + " is deleted.");
      case UsersVerb::Keys: return keys(c.name);
      case UsersVerb::AddKey: {
        // The key's line is judged before the account is looked up, so a bad line is reported even
        // for a name that does not exist.
        const auto parsed = users::parse_key_line(c.key);
        if (!parsed.key) return {1, parsed.why + "\n"};
        // Looked up first so that a false from add_key can be read as a key held already, and not
        // as a missing account.
        if (!store_.find(c.name)) return no_such(shown);
        if (!store_.add_key(c.name, *parsed.key)) return {1, shown + " has that key already.\n"};
        return {0, "Added " + parsed.key->fingerprint + " to " + shown + ".\n", true};
      }
      case UsersVerb::RemoveKey:
        if (!store_.find(c.name)) return no_such(shown);
        // The text is echoed through shown_word because nothing has matched it; further down,
        // remove_key has accepted it.
        if (!store_.remove_key(c.name, c.key)) return {1, shown + " has no key " + shown_word(c.key) + ".\n"};
        return {0, "Removed " + c.key + " from " + shown + ".\n", true};
    }
    return {1, "unknown command\n"};
  }

 private:
  static UsersOutcome no_such(const std::string& shown) { return {1, "There is no account " + shown + ".\n"}; }

  // Takes the store's answer after the call was made: false is read as no such account, and true
  // sets the changed flag.
  static UsersOutcome changed(bool found, const std::string& shown, std::string done) {
    if (!found) return no_such(shown);
    return {0, std::move(done) + "\n", true};
  }

  UsersOutcome list() {
    // The columns are 36, 7, 7 and 22 wide, and the padding below depends on these widths.
    std::string out = "NAME                                LEVEL  CALLS  LAST CALL             LOCKED\n";
    const auto all = store_.list();
    for (const auto& u : all) {
      std::string name = utf8_of_cp437(u.name);
      // Padded by the CP437 length, one byte to a character, since an accented letter takes more
      // than one byte in UTF-8 and would pull the next column left. A name of 36 or more still
      // gets one space.
      name += std::string(u.name.size() < 36 ? 36 - u.name.size() : 1, ' ');
      std::string level = std::to_string(u.level);
      std::string calls = std::to_string(u.calls);
      std::string last = when(u.last_call);
      // min() keeps each subtraction from wrapping below zero and leaves at least one space: level
      // 255 gets 7 - 3 = 4, a seven-digit call count 7 - 6 = 1.
      out += name + level + std::string(7 - std::min<std::size_t>(6, level.size()), ' ') + calls +
             std::string(7 - std::min<std::size_t>(6, calls.size()), ' ') + last +
             std::string(22 - std::min<std::size_t>(21, last.size()), ' ') + (u.locked_until > now_ ? "yes" : "no") +
             "\n";
    }
    out += std::to_string(all.size()) + (all.size() == 1 ? " account\n" : " accounts\n");
    return {0, out};
  }

  UsersOutcome show(const std::string& name) {
    const auto u = store_.find(name);
    if (!u) return no_such(utf8_of_cp437(name));
    const auto key_count = store_.keys(name).size();
    std::string out;
    out += "name:          " + utf8_of_cp437(u->name) + "\n";
    out += "level:         " + std::to_string(u->level) + "\n";
    out += "created:       " + when(u->created) + "\n";
    out += "last call:     " + when(u->last_call) + "\n";
    out += "calls:         " + std::to_string(u->calls) + "\n";
    out += "locked:        " + (u->locked_until > now_ ? when(u->locked_until) : std::string("no")) + "\n";
    out += "failures:      " + std::to_string(u->failures) + "\n";
    out += "SSH keys:      " + std::to_string(key_count) + "\n";
    out += "charset:       " + choice(u->choices.utf8, "utf8", "cp437") + "\n";
    out += "line editing:  " + choice(u->choices.line_editing, "yes", "no") + "\n";
    out += std::string("plain mode:    ") + (u->choices.plain ? "yes" : "no") + "\n";
    out += std::string("less motion:   ") + (u->choices.less_motion ? "yes" : "no") + "\n";
    return {0, out};
  }

  // A new password for the name, asked and checked; the hash, or why not.
  std::optional<std::string> new_password_hash(const std::string& name, std::string& why) {
    const auto password = ask_("New password for " + utf8_of_cp437(name) + ": ");
    if (!password) {
      why = "No password given.";
      return std::nullopt;
    }
    // An empty reason is the pass mark, so why has text only if this check or the hashing fails.
    why = users::password_problem(*password, name);
    if (!why.empty()) return std::nullopt;
    auto hash = users::hash_password(*password);
    if (!hash) why = "The password cannot be hashed (out of memory?).";
    return hash;
  }

  UsersOutcome add(const std::string& name, int level) {
    const std::string shown = utf8_of_cp437(name);
    // Checked before the prompt, so that nobody types a password for a name already taken.
    if (store_.find(name)) return {1, "There is an account " + shown + " already.\n"};
    std::string why;
    const auto hash = new_password_hash(name, why);
    if (!hash) return {1, why + "\n"};
    // The name can be taken while the prompt waits, so the store's own answer is still needed
    // here.
    if (store_.create({name, *hash, level, now_}) == users::Created::NameTaken) {
      return {1, "There is an account " + shown + " already.\n"};
    }
    return {0, "Made " + shown + " at level " + std::to_string(level) + ".\n", true};
  }

  UsersOutcome password(const std::string& name) {
    if (!store_.find(name)) return no_such(utf8_of_cp437(name));
    std::string why;
    const auto hash = new_password_hash(name, why);
    if (!hash) return {1, why + "\n"};
    return changed(store_.set_password_hash(name, *hash), utf8_of_cp437(name),
                   "The password of " + utf8_of_cp437(name) + " is changed.");
  }

  UsersOutcome keys(const std::string& name) {
    if (!store_.find(name)) return no_such(utf8_of_cp437(name));
    std::string out;
    const auto all = store_.keys(name);
    for (const auto& k : all) out += k.fingerprint + " " + k.line + "\n";
    out += std::to_string(all.size()) + (all.size() == 1 ? " key\n" : " keys\n");
    return {0, out};
  }

  users::UserStore& store_;
  const PasswordAsker& ask_;
  std::int64_t now_;
};

}  // namespace

// The two key verbs have log names of their own, keys-add and keys-remove, which
// parse_users_command does not accept as words.
std::string_view verb_name(UsersVerb verb) {
  switch (verb) {
    case UsersVerb::List: return "list";
    case UsersVerb::Show: return "show";
    case UsersVerb::Add: return "add";
    case UsersVerb::Level: return "level";
    case UsersVerb::Lock: return "lock";
    case UsersVerb::Unlock: return "unlock";
    case UsersVerb::Password: return "password";
    case UsersVerb::Delete: return "delete";
    case UsersVerb::Keys: return "keys";
    case UsersVerb::AddKey: return "keys-add";
    case UsersVerb::RemoveKey: return "keys-remove";
  }
  return "?";
}

ParsedUsersCommand parse_users_command(const std::vector<std::string>& words) {
  if (words.empty())
    return refused("users needs a command: list, show, add, level, lock, unlock, password, delete, keys");
  const std::string& verb = words[0];
  // Starts as list at kNewUserLevel with no minutes and no key; the branches that return c without
  // setting more rely on these defaults.
  UsersCommand c;
  if (verb == "list") {
    if (words.size() != 1) return refused("users list takes nothing more");
    return {c, {}};
  }
  // Adding and removing a key are not in this table because the word after the name selects them;
  // list has returned already.
  const struct {
    const char* word;
    UsersVerb verb;
  } named[] = {{"show", UsersVerb::Show},     {"add", UsersVerb::Add},       {"level", UsersVerb::Level},
               {"lock", UsersVerb::Lock},     {"unlock", UsersVerb::Unlock}, {"password", UsersVerb::Password},
               {"delete", UsersVerb::Delete}, {"keys", UsersVerb::Keys}};
  bool known = false;
  for (const auto& n : named) {
    if (verb == n.word) {
      c.verb = n.verb;
      known = true;
    }
  }
  if (!known)
    return refused("users has no command " + shown_word(verb) +
                   " (list, show, add, level, lock, unlock, password, delete, keys)");
  if (words.size() < 2) return refused("users " + verb + " needs a name");
  // Converted before the rules are applied, so name_problem judges the same bytes that go into the
  // command.
  const auto name = cp437_of_utf8(words[1]);
  if (!name) return refused("the name is not UTF-8 of characters CP437 has");
  if (const auto why = users::name_problem(*name); !why.empty()) return refused(why);
  c.name = *name;
  const std::vector<std::string> rest(words.begin() + 2, words.end());
  switch (c.verb) {
    case UsersVerb::Add:
      if (rest.empty()) return {c, {}};
      if (rest.size() == 2 && rest[0] == "--level") {
        const auto level = number(rest[1], 0, users::kMaxLevel);
        if (!level) return refused("--level is 0 to 255");
        c.level = *level;
        return {c, {}};
      }
      return refused("users add NAME takes only --level N");
    case UsersVerb::Level: {
      const auto level = rest.size() == 1 ? number(rest[0], 0, users::kMaxLevel) : std::nullopt;
      if (!level) return refused("users level NAME needs a level of 0 to 255");
      c.level = *level;
      return {c, {}};
    }
    case UsersVerb::Lock:
      if (rest.empty()) return {c, {}};
      // Too many words and a bad number both end as none, which here can only mean a refusal,
      // since the case without minutes has returned.
      c.minutes = rest.size() == 1 ? number(rest[0], 1, kMaxLockMinutes) : std::nullopt;
      if (!c.minutes) return refused("users lock NAME takes a number of minutes from 1");
      return {c, {}};
    case UsersVerb::Keys:
      if (rest.empty()) return {c, {}};
      if (rest[0] == "add" && rest.size() >= 2) {
        c.verb = UsersVerb::AddKey;
        // A line split at its spaces is joined again: the words add, ssh-rsa, AAAA, me give
        // "ssh-rsa AAAA me".
        for (std::size_t i = 1; i < rest.size(); ++i) c.key += (i > 1 ? " " : "") + rest[i];
        // One empty argument passes the count above but leaves no key.
        if (c.key.empty()) return refused("users keys NAME add needs the key's line");
        return {c, {}};
      }
      if (rest[0] == "remove" && rest.size() == 2 && !rest[1].empty()) {
        c.verb = UsersVerb::RemoveKey;
        c.key = rest[1];
        return {c, {}};
      }
      return refused("users keys NAME takes add LINE or remove FINGERPRINT");
    default:
      if (!rest.empty()) return refused("users " + verb + " NAME takes nothing more");
      return {c, {}};
  }
}

UsersOutcome run_users_command(users::UserStore& store, const UsersCommand& command, const PasswordAsker& ask_password,
                               std::int64_t now) {
  // Only StoreError becomes an outcome; another kind of exception passes on to whoever called.
  try {
    return Runner(store, ask_password, now).run(command);
  } catch (const users::StoreError& e) {
    return {1, std::string("The user store failed: ") + e.what() + "\n"};
  }
}

}  // namespace pbhost
