// Any index file with any data file, through the scroller's whole start-up
// on a recording host: the run ends either in one of the four start-up
// messages or in a marquee of exactly the message the two files give, and
// leaves no file open and no memory taken.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/glx_index.h"
#include "tests/fuzz/dos_text_model.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/pex/recording_host.h"

namespace {

using testhost::RecordingHost;

constexpr char kModule[] = "D:\\PB\\GLIDRAN.PEX";
constexpr char kIndexPath[] = "D:\\PB\\glidran.glx";
constexpr char kHangupPath[] = "D:\\NODE\\HANGUP.NOW";
constexpr std::size_t kHeaderSize = 150;
constexpr std::size_t kReadChars = 179;
constexpr unsigned char kStopKey = 'q';

struct Input {
  std::optional<std::string> index;
  std::optional<std::string> data;
  std::optional<std::int16_t> record;  // -r; random pick otherwise
  int randValue = 0;
};

Input take_input(const std::uint8_t* bytes, std::size_t size) {
  fuzz::ByteReader reader(bytes, size);
  Input in;
  const std::uint8_t flags = reader.byte();
  const auto number = static_cast<std::int16_t>(reader.word());
  if ((flags & 1) != 0) in.record = number;
  in.randValue = number & 0x7FFF;
  std::string index = reader.long_piece(4096);
  if ((flags & 2) == 0) in.index = std::move(index);
  std::string data = reader.rest();
  if ((flags & 4) == 0) in.data = std::move(data);
  return in;
}

std::uint16_t le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                << 8);
}

struct Outcome {
  std::optional<std::string> fatal;  // the message, when the start-up ends in one
  std::string message;               // else what the marquee shows
};

// The start-up as its description reads, step by step.
Outcome expected_outcome(const Input& in) {
  if (!in.index) return {"\nNo valid .GLx file.\n\t", {}};
  // A short header keeps the defaults beyond the bytes read.
  const glidran::GlxIdxFile defaults;
  const auto encoded = glidran::encode_header(defaults);
  std::string header(encoded.begin(), encoded.end());
  header.replace(0, std::min(in.index->size(), kHeaderSize), in.index->substr(0, kHeaderSize));
  if (header.compare(80, 10, std::string("GLn-iDX\0\0\0", 10)) != 0) {
    return {std::string("\nThe '") + kIndexPath + "' file is not a valid GLx index.\n\t", {}};
  }
  const unsigned numRecs = le16(header, 90);
  unsigned record = in.record ? static_cast<std::uint16_t>(*in.record) : 0;
  if (record == 0) record = static_cast<unsigned>(in.randValue) % (numRecs + 1);
  if (record == 0) record = 1;
  if (record > numRecs) {
    return {"\nThe record number is invalid (maximum is " + std::to_string(numRecs) + ").\n\t", {}};
  }
  if (!in.data) return {"\nNo valid .GLd file.\n\t", {}};
  Outcome out;
  const std::size_t entryAt = kHeaderSize + 2 * record;
  if (in.index->size() >= entryAt + 2) {
    if (const auto read = fuzz::text_line(*in.data, le16(*in.index, entryAt), kReadChars)) {
      out.message = fuzz::c_string(read->chars);
    }
  }
  // The newline becomes a space; the band shows every other control byte as '.'.
  for (char& c : out.message) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      c = ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
      c = '.';
    }
  }
  return out;
}

std::string written_chars(const std::vector<std::string>& ops) {
  std::string chars;
  for (const auto& line : ops) {
    if (line.rfind("putchar ", 0) == 0) chars += static_cast<char>(std::stoi(line.substr(8)));
  }
  return chars;
}

long count(const std::vector<std::string>& paths, const std::string& path) {
  return std::count(paths.begin(), paths.end(), path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const Input in = take_input(bytes, size);
  fuzz::clear_scratch();
  std::filesystem::create_directories(fuzz::scratch_file("PB"));
  if (in.index) fuzz::write_file(fuzz::scratch_file("PB/glidran.glx"), *in.index);
  if (in.data) fuzz::write_file(fuzz::scratch_file("PB/glidran.gld"), *in.data);

  RecordingHost host;
  host.drives.map('D', fuzz::scratch_dir());
  host.hostDir = "D:\\NODE\\";
  host.config.node_count = 0;
  host.randValues = {in.randValue};
  // One band column: a pass writes the message one character a step. The
  // key comes with the second pass, which starts with a second hang-up check.
  host.onPoll = [](RecordingHost& h) {
    if (h.keys.empty() && count(h.openedPaths, kHangupPath) >= 2) h.keys.push_back(kStopKey);
  };
  std::vector<std::string> args = {kModule, "-x", "1", "-w", "0", "-d", "0"};
  if (in.record) args.insert(args.end(), {"-r", std::to_string(*in.record)});

  const testhost::RunEnd end = host.run(args);
  const Outcome want = expected_outcome(in);
  if (std::getenv("FUZZ_TRACE") != nullptr) {
    for (const auto& line : host.ops) std::fprintf(stderr, "%s\n", line.c_str());
  }

  fuzz::check(end == testhost::RunEnd::Exited, "the run must end through the host");
  fuzz::check(host.open_files() == 0, "a file left open");
  fuzz::check(host.live_blocks() == 0, "memory left taken");
  const auto& ops = host.ops;
  fuzz::check(ops.size() >= 2 && ops.back() == "pex_exit", "last operation");
  if (want.fatal) {
    fuzz::check_equal(ops[ops.size() - 2], "print " + RecordingHost::quote(*want.fatal), "start-up message");
    fuzz::check(written_chars(ops).empty(), "a marquee after a start-up error");
    return 0;
  }
  fuzz::check_equal(written_chars(ops), want.message + " ", "marquee text");
  fuzz::check(ops.size() >= 3 && ops[ops.size() - 3] == "set_color 0" && ops[ops.size() - 2] == "goto_xy 1 22",
              "exit sequence");
  fuzz::check(host.ring_keys() == std::vector<std::uint16_t>{kStopKey}, "stop key handed back");
  return 0;
}
