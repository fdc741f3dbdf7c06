// glxidx's full-screen display on the 80x25 console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace indexer {

// Banner, credit line, rules and the "Complete: " label. The debug window
// adds a second rule under the log window and moves the status lines down.
void draw_screen(console::Console& con, bool debugWindow);

void show_percent(console::Console& con, int percent);

// msg goes to the log window, its line feed removed in place; the window
// shows the last 11 messages, newest at the bottom.
void list_message(console::Console& con, int numRec, char* msg);

// The hint and the label, then the count: the first two once, as nothing
// else writes there, and the count after every message.
void show_status_labels(console::Console& con, bool debugWindow);
void show_count(console::Console& con, bool debugWindow, int numRec);
void show_summary(console::Console& con, bool debugWindow, int numRec);

// The row of the summary line, and of what is said instead of it or under it.
int summary_row(bool debugWindow);

// A problem the user must know about, in light red from column 1 of row,
// on as many rows as it needs. Returns the row after it.
int show_problem(console::Console& con, int row, std::string_view text);

// Warnings after the summary, in yellow, as many as fit whole on the
// screen; when some do not, the last row says so. Returns the row after them.
int show_warnings(console::Console& con, int row, const std::vector<std::string>& texts);

}  // namespace indexer
