#include "common/process_title.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace glidran {

namespace {

char* g_area = nullptr;
std::size_t g_area_size = 0;

}  // namespace

void keep_title_area(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr) return;
  // Only the strings that lie end to end from argv[0] on: the kernel's view of the area.
  char* end = argv[0] + std::strlen(argv[0]) + 1;
  for (int i = 1; i < argc && argv[i] == end; ++i) end = argv[i] + std::strlen(argv[i]) + 1;
  g_area = argv[0];
  g_area_size = static_cast<std::size_t>(end - argv[0]);
}

void set_process_title(std::string_view title) {
  std::string name(title.substr(0, 15));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
  if (g_area_size < 2) return;
  const std::size_t n = std::min(title.size(), g_area_size - 2);
  std::memcpy(g_area, title.data(), n);
  std::memset(g_area + n, 0, g_area_size - n);
  // A last byte that is not NUL tells the kernel that the title ends at the first NUL.
  g_area[g_area_size - 1] = ' ';
}

}  // namespace glidran
