// Any bytes as a data file, indexed by glxidx's own run on a text screen:
// the index must hold exactly the messages a plain reading of the DOS
// text rules finds, and nothing may be left behind.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/glx_index.h"
#include "console/text_screen.h"
#include "indexer/exit_status.h"
#include "indexer/run.h"
#include "tests/fuzz/dos_text_model.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::size_t kReadChars = 179;
constexpr std::size_t kMaxOffset = 65535;
// Carriage returns cost the scan nothing: a run of them moves the text past
// the 16-bit offsets without a slow input.
constexpr std::size_t kFarPrefix = 65500;

struct Reference {
  std::vector<std::size_t> positions;
  bool limited = false;
};

Reference reference_cut(const std::string& data) {
  Reference ref;
  for (std::size_t pos = 0;;) {
    const auto read = fuzz::text_line(data, pos, kReadChars);
    if (!read) break;
    pos = read->next;
    if (fuzz::c_string(read->chars).size() < 2) continue;
    if (read->first > kMaxOffset) {
      ref.limited = true;
      break;
    }
    ref.positions.push_back(read->first);
  }
  return ref;
}

std::string expected_index(const std::vector<std::size_t>& positions) {
  const glidran::GlxIdxFile banner;
  std::string bytes(banner.name, sizeof banner.name);
  bytes.append("GLn-iDX\0\0\0", 10);
  bytes += static_cast<char>(positions.size() & 0xFF);
  bytes += static_cast<char>(positions.size() >> 8);
  bytes.append(58, '\0');
  if (positions.empty()) return bytes;
  bytes.append(2, '\0');
  for (const std::size_t position : positions) {
    bytes += static_cast<char>(position & 0xFF);
    bytes += static_cast<char>((position >> 8) & 0xFF);
  }
  return bytes;
}

int run_indexer(const std::vector<std::string>& args) {
  std::vector<std::string> storage{"glxidx"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  console::TextScreen screen;
  return indexer::run(screen, static_cast<int>(storage.size()), argv.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz::ByteReader input(bytes, size);
  const std::uint8_t flags = input.byte();
  std::string data = (flags & 0x80) != 0 ? std::string(kFarPrefix, '\r') : std::string();
  data += input.rest();

  fuzz::clear_scratch();
  const std::string base = fuzz::scratch_file("x");
  fuzz::write_file(base + ".gld", data);
  std::vector<std::string> args{"-s", base};
  if (const int debug = flags % 3; debug != 0) args.insert(args.end(), {"-d", std::to_string(debug)});

  const int status = run_indexer(args);
  const Reference ref = reference_cut(data);

  fuzz::check(status == (ref.limited ? indexer::kExitLimit : indexer::kExitOk), "exit status");
  const std::string index = fuzz::read_file(base + ".glx");
  fuzz::check_equal(index, expected_index(ref.positions), "index file");
  for (std::size_t k = 1; k <= ref.positions.size(); ++k) {
    const auto entry = static_cast<unsigned char>(index[150 + 2 * k]) | static_cast<unsigned char>(index[151 + 2 * k])
                                                                            << 8;
    fuzz::check(static_cast<std::size_t>(entry) < data.size(), "entry points beyond the data file");
  }
  fuzz::check(fuzz::read_file(base + ".gld") == data, "data file changed");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(fuzz::scratch_dir())) ++entries;
  fuzz::check(entries == 2, "a file besides the index and the data file");
  return 0;
}
