// The files that nodes leave for each other: node-event records and the
// hang-up request, written so that no reader ever sees half of one and no
// unread one is overwritten.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/event_protocol.h"
#include "dos/folder_listings.h"
#include "dos/regular_file.h"

namespace pbhost {

using glidran::EventKind;
using glidran::kHangupFileName;
using glidran::kMessageRecordSize;
using glidran::kMessageTextSize;
using glidran::kUserNameSize;

// The process's umask (read once) takes bits of mode away: a new file then
// needs an fchmod to get them.
bool umask_takes_from(mode_t mode);

// "IN_MSG3.1": kind word, sender, a full stop, receiver.
[[nodiscard]] std::string event_file_name(EventKind kind, int sender, int receiver);
// fromName (39 bytes) then msgText (60 bytes), NUL-padded, cut to fit.
[[nodiscard]] std::string message_record(std::string_view from_name, std::string_view text);
// userName, 39 bytes, NUL-padded, cut to fit.
[[nodiscard]] std::string user_record(std::string_view user_name);

enum class Delivery { Delivered, NameTaken, Failed };

struct DeliveryResult {
  Delivery status;
  std::string detail;  // why it failed
};

// A record written whole, once, under a temporary name in unix_dir, then
// put into place under as many names as it goes to: each costs one link,
// so a log-on told to every node writes its record once. The temporary
// name goes with the draft. Files are mode 0660: the nodes' group reads
// them, nobody else.
class EventDraft {
 public:
  // temp_dir: where the temporary name is made, a folder of the same
  // filesystem (empty: unix_dir), so that making it does not hold up the
  // others' work in unix_dir.
  EventDraft(const std::string& unix_dir, std::string_view bytes, const std::string& temp_dir = {});
  ~EventDraft();
  EventDraft(const EventDraft&) = delete;
  EventDraft& operator=(const EventDraft&) = delete;

  // Links the record into place as name; a file of that name (in any
  // letter case) stays untouched. listings, when given, is one read of the
  // folder shared by a series of publications, so that the series reads
  // the folder once instead of once a name.
  DeliveryResult publish(const std::string& name, dos::FolderListings* listings = nullptr) const;

 private:
  std::string dir_;
  dos::Descriptor drafts_;  // temp_dir, when given: temp_name_ is relative to it
  std::string temp_name_;
  std::string error_;  // why there is no draft
};

// One record under one name (a message, a hang-up request).
DeliveryResult deliver_file(const std::string& unix_dir, const std::string& name, std::string_view bytes,
                            dos::FolderListings* listings = nullptr);
// Takes back a file deliver_file put there (under whatever spelling it found).
void remove_delivered(const std::string& unix_dir, const std::string& name, dos::FolderListings* listings = nullptr);

// Removes every node-event file addressed to receiver, also one a reader
// had taken over (renamed with "~taken") but not yet deleted: the next
// caller of that node must not get the last one's news. With listings,
// the names come from the read of the folder the series has made already.
void remove_events_for(const std::string& unix_dir, int receiver);
void remove_events_for(const std::string& unix_dir, int receiver, dos::FolderListings& listings);
// The same for every receiver from first to last, in one read of the folder.
void remove_events_for(const std::string& unix_dir, int first, int last);

}  // namespace pbhost
