// The drop file a BBS writes before it starts a door (door32.sys): where
// the caller's line is and who the caller is. Eleven lines, CR LF or LF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pbhost {

inline constexpr const char* kDoor32FileName = "door32.sys";  // found in any letter case
// A node number beyond any BBS's is a broken or hostile drop file.
inline constexpr std::int16_t kMaxDoorNode = 250;

enum class CommType { Local = 0, Serial = 1, Telnet = 2 };
enum class Emulation { Ascii = 0, Ansi = 1, Avatar = 2, Rip = 3, MaxGraphics = 4 };

struct Door32File {
  CommType comm_type = CommType::Local;
  int handle = 0;  // the socket's descriptor, for telnet
  std::int64_t baud = 0;
  std::string bbs_name;
  std::int64_t user_record = 0;
  std::string real_name;
  std::string handle_name;
  std::int64_t security_level = 0;
  std::int32_t minutes_left = 0;
  Emulation emulation = Emulation::Ansi;
  std::int16_t node = 1;

  // What the other nodes call this caller: the handle, else the real name.
  const std::string& user_name() const { return handle_name.empty() ? real_name : handle_name; }
};

struct Door32Result {
  std::optional<Door32File> file;
  std::string error;  // one line for the sysop, when there is no file
};

// The drop file's text; fields are trimmed of blanks, lines past the
// eleventh are ignored, and a DOS end-of-file byte ends the text.
Door32Result parse_door32(std::string_view text);

// The file at path, or door32.sys inside path when it is a folder. Opened
// without following a link or blocking on a FIFO, and read only so far.
Door32Result read_door32_file(const std::string& path);

}  // namespace pbhost
