// The blocks a PEX has allocated, so that the host can free every one it
// leaves behind. Freeing a pointer the host did not give out does nothing.
#pragma once

#include <cstddef>
#include <unordered_set>

namespace pbhost {

class PexMemory {
 public:
  PexMemory() = default;
  ~PexMemory();
  PexMemory(const PexMemory&) = delete;
  PexMemory& operator=(const PexMemory&) = delete;

  void* allocate(std::size_t size);
  void release(void* block);
  // Frees what is still allocated; how many blocks there were.
  std::size_t release_all();
  std::size_t live_count() const { return blocks_.size(); }

 private:
  std::unordered_set<void*> blocks_;
};

}  // namespace pbhost
