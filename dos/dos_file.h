// A file opened with DOS semantics. Text mode ("r", "r+", "rt", "w", ...
// without 'b') reads as DOS does: every CR is dropped wherever it stands and
// Ctrl-Z ends the text like the end of the file. tell() and seek() are raw
// byte offsets on disk; in text mode tell() is the offset of the next byte a
// read would deliver (CRs about to be dropped are stepped over), so the
// position taken before a read is that of the first character it returns.
// Binary mode ("rb", "wb", "r+b", ...) is plain. As with stdio, once a read
// has met the end of the text every later read returns nothing until a
// seek. Writes go straight to the file. The file closes itself.
#pragma once

#include <cstddef>
#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END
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
  // The same read, giving its length in characters (0: nothing read), for
  // callers that would otherwise measure it with strlen.
  std::size_t get_line(char* buf, int n);
  // fread/fwrite: items wholly transferred. Text-mode reads follow the text rules.
  std::size_t read(void* buf, std::size_t size, std::size_t count);
  std::size_t write(const void* buf, std::size_t size, std::size_t count);
  // fseek (SEEK_SET, SEEK_CUR, SEEK_END on raw offsets): 0 or -1.
  int seek(long offset, int whence);
  long tell() {
    // Inline when there is nothing to step over: the indexer asks twice a line.
    if (fd_ >= 0 && (!text_ || eof_ || (start_ < end_ && buf_[start_] != '\r'))) return position();
    return tell_stepping_over_crs();
  }
  bool eof() const;    // the end of the text was reached by a read
  bool error() const;  // a read or write failed
  // Closes; 0 or -1 (with errno). Called by the destructor when not
  // called before.
  int close();

  bool text_mode() const { return text_; }
  // The file's change time (ctime) in nanoseconds since the epoch, -1 when
  // unknown. Its owner cannot set it back, unlike the modification time.
  [[nodiscard]] long long changed_ns() const;

  // Reads go through a buffer of our own, this many bytes filled by one
  // pread(2): a text-mode line is then cut with memchr() instead of a call
  // per byte, and the position is known without asking the kernel.
  static constexpr std::size_t kReadBlock = 16384;

 private:
  File(int fd, bool text, bool append);
  static std::unique_ptr<File> open_regular(const std::string& unix_path, const char* mode, LastLink last_link);
  // Refills the empty buffer with the bytes from its end on. false at the
  // end of the file or on an error (recorded in eof_ or error_).
  bool fill();
  // Fills the buffer when it is used up; false at the text's end (the
  // file's, or a Ctrl-Z), which then holds for every later read.
  bool text_left();
  // Forgets the buffer; the next read starts at the raw offset pos.
  void restart_at(long pos);
  // Steps over CRs a read would drop, so the position is that of the next
  // character delivered.
  void skip_dropped_crs();
  long tell_stepping_over_crs();
  long position() const { return origin_ + static_cast<long>(start_); }

  int fd_;
  bool text_;
  bool append_;  // every write goes to the end, whatever the position
  bool eof_ = false;
  bool error_ = false;
  long origin_ = 0;           // raw offset of buf_[0]
  std::size_t start_ = 0;     // the next byte to deliver
  std::size_t end_ = 0;       // the end of the bytes read
  std::size_t text_end_ = 0;  // text mode: the first Ctrl-Z at or after start_, else end_
  unsigned char buf_[kReadBlock];
};

}  // namespace dos
