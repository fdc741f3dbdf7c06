// DOS directory search, file attributes and deletion over a Unix directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/drive_table.h"

namespace dos {

enum Attribute : std::uint8_t {
  kReadOnly = 0x01,  // no owner write permission
  kHidden = 0x02,    // name begins with '.'
  kSystem = 0x04,    // never set here
  kVolume = 0x08,    // never set here
  kDirectory = 0x10,
  kArchive = 0x20,  // every regular file
  kLink = 0x40,     // a symbolic link, never followed: DOS has none
};

struct FindEntry {
  std::string name;  // as stored on disk
  std::uint8_t attrib = 0;
  std::uint32_t size = 0;
};

// find-first / find-next. The pattern is a DOS path whose last component
// may hold '*' and '?', matched without regard to case ("*.*" matches
// names without a dot too, as DOS does). An entry matches when it has no
// attribute outside mask other than kReadOnly and kArchive (DOS rule: hidden,
// system and directory entries are found only when asked for).
class DirSearch {
 public:
  // Returns false when nothing matches (or the directory cannot be read).
  bool find_first(const std::string& pattern, std::uint8_t mask, const DriveTable& drives);
  bool find_next();
  const FindEntry& current() const { return entries_[pos_]; }

 private:
  std::vector<FindEntry> entries_;
  std::size_t pos_ = 0;
};

// Attributes and searches describe each entry itself: a link is never
// followed (it is a kLink entry, whatever it points at).

// Attributes of a DOS path, or -1 when it does not exist.
int get_attributes(const std::string& path, const DriveTable& drives, FolderListings* listings = nullptr);
// Only kReadOnly can be changed (owner write bit) and only on a file or a
// folder, through a descriptor of the entry itself; 0, or -1 with errno
// (EPERM for a link, FIFO, socket or device).
int set_attributes(const std::string& path, std::uint8_t attrib, const DriveTable& drives);
// unlink (of a link: the link): 0 or -1 with errno.
int remove_file(const std::string& path, const DriveTable& drives);
// rename within the file system: 0 or -1 with errno. With listings, both
// names are matched against them, and they are forgotten afterwards.
int rename_file(const std::string& from, const std::string& to, const DriveTable& drives,
                FolderListings* listings = nullptr);

}  // namespace dos
