/*
 * Turns a drop file into a Door32File, or into one line that says why there is none.
 * read_door32_file finds and opens the file, reads a bounded amount and hands the text to
 * parse_door32, which runs a new Door32Parser over it. There split cuts the text into lines,
 * number converts and range-checks the numeric ones, and parse checks the two coded fields and
 * fills in the result. The first check that fails ends the work, and its message travels up to the
 * reader, which puts the path in front.
 */
#include "host/pbhost/node/door32_file.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "common/trimmed.h"
#include "dos/folder_listings.h"
#include "dos/regular_file.h"

namespace pbhost {

namespace {

constexpr std::size_t kLineCount = 11;
// Room for every field a BBS writes; a longer line is not a drop file.
constexpr std::size_t kMaxLineLength = 128;
// Eleven lines of full length with CR LF take 11 * 130 = 1430 bytes, so this leaves room for
// further lines, which are ignored.
constexpr std::size_t kMaxFileSize = 4096;
constexpr char kDosEndOfFile = 0x1A;

constexpr std::array<const char*, kLineCount> kFieldNames{
    "comm type", "comm handle",    "baud rate",    "BBS name",  "user record number", "real name",
    "handle",    "security level", "minutes left", "emulation", "node number",
};

// Good for one text: lines_ and error_ are not reset, so parse_door32 makes a new parser for each
// call.
class Door32Parser {
 public:
  Door32Result parse(std::string_view text);

 private:
  bool split(std::string_view text);
  template <typename Int>
  bool number(std::size_t line, Int lo, Int hi, Int& out);
  // The false it returns lets a check end with return fail(...) and stops the && chain in parse,
  // so error_ keeps the first message.
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  std::string field(std::size_t line) const {
    return "line " + std::to_string(line + 1) + " (" + kFieldNames[line] + ")";
  }

  // Views into the text given to parse, which must outlive them; what goes into the result is
  // copied.
  std::vector<std::string_view> lines_;
  std::string error_;
};

bool Door32Parser::split(std::string_view text) {
  if (const auto eof = text.find(kDosEndOfFile); eof != std::string_view::npos) text = text.substr(0, eof);
  while (!text.empty() && lines_.size() < kLineCount) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t number = lines_.size() + 1;
    if (line.size() > kMaxLineLength) {
      return fail("line " + std::to_string(number) + " is longer than " + std::to_string(kMaxLineLength) +
                  " characters");
    }
    for (const char c : line) {
      // Checked before trimming, so a control byte at either end counts too. The unsigned cast
      // keeps bytes from 0x80 up, such as accented letters in a name, from turning negative and
      // being taken for control bytes.
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 && c != '\t') {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        return fail("line " + std::to_string(number) + " holds the control byte " + hex);
      }
    }
    lines_.push_back(glidran::trimmed(line));
  }
  if (lines_.size() < kLineCount) {
    return fail("it has " + std::to_string(lines_.size()) + " of its " + std::to_string(kLineCount) + " lines; the " +
                kFieldNames[lines_.size()] + " is missing");
  }
  return true;
}

template <typename Int>
bool Door32Parser::number(std::size_t line, Int lo, Int hi, Int& out) {
  const std::string_view text = lines_[line];
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so "12a" fails on end. A number too
  // large for long long is still consumed whole and falls through to the range message below.
  if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size()) {
    return fail(field(line) + " is not a number: \"" + std::string(text) + "\"");
  }
  if (ec != std::errc() || value < lo || value > hi) {
    return fail(field(line) + " is " + std::string(text) + ", outside " + std::to_string(lo) + " to " +
                std::to_string(hi));
  }
  out = static_cast<Int>(value);
  return true;
}

Door32Result Door32Parser::parse(std::string_view text) {
  Door32Result result;
  Door32File f;
  constexpr auto kIntMax = std::numeric_limits<int>::max();
  constexpr auto kBigMax = std::numeric_limits<std::int64_t>::max();
  int comm = 0, emulation = 0;
  // split must come first: number indexes lines_ unchecked and relies on all eleven being there.
  // Comm type and emulation may be any int here, so that a 7 gets the message below that lists the
  // known values.
  const bool ok = split(text) && number(0, std::numeric_limits<int>::min(), kIntMax, comm) &&
                  number(1, 0, kIntMax, f.handle) && number<std::int64_t>(2, 0, kBigMax, f.baud) &&
                  number<std::int64_t>(4, 0, kBigMax, f.user_record) &&
                  number<std::int64_t>(7, 0, kBigMax, f.security_level) &&
                  number(8, 0, std::numeric_limits<std::int32_t>::max(), f.minutes_left) &&
                  number(9, std::numeric_limits<int>::min(), kIntMax, emulation) &&
                  number<std::int16_t>(10, 1, kMaxDoorNode, f.node);
  if (!ok) {
    result.error = error_;
    return result;
  }
  if (comm < 0 || comm > 2) {
    result.error = field(0) + " is " + std::to_string(comm) + ": known are 0 (local), 1 (serial) and 2 (telnet)";
    return result;
  }
  if (emulation < 0 || emulation > 4) {
    result.error = field(9) + " is " + std::to_string(emulation) +
                   ": known are 0 (ASCII), 1 (ANSI), 2 (Avatar), 3 (RIP) and 4 (Max Graphics)";
    return result;
  }
  f.comm_type = static_cast<CommType>(comm);
  f.emulation = static_cast<Emulation>(emulation);
  f.bbs_name = lines_[3];
  f.real_name = lines_[5];
  f.handle_name = lines_[6];
  if (f.user_name().empty()) {
    result.error = "lines 6 and 7 (real name, handle) are both empty: who is calling?";
    return result;
  }
  result.file = std::move(f);
  return result;
}

std::string open_error(const std::string& path, int error) {
  if (const char* refusal = dos::refusal_text(error)) return "the drop file " + path + " " + refusal;
  return "cannot open the drop file " + path + ": " + std::strerror(error);
}

}  // namespace

Door32Result parse_door32(std::string_view text) { return Door32Parser().parse(text); }

Door32Result read_door32_file(const std::string& path) {
  Door32Result result;
  std::string shown = path;
  int opened = dos::open_regular_file(path, O_RDONLY);
  if (opened < 0 && errno == EISDIR) {
    // DOS-minded BBSes write DOOR32.SYS, others door32.sys.
    dos::FolderListings listing;
    // Without a match the lower-case name is tried, so the error that follows names the file that
    // was looked for.
    const std::string name = listing.match(path, kDoor32FileName).value_or(kDoor32FileName);
    shown = path + (path.empty() || path.back() != '/' ? "/" : "") + name;
    opened = dos::open_regular_file(shown, O_RDONLY);
  }
  if (opened < 0) {
    result.error = open_error(shown, errno);
    return result;
  }
  const dos::Descriptor fd(opened);
  // One byte more than a drop file may have tells a file that is too large.
  const auto text = dos::read_up_to(fd.get(), kMaxFileSize + 1);
  if (!text) {
    result.error = "cannot read the drop file " + shown + ": " + std::strerror(errno);
    return result;
  }
  if (text->size() > kMaxFileSize) {
    result.error = "the drop file " + shown + " is larger than " + std::to_string(kMaxFileSize) + " bytes";
    return result;
  }
  result = parse_door32(*text);
  if (!result.file) result.error = "the drop file " + shown + " is malformed: " + result.error;
  return result;
}

}  // namespace pbhost
