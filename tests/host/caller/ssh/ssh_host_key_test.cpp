// The SSH host key: made once, kept, and refused when it is not a key of
// the server's own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <libssh/libssh.h>

#include "host/pbhost/caller/ssh/ssh_host_key.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace pbhost::ssh {
namespace {

using test_support::TempDir;

TEST(SshHostKey, AMissingKeyIsMadeOnceWithMode0600AndItsFingerprintIsOpenSshs) {
  TempDir scratch;
  const std::string path = scratch.file("ssh_host_ed25519_key");
  const auto made = load_or_make_host_key(path);
  ASSERT_TRUE(made.key) << made.error;
  EXPECT_TRUE(made.key->made);
  // lstat does not follow links, so the check for a regular file holds for the path itself. The
  // mask 07777 brings the setuid, setgid and sticky bits into the comparison as well.
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"ssh_host_ed25519_key"}) << "no draft left behind";

  // The second call has to read the file back: made is false, and both the fingerprint and the
  // private key are the same as before. A key made anew would differ in both.
  const auto again = load_or_make_host_key(path);
  ASSERT_TRUE(again.key) << again.error;
  EXPECT_FALSE(again.key->made);
  EXPECT_EQ(again.key->fingerprint, made.key->fingerprint);
  EXPECT_EQ(again.key->private_key, made.key->private_key);

  // The skip comes after the checks that need no outside tool, so those have already run on a
  // machine without ssh-keygen.
  if (std::system("command -v ssh-keygen >/dev/null 2>&1") != 0) GTEST_SKIP() << "ssh-keygen is not installed";
  const auto shown = test_support::run({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", path});
  ASSERT_EQ(shown.status, 0) << shown.out;
  // The blanks on both sides make the fingerprint match as a whole field of the ssh-keygen output,
  // not as part of a longer one.
  EXPECT_NE(shown.out.find(" " + made.key->fingerprint + " "), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("(ED25519)"), std::string::npos) << shown.out;
}

TEST(SshHostKey, AFileThatIsNoKeyOfOurOwnIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const TempDir& scratch)> make;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"readable by others",
       [](const std::string& path, const TempDir&) {
         // Starting from a good key leaves the mode as the only thing wrong with the file.
         ASSERT_TRUE(load_or_make_host_key(path).key);
         ::chmod(path.c_str(), 0644);
       },
       "may be read by others (mode 0644): chmod 600 it"},
      {"a link to where a key would be made",
       [](const std::string& path, const TempDir& scratch) {
         // The link points at nothing. If it were followed, a key would appear as "elsewhere" in
         // the scratch folder, and the comparison of entries below would show it.
         std::filesystem::create_symlink(scratch.file("elsewhere"), path);
       },
       "is a link"},
      {"not a key",
       [](const std::string& path, const TempDir&) {
         test_support::write_file(path, "-----BEGIN NONSENSE-----\n");
         ::chmod(path.c_str(), 0600);
       },
       "is not a private key without a passphrase"},
      {"a key of another kind",
       [](const std::string& path, const TempDir&) {
         ssh_key key = nullptr;
         // A sound key without a passphrase and with mode 0600, so only its kind can be the reason
         // for the refusal.
         ASSERT_EQ(ssh_pki_generate(SSH_KEYTYPE_ECDSA_P256, 0, &key), SSH_OK);
         ASSERT_EQ(ssh_pki_export_privkey_file(key, nullptr, nullptr, nullptr, path.c_str()), SSH_OK);
         ssh_key_free(key);
         ::chmod(path.c_str(), 0600);
       },
       "is not an ed25519 key"},
      {"a folder", [](const std::string& path, const TempDir&) { ::mkdir(path.c_str(), 0700); }, "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    const std::string path = scratch.file("key");
    c.make(path, scratch);
    // Listed after the case is set up and before the load, so a draft or a new key left by the
    // refused load shows up as a difference.
    const auto entries = scratch.entries();
    const auto result = load_or_make_host_key(path);
    EXPECT_FALSE(result.key);
    // The message has to name the file as well as the reason.
    EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_EQ(scratch.entries(), entries);
  }
}

}  // namespace
}  // namespace pbhost::ssh
