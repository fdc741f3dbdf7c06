// A file opened with DOS semantics. Text mode ("r", "r+", "rt", "w", ...
// without 'b') reads as DOS does: every CR is dropped wherever it stands and
// Ctrl-Z ends the text like the end of the file. tell() and seek() are raw
// byte offsets on disk; in text mode tell() is the offset of the next byte a
// read would deliver (CRs about to be dropped are stepped over), so the
// position taken before a read is that of the first character it returns.
// Binary mode ("rb", "wb", "r+b", ...) is plain. The file closes itself.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "dos/drive_table.h"
#include "dos/regular_file.h"

namespace dos {

class File {
 public:
  // mode is a C fopen mode. Returns nullptr with errno set on failure
  // (unmapped drive: ENOENT). path is a DOS path resolved with drives.
  // Every open accepts only a regular file (see regular_file.h), and none
  // of them blocks.
  static std::unique_ptr<File> open(const std::string& path, const char* mode, const DriveTable& drives);
  // Same, for a path that is already a Unix path.
  static std::unique_ptr<File> open_unix(const std::string& unix_path, const char* mode);
  // A file of a folder that others write: a link counts as absent, and
  // names are matched against the listings (see resolve_path). A mode that
  // may create a file forgets them afterwards, so that the new name is seen.
  static std::unique_ptr<File> open_shared(const std::string& path, const char* mode, const DriveTable& drives,
                                           FolderListings& listings);

  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // fgets: at most n-1 characters, up to and including the line feed;
  // nullptr when nothing could be read (end of text or error).
  char* gets(char* buf, int n);
  // fread/fwrite: items wholly transferred. Text-mode reads follow the text rules.
  std::size_t read(void* buf, std::size_t size, std::size_t count);
  std::size_t write(const void* buf, std::size_t size, std::size_t count);
  // fseek (SEEK_SET, SEEK_CUR, SEEK_END on raw offsets): 0 or -1.
  int seek(long offset, int whence);
  long tell();
  bool eof() const;    // the end of the text was reached by a read
  bool error() const;  // a read or write failed
  // Flushes and closes; 0 or -1 (with errno) when the data did not reach
  // the disk. Called by the destructor when not called before.
  int close();

  bool text_mode() const { return text_; }

 private:
  File(std::FILE* f, bool text);
  static std::unique_ptr<File> open_regular(const std::string& unix_path, const char* mode, LastLink last_link);
  // The per-byte readers count the bytes they take in `taken`, a local of
  // the caller that advance() adds to pos_ once the whole read is done, so
  // that a loop over a line stores nothing into the object per byte.
  // One byte from the stream; EOF at the end.
  int next_byte(long& taken);
  void unread(int c, long& taken);
  // Next character of the text: CRs skipped, EOF at the end or a Ctrl-Z.
  int next_text_char(long& taken);
  void advance(long taken);
  // Steps over CRs a read would drop, so the position is that of the next
  // character delivered.
  void skip_dropped_crs();
  // After a read that came up short: record end of file or error.
  void note_stream_state();
  // Raw offset of the next byte, asked of the stream only when unknown
  // (ftell costs a system call, and the indexer asks twice per line).
  long position();

  std::FILE* f_;
  bool text_;
  bool eof_ = false;
  bool error_ = false;
  long pos_ = -1;  // raw offset of the next byte; -1 when unknown
};

}  // namespace dos
