// Asking the terminal what it reads, when its type leaves that open (a BBS
// terminal, or none named): a cursor position report before and after one
// two-byte UTF-8 letter tells UTF-8 (one column) from CP437 (two), and the
// device attributes answer tells a CTerm (or a VT102 or later), which has
// insert and delete character. A terminal that answers nothing keeps what
// its type says.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/pbhost/caller/connection.h"

namespace pbhost {

// What the terminal answered to the probe's queries.
struct ProbeAnswers {
  std::vector<int> report_columns;  // of the position reports, in order
  std::string attributes;           // the device attributes answer, "" when none came
};

// The probe's bytes: a carriage return, the device attributes query, and
// the letter between two position queries. Answers come in this order.
extern const std::string_view kProbeQueries;
// Erases whatever the probe's bytes printed on the line.
extern const std::string_view kProbeErase;

// What the session sends the terminal, from what its type says and what it answered.
TerminalTraits settle_terminal(const TerminalTraits& by_type, const ProbeAnswers& answers);

// The column of a position report, or 0 when answer is not one.
int report_column(std::string_view answer);

// The wait for the answers: a few times what opening the line took (one
// round trip at least, the telnet options' answers or a key exchange), so
// that a terminal that answers nothing holds the caller up only briefly;
// within 250 ms and 1 s.
int probe_bound_ms(std::chrono::milliseconds line_opened_in);

struct ProbeNeeds {
  bool charset = true;       // not settled by --charset
  bool line_editing = true;  // not ruled out by --no-line-editing
  int bound_ms = 1000;       // the longest the terminal is waited for
};

// The session's view of line: terminal answers never reach its keys, and
// when the type leaves the charset or line editing open and needs asks
// for either, the terminal is probed now, before anything else is sent.
// Keys typed meanwhile are kept. line must outlive the result.
std::unique_ptr<Connection> open_probed_line(Connection& line, const ProbeNeeds& needs);

}  // namespace pbhost
