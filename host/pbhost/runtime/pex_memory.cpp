#include "host/pbhost/runtime/pex_memory.h"

#include <cstdlib>

namespace pbhost {

PexMemory::~PexMemory() { release_all(); }

void* PexMemory::allocate(std::size_t size) {
  // malloc(0) may give nullptr; a PEX is better served by a unique block.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) blocks_.insert(block);
  return block;
}

void PexMemory::release(void* block) {
  if (blocks_.erase(block) != 0) std::free(block);
}

std::size_t PexMemory::release_all() {
  const std::size_t count = blocks_.size();
  for (void* block : blocks_) std::free(block);
  blocks_.clear();
  return count;
}

}  // namespace pbhost
