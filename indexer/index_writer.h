// Writes the index file so that it is either complete or not there: the
// entries collect in memory, go to a temporary file beside the index and
// replace the old index by a rename only once everything reached the disk.
// Whatever fails, the old index stays as it was and no temporary file is left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "dos/drive_table.h"

namespace indexer {

class IndexWriter {
 public:
  IndexWriter() = default;
  ~IndexWriter();
  IndexWriter(const IndexWriter&) = delete;
  IndexWriter& operator=(const IndexWriter&) = delete;

  // Makes the temporary file for the index idxPath (a DOS path), with the
  // old index's owner, group and mode. Refused, as creating the index
  // itself would be, when idxPath names a directory or a file that may not
  // be written, and when it is a link that is not to be followed
  // (index_target.h). false with error() set on failure.
  bool open(const char* idxPath, const dos::DriveTable& drives);

  // Entry numRecs+1: the low 16 bits of the message's position.
  void add_entry(long position) { entries_.push_back(static_cast<std::uint16_t>(position)); }
  std::size_t entry_count() const { return entries_.size(); }

  // Table, then header with the count, close, rename over the old index.
  // false with error() set on failure; the temporary file is gone either way.
  bool commit();

  // Why the last open() or commit() failed.
  const std::string& error() const { return error_; }
  // What the user should hear about an index that was written: an owner
  // that could not be kept. Empty when there is nothing to say.
  const std::string& notice() const { return notice_; }

 private:
  bool fail(const std::string& reason);
  bool fail_errno();
  bool keep_owner_and_mode(const struct stat& old);
  void discard();

  std::string target_;  // the index, with trusted links followed
  std::string temp_;
  int fd_ = -1;
  std::vector<std::uint16_t> entries_;
  std::string error_;
  std::string notice_;
};

// Removes the temporary file of the writer that is open, if any: for the
// fatal-signal handler, and so async-signal-safe (one unlink).
void remove_temporary_index(int signo);

}  // namespace indexer
