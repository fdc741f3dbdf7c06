#include "host/pbhost/caller/ssh/ssh_host_key.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dos/regular_file.h"

namespace pbhost::ssh {

namespace {

// An ed25519 key file is about 400 bytes; anything much larger is not one.
constexpr std::size_t kMaxKeyFile = 16 * 1024;

struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using Key = std::unique_ptr<ssh_key_struct, KeyFree>;

std::string system_error(const std::string& what, const std::string& path) {
  return "cannot " + what + " the SSH host key " + path + ": " + std::strerror(errno);
}

std::optional<std::string> fingerprint_of(ssh_key key) {
  unsigned char* hash = nullptr;
  std::size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return std::nullopt;
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return std::nullopt;
  std::string fingerprint = text;
  ssh_string_free_char(text);
  return fingerprint;
}

HostKeyResult key_of_text(std::string text, const std::string& path, bool made) {
  ssh_key imported = nullptr;
  if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &imported) != SSH_OK) {
    return {std::nullopt, "the SSH host key " + path + " is not a private key without a passphrase"};
  }
  const Key key(imported);
  if (ssh_key_type(key.get()) != SSH_KEYTYPE_ED25519) {
    return {std::nullopt, "the SSH host key " + path + " is not an ed25519 key"};
  }
  auto fingerprint = fingerprint_of(key.get());
  if (!fingerprint) return {std::nullopt, "cannot take the fingerprint of the SSH host key " + path};
  return {HostKey{std::move(text), std::move(*fingerprint), made}, {}};
}

HostKeyResult read_key(const std::string& path) {
  const dos::Descriptor fd(dos::open_regular_file(path, O_RDONLY));
  if (fd.get() < 0) {
    if (errno == ELOOP) return {std::nullopt, "the SSH host key " + path + " is a link: give the file itself"};
    return {std::nullopt, system_error("read", path)};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {std::nullopt, system_error("read", path)};
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return {std::nullopt, "the SSH host key " + path + " may be read by others (mode " + mode + "): chmod 600 it"};
  }
  auto text = dos::read_up_to(fd.get(), kMaxKeyFile + 1);
  if (!text) return {std::nullopt, system_error("read", path)};
  if (text->size() > kMaxKeyFile) return {std::nullopt, "the SSH host key " + path + " is too large to be a key"};
  return key_of_text(std::move(*text), path, false);
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> new_key_text() {
  ssh_key made = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) != SSH_OK) return std::nullopt;
  const Key key(made);
  char* text = nullptr;
  if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &text) != SSH_OK) return std::nullopt;
  std::string out = text;
  ssh_string_free_char(text);
  return out;
}

// Written in full under a name of this process's own, then linked to the
// key's name: link() neither follows nor replaces what is there.
HostKeyResult make_key(const std::string& path) {
  const auto text = new_key_text();
  if (!text) return {std::nullopt, "cannot make an ed25519 key for " + path};
  const std::string draft = path + ".new-" + std::to_string(::getpid());
  ::unlink(draft.c_str());  // a draft of an earlier process of this number
  const int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {std::nullopt, system_error("make", path)};
  const bool written = write_all(fd, *text) && ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!written || ::link(draft.c_str(), path.c_str()) != 0) {
    const int failed = written ? errno : saved;
    ::unlink(draft.c_str());
    if (failed == EEXIST) return read_key(path);  // another server made it first
    errno = failed;
    return {std::nullopt, system_error("make", path)};
  }
  ::unlink(draft.c_str());
  return key_of_text(*text, path, true);
}

}  // namespace

HostKeyResult load_or_make_host_key(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return make_key(path);
  return read_key(path);
}

}  // namespace pbhost::ssh
