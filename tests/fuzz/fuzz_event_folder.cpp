// Any event folder and host directory (regular files of any size, links to
// a private file, a FIFO, a folder or nowhere, FIFOs and folders, under
// event names in any case and other names) given to one series of event
// checks of the scroller on pbhost's own host. The series never blocks
// (libFuzzer's timeout), shows the event a plain model of the folder
// picks (of a kind's files the one changed first), takes away every link it met on its way, and nothing of the
// private file reaches the caller nor does any mode outside change.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/api/pex_host.h"
#include "host/pbhost/caller/connection.h"
#include "host/pbhost/runtime/host.h"
#include "host/pbhost/runtime/host_api.h"
#include "host/pbhost/runtime/host_exits.h"
#include "pex/comms.h"
#include "pex/run_settings.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSecret[] = "SECRET-of-the-sysop";
constexpr const char* kWords[] = {"IN_MSG", "JOINED", "LOGOFF"};

enum class Kind { File, LinkToSecret, LinkToFifo, LinkToFolder, Dangling, Fifo, Folder };
constexpr int kKinds = 7;

// Enter, whenever the host asks; every byte sent is kept.
class EnterLine : public pbhost::Connection {
 public:
  explicit EnterLine(std::string& sent) : sent_(sent) {}
  std::optional<unsigned char> read_key(int) override { return '\r'; }
  bool ended() const override { return false; }
  bool send(std::string_view bytes) override {
    sent_.append(bytes);
    return true;
  }

 private:
  std::string& sent_;
};

struct Entry {
  Kind kind;
  bool in_host_dir;  // the hang-up file's place, else the event folder
};

bool is_link(Kind kind) {
  return kind == Kind::LinkToSecret || kind == Kind::LinkToFifo || kind == Kind::LinkToFolder || kind == Kind::Dangling;
}

