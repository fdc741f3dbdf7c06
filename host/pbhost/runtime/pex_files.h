// The files a PEX has open, so that the host can close every one it leaves
// behind. A handle the host did not give out is refused, never followed.
// Every folder a PEX reads may be written by others: files are opened as
// entries of a shared folder, their names matched against the host's
// folder listings.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos_file.h"
#include "dos/drive_table.h"
#include "dos/folder_listings.h"
#include "host/api/pex_api.h"

// The handle type that pex_api.h leaves opaque to the PEX.
struct PexFile {
  std::unique_ptr<dos::File> file;
};

namespace pbhost {

class PexFiles {
 public:
  PexFiles(const dos::DriveTable& drives, dos::FolderListings& listings) : drives_(drives), listings_(listings) {}
  ~PexFiles();
  PexFiles(const PexFiles&) = delete;
  PexFiles& operator=(const PexFiles&) = delete;

  PexFile* open(const char* path, const char* mode);
  // The open file behind a handle, nullptr for anything else.
  dos::File* file(PexFile* handle) const;
  int close(PexFile* handle);  // 0, or EOF for a bad handle or a failed close
  // Closes what is still open; how many there were.
  std::size_t close_all();
  std::size_t open_count() const { return files_.size(); }
  // "PATH: why" of the last open that failed since one last succeeded, for
  // the sysop's log beside the PEX's own words; empty: none.
  const std::string& last_failed_open() const { return last_failed_open_; }

 private:
  const dos::DriveTable& drives_;
  dos::FolderListings& listings_;
  std::vector<std::unique_ptr<PexFile>> files_;
  std::string last_failed_open_;
};

}  // namespace pbhost
