// The communications manager: node events from the other nodes' files,
// and the hang-up request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/event_protocol.h"
#include "common/path_helpers.h"

namespace pex {

using glidran::EventKind;
inline constexpr EventKind EvMessage = EventKind::Message;
inline constexpr EventKind EvLogOn = EventKind::LogOn;
inline constexpr EventKind EvLogOff = EventKind::LogOff;

// Reads the settings from iniPath and builds the event paths. A setting
// that (or whose path) does not fit its buffer is taken as missing.
void load_config();

// Looks for an event file of kind from every node (and a message from the
// sysop); shows the one written first and waits for Enter. The sender's
// node number, kSysopShown for the sysop's, or 0 when there is none.
inline constexpr int kSysopShown = 0x8000;  // above every node number
int check_node_events(const char* base, EventKind kind);

// 0 when there is no hang-up file; otherwise hangs up and ends the run.
int check_hangup(const char* path);
[[noreturn]] void shut_down();

// The notices; they cut and trim the texts they are given in place. A
// message from glidran::kSysopSender names no node.
void show_message(char* fromName, char* msgText, int node);
void show_logon(char* userName, int node);
void show_logoff(char* userName, int node);
void wait_enter();

// Shows an alert in the band when it fits there with a column to spare,
// else under a freshly drawn banner. True for the band layout.
using AlertEffect = void (*)(const char* text, std::int16_t x, std::int16_t y);
bool show_alert(const char* text, AlertEffect effect);

}  // namespace pex
