/*
 * Checks `parse_key_line` against real public keys from ssh-keygen and against damaged lines. A
 * good line gives a key with its cleaned line and fingerprint, a bad one gives no key and a reason
 * in `why`. ssh-keygen serves as the independent judge of the fingerprint.
 */
#include "users/ssh_key_line.h"

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace {

// A key from Debian's ssh-keygen, and the fingerprint it shows for it.
struct MadeKey {
  std::string line;
  std::string fingerprint;
};

MadeKey made_key(const test_support::TempDir& dir, const std::string& type) {
  const auto path = dir.file("id_" + type);
  // The empty passphrase after -N keeps ssh-keygen from asking for one, which would stall the
  // test.
  const auto made =
      test_support::run({"/usr/bin/ssh-keygen", "-q", "-t", type, "-N", "", "-C", "ann@home", "-f", path});
  EXPECT_EQ(made.status, 0) << made.err;
  const auto shown = test_support::run({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", path + ".pub"});
  // "256 SHA256:... ann@home (ED25519)"
  const auto fields = shown.out.substr(shown.out.find(' ') + 1);
  auto line = test_support::read_file(path + ".pub");
  return {line, fields.substr(0, fields.find(' '))};
}

TEST(SshKeyLine, TakesWhatSshKeygenMakesWithItsFingerprint) {
  test_support::TempDir dir;
  for (const char* type : {"ed25519", "rsa", "ecdsa"}) {
    const auto key = made_key(dir, type);
    // The file's line already ends in a newline; the added blanks and line ends must be trimmed.
    // The parsed line comes back bare, hence the "\n" put back in the comparison below.
    const auto parsed = users::parse_key_line("  " + key.line + "\r\n");
    ASSERT_TRUE(parsed.key) << type << ": " << parsed.why;
    EXPECT_EQ(parsed.key->fingerprint, key.fingerprint) << type;
    EXPECT_EQ(parsed.key->line + "\n", key.line) << type;
  }
}

TEST(SshKeyLine, RefusesWhatIsNotAKeyOfAnAllowedType) {
  test_support::TempDir dir;
  const auto ed = made_key(dir, "ed25519");
  // "ssh-ed25519 " is 12 characters long, so the base64 starts at index 12 and runs to the blank
  // before the comment.
  const auto base64 = ed.line.substr(12, ed.line.find(' ', 12) - 12);
  const struct {
    std::string line;
    const char* why;
  } cases[] = {
      {"", "starts with"},
      {"ssh-dss AAAAB3NzaC1kc3MAAACBAP", "starts with"},
      {"ssh-ed25519", "does not decode"},
      {"ssh-ed25519 !!!notbase64", "does not decode"},
      {"ssh-rsa " + base64, "not a ssh-rsa key"},  // an ed25519 blob under another name
      {"ssh-ed25519 AAAA", "not a ssh-ed25519 key"},
      {"ssh-ed25519 " + base64 + " a\nb", "one line"},
      {"ssh-ed25519 " + std::string(20000, 'A'), "too long"},
  };
  for (const auto& c : cases) {
    const auto parsed = users::parse_key_line(c.line);
    EXPECT_FALSE(parsed.key) << c.line.substr(0, 40);
    EXPECT_NE(parsed.why.find(c.why), std::string::npos) << c.line.substr(0, 40) << ": " << parsed.why;
  }
}

}  // namespace
