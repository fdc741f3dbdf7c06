// The scan: reads the data file message by message, records the position
// of each in the index, keeps the screen up to date and watches for ESC.
#pragma once

#include "console/console.h"
#include "indexer/index_writer.h"
#include "indexer/library_warnings.h"
#include "indexer/message_reader.h"
#include "progbar/progbar.h"

namespace indexer {

// Why the index stops before a message that is in the data file.
enum class Limit {
  None,
  Offset,  // the message starts beyond the 16 bits of an entry
  Count,   // the index cannot serve more messages
};

struct ScanOutcome {
  int numRec = 0;        // messages indexed
  bool aborted = false;  // ESC
  Limit limit = Limit::None;
  long leftOut = 0;    // messages counted but not indexed because of limit
  int stopSignal = 0;  // a termination signal ended the scan
  bool readFailed = false;
  int readErrno = 0;
  LibraryWarnings warnings;  // about the messages indexed
};

ScanOutcome scan_messages(console::Console& con, MessageReader& reader, IndexWriter& index, zProgBar& pb, long fLngth,
                          int debug);

// A termination signal asks the scan to stop; safe to call from a handler.
void request_stop(int signo);

}  // namespace indexer
