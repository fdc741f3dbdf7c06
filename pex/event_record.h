// The records that other nodes' software leaves in the event files.
// Text fields end at their first NUL or at the end of the field.
#pragma once

#include <cstddef>

namespace pex {

struct MessageRecord {
  char fromName[39];
  char msgText[60];
};
static_assert(sizeof(MessageRecord) == 99, "message files hold 99-byte records");
static_assert(offsetof(MessageRecord, msgText) == 39, "msgText follows the name directly");

struct UserRecord {
  char userName[39];
};
static_assert(sizeof(UserRecord) == 39, "log-on and log-off files hold 39-byte records");

// A record field as a terminated text: N characters at most.
template <std::size_t N>
struct FieldText {
  char text[N + 1] = {};
};

template <std::size_t N>
FieldText<N> field_text(const char (&field)[N]) {
  FieldText<N> out;
  for (std::size_t i = 0; i < N && field[i] != '\0'; ++i) out.text[i] = field[i];
  return out;
}

}  // namespace pex
