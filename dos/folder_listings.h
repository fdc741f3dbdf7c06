// Names in folders matched without regard to case, from one read of each
// folder kept until forget(). A series of lookups in a crowded folder (the
// event folder: every possible event name of every node) then costs one
// read of it, and a name it does not hold costs no system call at all.
// A name written into a folder after its read is seen once the listing is
// forgotten; the host forgets at every wait, that is between series.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dos {

class FolderListings {
 public:
  FolderListings() = default;
  FolderListings(const FolderListings&) = delete;
  FolderListings& operator=(const FolderListings&) = delete;

  // The entry of dir that equals name without regard to case: name itself
  // when dir holds it as written, else the first in sorted order, so that
  // the choice does not depend on the folder's order. nullopt when dir
  // holds no such entry (or is no folder at all); name as written when dir
  // may not be read (the caller's open then decides).
  std::optional<std::string> match(const std::string& dir, const std::string& name);
  // Every name dir held when it was read (it is read now if it was not);
  // none when it may not be read.
  const std::vector<std::string>& names(const std::string& dir) { return folder(dir).names; }
  // dir has been read since the last forget().
  bool holds(const std::string& dir) const { return find(dir) != nullptr; }
  void forget() {
    folders_.clear();
    last_ = nullptr;
  }

 private:
  // Flat, so that a folder of many thousand short names costs no
  // allocation per name: the names as stored, and their hashes without
  // regard to case in sorted order, each with the index of its name.
  struct Folder {
    bool readable = false;
    std::vector<std::string> names;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> index;
  };
  const Folder& folder(const std::string& dir);
  const Folder* find(const std::string& dir) const;

  std::unordered_map<std::string, Folder> folders_;
  // The folder last asked about: a series asks about one folder many
  // times over, and comparing its name is cheaper than hashing it.
  mutable const std::pair<const std::string, Folder>* last_ = nullptr;
};

}  // namespace dos
