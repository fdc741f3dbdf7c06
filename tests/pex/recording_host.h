// A host for the PEX under test: records every screen, keyboard and timing
// operation as a line in the host's trace format, serves files from real
// directories with DOS semantics, and plays back scripted keys.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos_dir.h"
#include "dos/dos_file.h"
#include "dos/drive_table.h"
#include "host/api/pex_api.h"
#include "host/pbhost/testmode/trace.h"

namespace testhost {

// Thrown by pex_exit: the run ended through the host.
struct PexExit {};
// Thrown when the PEX polls more often than the test allows.
struct PollLimitReached {};

// How a run ended.
enum class RunEnd { Returned, Exited };

class RecordingHost {
 public:
  RecordingHost();  // binds itself as the PEX's host
  ~RecordingHost();
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // pex_main with a writable copy of args (args[0] is the module's path).
  RunEnd run(const std::vector<std::string>& args);
  // Hands nodeNumber and hostDir to the PEX (run does this first).
  void publish_host_data();

  // The trace, one operation a line.
  std::vector<std::string> ops;

  // Keys handed out by poll_key, 0 when empty.
  std::deque<unsigned char> keys;
  void type(const std::string& text) { keys.insert(keys.end(), text.begin(), text.end()); }
  // Runs before every poll (after the poll is counted), e.g. to let a peer
  // write a file while the PEX waits.
  std::function<void(RecordingHost&)> onPoll;
  long pollLimit = 20000;
  long polls = 0;
  // Run before every pause and every file read: other parties acting
  // while the PEX is busy.
  std::function<void(RecordingHost&)> onPause;
  std::function<void(RecordingHost&)> onRead;

  dos::DriveTable drives;
  std::int16_t nodeNumber = 1;
  std::string hostDir = "./";
  PexHostConfig config{1};

  bool failMalloc = false;
  bool failUnlink = false;
  bool failRename = false;
  std::vector<int> randValues{0};
  long timeValue = 0;
  unsigned seed = 0;

  std::array<std::uint8_t, kBiosDataSize> bios{};
  std::uint16_t bios_word(std::uint16_t at) const;
  void set_bios_word(std::uint16_t at, std::uint16_t value);
  // The key words waiting in the keyboard ring, oldest first.
  std::vector<std::uint16_t> ring_keys() const;

  // The table's version, for a run against an older host.
  void set_api_version(std::uint32_t version) { api_.version = version; }

  std::vector<std::string> openedPaths;  // every fopen, in order
  std::size_t open_files() const { return files_.size(); }
  int live_blocks() const { return liveBlocks_; }

  // The trace's escaping of a text, as the real host writes it, and back.
  static std::string quote(const std::string& text) { return pbhost::trace_quote(text); }
  static std::string unquote(const std::string& quoted);

 private:
  friend struct Ops;
  PexHostApi api_{};
  std::map<PexFile*, std::unique_ptr<dos::File>> files_;
  std::vector<std::unique_ptr<dos::DirSearch>> searches_;
  std::size_t randNext_ = 0;
  int liveBlocks_ = 0;
};

}  // namespace testhost
