// Where the new index goes. A symbolic link in the index's place is followed,
// so that an index the sysop keeps elsewhere stays there, only when it
// belongs to the user running glxidx or to the owner of the folder holding
// it: the kernel's own rule for links in sticky folders. Anyone else's link
// could point at any file of the user's, which the index would replace.
#pragma once

#include <string>

namespace indexer {

// The path the new index is renamed to: path itself, or the end of its
// chain of trusted links. false with error set (naming the link) otherwise.
bool resolve_index_target(const std::string& path, std::string& target, std::string& error);

// The folder part of a path, with its trailing slash; "" for a bare name.
std::string directory_of(const std::string& path);

}  // namespace indexer