// A name with its letters in the case the mask gives.
std::string spelt(std::string name, std::uint8_t mask) {
  for (std::size_t i = 0, bit = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c < 'A' || c > 'Z') continue;
    if ((mask >> (bit++ % 8)) & 1) name[i] = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

void plant(const std::string& path, Kind kind, const std::string& outside, const std::string& bytes,
           std::uint16_t hole) {
  switch (kind) {
    case Kind::File:
      fuzz::write_file(path, bytes);
      if (hole != 0 && ::truncate(path.c_str(), static_cast<off_t>(hole) * 1024) != 0) fuzz::check(false, "truncate");
      break;
    case Kind::LinkToSecret: ::symlink((outside + "/secret").c_str(), path.c_str()); break;
    case Kind::LinkToFifo: ::symlink((outside + "/fifo").c_str(), path.c_str()); break;
    case Kind::LinkToFolder: ::symlink(outside.c_str(), path.c_str()); break;
    case Kind::Dangling: ::symlink((outside + "/gone").c_str(), path.c_str()); break;
    case Kind::Fifo: ::mkfifo(path.c_str(), 0644); break;
    case Kind::Folder: ::mkdir(path.c_str(), 0755); break;
  }
}

// The stored spelling a lookup of name in the folder lands on: name itself
// when it is there as written, else the first of its spellings.
std::optional<std::string> spelling(const std::map<std::string, Entry>& folder, const std::string& name) {
  if (folder.count(name) != 0) return name;
  for (const auto& [stored, entry] : folder) {
    if (strcasecmp(stored.c_str(), name.c_str()) == 0) return stored;
  }
  return std::nullopt;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

long long changed_ns(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz::ByteReader input(bytes, size);
  const std::uint8_t nodes = input.byte();
  const int nodeCount = 1 + nodes % 6;
  const auto nodeNumber = static_cast<std::int16_t>(1 + (nodes >> 3) % nodeCount);

  fuzz::clear_scratch();
  const std::string events = fuzz::scratch_file("EVENTS"), host_dir = fuzz::scratch_file("NODE");
  const std::string outside = fuzz::scratch_file("private");
  fs::create_directories(events);
  fs::create_directories(host_dir);
  fs::create_directories(outside);
  fuzz::write_file(outside + "/secret", std::string(kSecret) + " and the rest of what the sysop keeps to himself");
  ::chmod((outside + "/secret").c_str(), 0400);
  ::mkfifo((outside + "/fifo").c_str(), 0600);
  const std::vector<std::string> reachable{outside, outside + "/secret", outside + "/fifo"};
  std::vector<mode_t> modes_before;
  for (const auto& path : reachable) modes_before.push_back(mode_of(path));

  // The entries: a kind, a name (an event name of any node, the hang-up
  // file or a stray one) in some case, and what a file holds.
  std::map<std::string, Entry> folder, host_files;
  for (int n = 0; n < 12 && !input.empty(); ++n) {
    const std::uint8_t what = input.byte();
    const std::uint8_t mask = input.byte();
    const auto kind = static_cast<Kind>(what % kKinds);
    const int word = (what / kKinds) % 5;
    // Messages may come from the sysop too, as sender 0.
    const int sender = word == 0 ? input.byte() % (nodeCount + 1) : 1 + input.byte() % nodeCount;
    const std::uint16_t hole = (what & 0x80) != 0 ? input.word() : 0;
    // A file that holds the secret's words is the sender's to show; only
    // the private file's own copy must never reach the caller.
    std::string content = input.piece(120);
    for (auto at = content.find(kSecret); at != std::string::npos; at = content.find(kSecret)) content.erase(at, 1);
    std::string name;
    if (word < 3) {
      name = spelt(kWords[word] + std::to_string(sender) + "." + std::to_string((mask & 0x80) ? 1 : nodeNumber), mask);
    } else if (word == 3) {
      name = spelt("HANGUP.NOW", mask);
    } else {
      name = spelt("NOTE" + std::to_string(mask) + ".TXT", mask);
    }
    auto& place = word == 3 ? host_files : folder;
    const std::string dir = word == 3 ? host_dir : events;
    if (place.count(name) != 0) continue;
    plant(dir + "/" + name, kind, outside, content, hole);
    place[name] = Entry{kind, word == 3};
  }

  // The model: the checks in their order, each name looked up as the
  // scroller spells it; every link of a kind checked is taken away, and of
  // its files the one changed first is shown (the lower sender on a tie).
  int want_kind = 0, want_sender = 0;
  std::vector<std::string> links_met;
  for (int k = 0; k < 3 && want_kind == 0; ++k) {
    long long first_changed = 0;
    for (int s = k == 0 ? 0 : 1; s <= nodeCount; ++s) {
      const auto stored = spelling(folder, kWords[k] + std::to_string(s) + "." + std::to_string(nodeNumber));
      if (!stored) continue;
      const Kind kind = folder.at(*stored).kind;
      if (is_link(kind)) {
        links_met.push_back(events + "/" + *stored);
        folder.erase(*stored);
      } else if (kind == Kind::File) {
        const long long changed = changed_ns(events + "/" + *stored);
        if (want_kind != 0 && changed >= first_changed) continue;
        want_kind = k + 1;
        want_sender = s;
        first_changed = changed;
      }
    }
  }
  const auto hangup = spelling(host_files, "HANGUP.NOW");
  const bool want_hangup = want_kind == 0 && hangup && host_files.at(*hangup).kind == Kind::File;

  std::string sent;
  EnterLine line(sent);
  pbhost::CallerSettings settings;
  settings.virtual_clock = true;
  settings.charset = term::Charset::Cp437;
  pbhost::Caller caller(settings, line);
  pbhost::Trace trace;
  dos::DriveTable drives;
  drives.map('D', fuzz::scratch_dir());
  drives.map('G', events);
  pbhost::Host host(caller, trace, drives,
                    pbhost::HostData{nodeNumber, static_cast<std::int16_t>(nodeCount), "D:\\NODE\\"});
  const pbhost::BoundHost bound(host);
  host::bind(&host.api());
  pex::begin_run();
  std::strcpy(pex::run().iniPath, "D:\\PB\\glidran.ini");  // none: every setting is its default
  pex::load_config();

  int found_kind = 0, found_sender = 0;
  bool hung_up = false;
  try {
    const char* bases[] = {pex::run().inMsgBase, pex::run().joinedBase, pex::run().logoffBase};
    for (int k = 0; k < 3 && found_sender == 0; ++k) {
      found_sender = pex::check_node_events(bases[k], static_cast<pex::EventKind>(k + 1));
      if (found_sender != 0) found_kind = k + 1;
    }
    if (found_sender == 0) pex::check_hangup(pex::run().hangupPath);
  } catch (const pbhost::PexExit&) {
    hung_up = true;
  } catch (const pbhost::CarrierLost&) {
    hung_up = true;
  }
  caller.finish();

  if (found_sender == pex::kSysopShown) found_sender = 0;
  fuzz::check(found_kind == want_kind && found_sender == want_sender, "not the event the folder holds first");
  fuzz::check(hung_up == want_hangup, "hang-up not as the host directory asks");
  fuzz::check(host.open_file_count() == 0, "a file left open");
  for (const auto& link : links_met) fuzz::check(mode_of(link) == 0, "a link met on the way is still there");
  fuzz::check(sent.find(kSecret) == std::string::npos, "the private file reached the caller");
  for (std::size_t i = 0; i < reachable.size(); ++i) {
    fuzz::check(mode_of(reachable[i]) == modes_before[i], "a mode outside the folders changed");
  }
  fuzz::check(fuzz::read_file(outside + "/secret").rfind(kSecret, 0) == 0, "the private file changed");
  return 0;
}
