// The files a PEX has open, so that the host can close every one it leaves
// behind. A handle the host did not give out is refused, never followed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "dos/dos_file.h"
#include "dos/drive_table.h"
#include "host/api/pex_api.h"

// The handle type that pex_api.h leaves opaque to the PEX.
struct PexFile {
  std::unique_ptr<dos::File> file;
};

namespace pbhost {

class PexFiles {
 public:
  explicit PexFiles(const dos::DriveTable& drives) : drives_(drives) {}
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

 private:
  const dos::DriveTable& drives_;
  std::vector<std::unique_ptr<PexFile>> files_;
};

}  // namespace pbhost
