// An event file of any kind and content, found by check_node_events on a
// recording host: the notice shows exactly the record's texts as cut and
// trimmed, with no control byte from the record reaching the terminal, and
// the file is gone afterwards.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pex/comms.h"
#include "pex/run_settings.h"
#include "tests/fuzz/dos_text_model.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/pex/recording_host.h"

namespace {

using testhost::RecordingHost;

constexpr std::size_t kMessageRecord = 99;
constexpr std::size_t kUserRecord = 39;
constexpr std::size_t kNameField = 39;
constexpr std::size_t kShownName = 36;
constexpr unsigned char kEnter = 13;

bool white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trailing white space goes, but never the first character.
std::string rtrim(std::string s) {
  while (s.size() > 1 && white(s.back())) s.pop_back();
  return s;
}

std::string printable(std::string s) {
  for (char& c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '.';
  }
  return s;
}

// What the notice is to print, from the file's bytes.
std::string expected_notice(pex::EventKind kind, const std::string& file, int sender) {
  const std::size_t size = kind == pex::EvMessage ? kMessageRecord : kUserRecord;
  std::string record = fuzz::text_block(file, 0, size);
  record.resize(size, '\0');
  const std::string node = std::to_string(sender) + ".";
  std::string name = fuzz::c_string(record.substr(0, kNameField));
  if (kind == pex::EvMessage) {
    name = printable(rtrim(name.substr(0, kShownName)));
    const std::string text = printable(fuzz::c_string(record.substr(kNameField)));
    return "     You have a message from:  " + name + ", on node " + node + "     Message:  " + text;
  }
  for (char& c : name) {
    if (c == '\n') c = ' ';
  }
  const char* what = kind == pex::EvLogOn ? "has logged on to node " : "has logged off of node ";
  return "     " + printable(rtrim(name)) + " " + what + node;
}

// The texts printed from the notice's first line up to the Enter prompt.
std::vector<std::string> notice_texts(const std::vector<std::string>& ops) {
  std::size_t from = ops.size();
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i] == "goto_xy 1 10") from = i;
  }
  std::vector<std::string> texts;
  for (std::size_t i = from; i < ops.size() && ops[i] != "goto_xy 28 15"; ++i) {
    if (ops[i].rfind("print ", 0) == 0) texts.push_back(RecordingHost::unquote(ops[i].substr(6)));
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz::ByteReader input(bytes, size);
  const std::uint8_t choice = input.byte();
  const auto kind = static_cast<pex::EventKind>(1 + choice % 3);
  const bool readOnly = (choice & 0x80) != 0;
  const std::uint8_t nodes = input.byte();
  const int nodeCount = 1 + nodes % 4;
  const int sender = 1 + (nodes >> 2) % nodeCount;
  const auto nodeNumber = static_cast<std::int16_t>(1 + (nodes >> 4) % 4);
  const auto width = static_cast<std::int16_t>(input.word());
  const std::uint8_t place = input.byte();
  const std::string keys = input.piece(16);
  const std::string file = input.rest();

  fuzz::clear_scratch();
  const std::string events = fuzz::scratch_file("EVENTS");
  std::filesystem::create_directories(events);
  const char* word = kind == pex::EvMessage ? "IN_MSG" : kind == pex::EvLogOn ? "JOINED" : "LOGOFF";
  const std::string eventFile = events + "/" + word + std::to_string(sender) + "." + std::to_string(nodeNumber);
  fuzz::write_file(eventFile, file);
  if (readOnly) ::chmod(eventFile.c_str(), 0444);

  RecordingHost host;
  host.drives.map('D', fuzz::scratch_dir());
  host.drives.map('G', events);
  host.hostDir = "D:\\NODE\\";
  host.nodeNumber = nodeNumber;
  host.config.node_count = static_cast<std::int16_t>(nodeCount);
  for (const char key : keys) {
    if (static_cast<unsigned char>(key) != kEnter) host.keys.push_back(static_cast<unsigned char>(key));
  }
  host.keys.push_back(kEnter);

  pex::begin_run();
  pex::run().scrollWidth = width;
  pex::run().scrollX = static_cast<std::int16_t>(1 + place % 80);
  pex::run().scrollY = static_cast<std::int16_t>(1 + place % 25);
  std::strcpy(pex::run().iniPath, "D:\\PB\\glidran.ini");
  host.publish_host_data();
  pex::load_config();
  const char* base = kind == pex::EvMessage ? pex::run().inMsgBase
                     : kind == pex::EvLogOn ? pex::run().joinedBase
                                            : pex::run().logoffBase;

  const int found = pex::check_node_events(base, kind);

  fuzz::check(found == sender, "the sender's node number");
  fuzz::check(std::filesystem::is_empty(events), "the event file is still there");
  fuzz::check(host.open_files() == 0, "a file left open");
  fuzz::check(host.keys.empty() && pex::run().lastKey == kEnter, "keys up to Enter taken");
  std::string shown;
  for (const std::string& text : notice_texts(host.ops)) {
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      fuzz::check(b >= 0x20 && b != 0x7F, "a control byte in the notice");
    }
    shown += text;
  }
  fuzz::check_equal(shown, expected_notice(kind, file, sender), "notice text");
  return 0;
}
