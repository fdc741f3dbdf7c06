// Any bytes as another listener's node status file: a status taken from
// them is of the node asked for, names its machine, holds no control byte
// in any text (the files feed who, /status and process titles), and reads
// back the same once written out again.
#include <cstdint>
#include <string>

#include "host/pbhost/server/board/node_status_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  const int node = 1 + in.byte() % 250;
  const std::string text = in.rest();
  const auto status = pbhost::parse_node_status(text, node);
  if (!status) return 0;
  const pbhost::NodeEntry& e = status->entry;
  fuzz::check(e.node == node, "a status of another node");
  fuzz::check(!e.machine.empty(), "a status without its machine");
  for (const std::string* field : {&e.user, &e.transport, &e.address, &e.terminal, &e.charset, &e.machine}) {
    fuzz::check(fuzz::free_of_controls(*field), "a control byte in a field");
  }
  const std::string written = pbhost::format_node_status(*status);
  const auto again = pbhost::parse_node_status(written, node);
  fuzz::check(again.has_value(), "a status that does not read back");
  fuzz::check(pbhost::format_node_status(*again) == written, "a status that reads back otherwise");
  return 0;
}
