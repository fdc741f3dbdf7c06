// DOS find-first / find-next for a PEX. The search behind a PexFindData
// belongs to the host; searches still running when the PEX ends are freed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "dos/dos_dir.h"
#include "dos/drive_table.h"
#include "host/api/pex_api.h"

namespace pbhost {

class PexFinds {
 public:
  explicit PexFinds(const dos::DriveTable& drives) : drives_(drives) {}

  int first(const char* pattern, PexFindData* data, int attrib);  // 0 found, -1 none
  int next(PexFindData* data);                                    // 0 found, -1 none
  void end_all() { searches_.clear(); }

 private:
  int report(PexFindData* data);
  void end(PexFindData* data);

  const dos::DriveTable& drives_;
  std::vector<std::unique_ptr<dos::DirSearch>> searches_;
};

}  // namespace pbhost
