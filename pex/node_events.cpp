#include <cstdint>
#include <cstring>
#include <utility>

#include "common/event_protocol.h"
#include "common/path_helpers.h"
#include "host/api/pex_host.h"
#include "pex/alerts.h"
#include "pex/comms.h"
#include "pex/delete_files.h"
#include "pex/format_fits.h"
#include "pex/host_file.h"
#include "pex/run_settings.h"

namespace pex {

namespace {

constexpr char kIncomingAlert[] = "***Incoming Communication***";

using glidran::field_text;

glidran::MessageRecord messageRecord;
glidran::UserRecord logOnRecord;
glidran::UserRecord logOffRecord;

struct RecordBuffer {
  void* data;
  std::size_t size;
};

RecordBuffer record_of(EventKind kind) {
  switch (kind) {
    case EvMessage: return {&messageRecord, sizeof messageRecord};
    case EvLogOn: return {&logOnRecord, sizeof logOnRecord};
    case EvLogOff: return {&logOffRecord, sizeof logOffRecord};
  }
  return {nullptr, 0};
}

// Reads the open event file into its kind's record and deletes it.
void take_event(const char* name, HostFile& file, const RecordBuffer& record) {
  // Moved to a name of its own before it is read, so that a peer may write
  // a new event under the old name meanwhile.
  char claimed[glidran::kPathBufSize];
  const bool is_claimed =
      format_fits(claimed, sizeof claimed, "%s%s", name, glidran::kTakenSuffix) && host::rename(name, claimed) == 0;
  std::memset(record.data, 0, record.size);
  host::fread(record.data, 1, record.size, file.get());
  file.close();
  // A failed deletion leaves the file to be shown again later.
  if (is_claimed) {
    delete_file(claimed);
  } else {
    delete_files(name);
  }
}

// The waiting event of one kind to show first: the one whose file changed
// first, so that notices come in the order they were written. Its writer
// cannot set that time back. Ties, and files whose time the host cannot
// tell, go by the lower sender; a file that cannot be opened is not there.
struct Pending {
  int sender = 0;
  std::int64_t changed = -1;
  char name[glidran::kPathBufSize] = {};
  HostFile file;
};

[[nodiscard]] bool comes_first(std::int64_t changed, const Pending& best) {
  if (!best.file) return true;
  return changed >= 0 && (best.changed < 0 || changed < best.changed);
}

void find_first_written(const char* base, EventKind kind, Pending& best) {
  const int nodes = host::host_config().node_count;
  const int lowest = kind == EvMessage && nodes > 0 ? glidran::kSysopSender : 1;
  for (int sender = lowest; sender <= nodes; ++sender) {
    char name[glidran::kPathBufSize];
    if (!format_fits(name, sizeof name, "%s%i.%i", base, sender, host::node_number())) continue;
    HostFile file(name, "rt");
    if (!file) {
      remove_link(name);
      continue;
    }
    const std::int64_t changed = host::file_changed_ns(file.get());
    if (!comes_first(changed, best)) continue;
    best.sender = sender;
    best.changed = changed;
    std::memcpy(best.name, name, sizeof name);
    best.file = std::move(file);
  }
}

void sweep_alert(const char* text, std::int16_t x, std::int16_t y) { sweep_text(text, x, y); }

void show_notice(EventKind kind, int sender) {
  switch (kind) {
    case EvMessage: {
      auto from = field_text(messageRecord.fromName);
      auto text = field_text(messageRecord.msgText);
      show_message(from.text, text.text, sender);
      break;
    }
    case EvLogOn: {
      auto name = field_text(logOnRecord.userName);
      show_logon(name.text, sender);
      break;
    }
    case EvLogOff: {
      auto name = field_text(logOffRecord.userName);
      show_logoff(name.text, sender);
      break;
    }
  }
}

}  // namespace

int check_node_events(const char* base, EventKind kind) {
  const RecordBuffer record = record_of(kind);
  if (record.data == nullptr) return 0;
  Pending first;
  find_first_written(base, kind, first);
  if (!first.file) return 0;
  take_event(first.name, first.file, record);
  // The file is gone before anything is shown: a caller lost during the
  // notice loses only what is on screen.
  if (show_alert(kIncomingAlert, sweep_alert)) draw_banner();
  show_notice(kind, first.sender);
  host::set_color(static_cast<std::uint8_t>(run().scrollColor));
  return first.sender == glidran::kSysopSender ? kSysopShown : first.sender;
}

}  // namespace pex
