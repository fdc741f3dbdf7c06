// DOS drive letters mapped onto Unix directories, filled from the
// program's configuration. An unmapped drive cannot be reached.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "dos/folder_listings.h"

namespace dos {

class DriveTable {
 public:
  // letter is A-Z in either case; dir is a Unix directory.
  void map(char letter, std::string dir);
  std::optional<std::string> lookup(char letter) const;

 private:
  std::array<std::optional<std::string>, 26> dirs_;
};

// Turns a DOS path into the Unix path to use:
//  - backslash and slash both separate;
//  - "X:" is looked up in drives (nullopt when unmapped); "X:rest" without
//    a separator is relative to the drive's directory;
//  - each component that does not exist as written is matched against the
//    directory's entries without regard to case (first match in sorted order);
//    components that match nothing are kept as written (so a new file can be created).
// A plain Unix path works unchanged.
// With listings, a folder is read at most once for all the lookups until
// they are forgotten, and a component its folder does not hold gives
// nullopt: the path names nothing (so never pass them to create a file).
std::optional<std::string> resolve_path(std::string_view dos_path, const DriveTable& drives,
                                        FolderListings* listings = nullptr);
// The same with listings, for a name that may be created (a rename's new
// name, a file opened for writing): a last component its folder lacks is
// kept as written. Forget the listings once the name has been made.
std::optional<std::string> resolve_new_path(std::string_view dos_path, const DriveTable& drives,
                                            FolderListings& listings);

}  // namespace dos
