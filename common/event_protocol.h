// The node-event protocol: the files nodes leave in the event folder for
// each other, and the hang-up request. This header is the only place that
// knows their names and byte layout; the PEX reads and the host writes
// through it.
//
// An event file is named kind word, sender, a full stop, receiver
// ("IN_MSG3.1") and holds one record: a message is fromName (39 bytes)
// then msgText (60 bytes); a log-on or log-off is userName (39 bytes).
// Text fields are NUL-padded and end at their first NUL or at the end of
// the field. A reader renames a file it takes to its name plus
// kTakenSuffix before reading it, so that a writer may put a new event
// under the old name meanwhile.
#pragma once

#include <cstddef>

namespace glidran {

enum class EventKind : int { Message = 1, LogOn = 2, LogOff = 3 };
inline constexpr EventKind kEventKinds[] = {EventKind::Message, EventKind::LogOn, EventKind::LogOff};

// Every kind word has this many letters.
inline constexpr std::size_t kEventWordLength = 6;

// "IN_MSG", "JOINED", "LOGOFF"; empty for a value that is no kind.
[[nodiscard]] constexpr const char* event_word(EventKind kind) {
  switch (kind) {
    case EventKind::Message: return "IN_MSG";
    case EventKind::LogOn: return "JOINED";
    case EventKind::LogOff: return "LOGOFF";
  }
  return "";
}

// The sender number of the sysop's own messages ("IN_MSG0.3"): no node
// sends as 0, so a reader that knows it shows the sysop without a node.
inline constexpr int kSysopSender = 0;

inline constexpr char kTakenSuffix[] = "~taken";
// In the host's directory: its presence asks that node to hang up.
inline constexpr char kHangupFileName[] = "HANGUP.NOW";

inline constexpr std::size_t kUserNameSize = 39;
inline constexpr std::size_t kMessageTextSize = 60;

struct MessageRecord {
  char fromName[kUserNameSize];
  char msgText[kMessageTextSize];
};
static_assert(sizeof(MessageRecord) == 99, "message files hold 99-byte records");
static_assert(offsetof(MessageRecord, msgText) == 39, "msgText follows the name directly");

struct UserRecord {
  char userName[kUserNameSize];
};
static_assert(sizeof(UserRecord) == 39, "log-on and log-off files hold 39-byte records");

inline constexpr std::size_t kMessageRecordSize = sizeof(MessageRecord);
inline constexpr std::size_t kUserRecordSize = sizeof(UserRecord);

// A record field as a terminated text: N characters at most.
template <std::size_t N>
struct FieldText {
  char text[N + 1] = {};
};

template <std::size_t N>
[[nodiscard]] FieldText<N> field_text(const char (&field)[N]) {
  FieldText<N> out;
  for (std::size_t i = 0; i < N && field[i] != '\0'; ++i) out.text[i] = field[i];
  return out;
}

}  // namespace glidran
