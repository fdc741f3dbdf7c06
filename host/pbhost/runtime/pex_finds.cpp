#include "host/pbhost/runtime/pex_finds.h"

#include <algorithm>
#include <cstring>

namespace pbhost {

namespace {

constexpr std::size_t kMaxFoundName = sizeof(PexFindData::name) - 1;

}  // namespace

int PexFinds::first(const char* pattern, PexFindData* data, int attrib) {
  if (pattern == nullptr || data == nullptr) return -1;
  // A record used again for a new search ends its old one (never followed
  // unless it is one of ours: the PEX's record may hold anything).
  end(data);
  auto search = std::make_unique<dos::DirSearch>();
  if (!search->find_first(pattern, static_cast<std::uint8_t>(attrib), drives_)) return -1;
  data->host_state = search.get();
  searches_.push_back(std::move(search));
  return report(data);
}

int PexFinds::next(PexFindData* data) {
  if (data == nullptr) return -1;
  const auto it =
      std::find_if(searches_.begin(), searches_.end(), [data](const auto& s) { return s.get() == data->host_state; });
  if (it == searches_.end()) return -1;
  if (!(*it)->find_next()) {
    end(data);
    return -1;
  }
  return report(data);
}

// Names that do not fit the 8.3 record are not DOS names: they are passed over.
int PexFinds::report(PexFindData* data) {
  auto* search = static_cast<dos::DirSearch*>(data->host_state);
  do {
    const dos::FindEntry& entry = search->current();
    if (entry.name.size() <= kMaxFoundName) {
      std::memset(data->name, 0, sizeof data->name);
      std::memcpy(data->name, entry.name.data(), entry.name.size());
      data->attrib = entry.attrib;
      data->size = entry.size;
      return 0;
    }
  } while (search->find_next());
  end(data);
  return -1;
}

void PexFinds::end(PexFindData* data) {
  std::erase_if(searches_, [data](const auto& s) { return s.get() == data->host_state; });
  data->host_state = nullptr;
}

}  // namespace pbhost
