#include "e2e_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "term/cell_grid.h"

namespace e2e {

namespace {

std::string field(std::string_view text, std::size_t size) {
  std::string bytes(text.substr(0, size));
  bytes.resize(size, '\0');
  return bytes;
}

}  // namespace

std::string source_file(const std::string& name) { return std::string(GLIDRAN_SOURCE_DIR) + "/" + name; }

Library::Library(const Scratch& scratch) : base(scratch / "lib"), ini(scratch / "g.ini"), events(scratch / "ev") {
  write_file(base + ".gld", read_file(source_file("samples/glidran.gld")));
  write_file(ini, "[GLIDRAN]\r\nDQP_MSG=g:\\\r\nHANGUP=HANGUP.NOW\r\nHANGUP_ANSI=HANGUP\r\n");
  ::mkdir(events.c_str(), 0755);
  const Exit indexed = run({built("glxidx"), "-s", base});
  if (indexed.status != 0) throw std::runtime_error("glxidx failed: " + indexed.out);
}

std::string sample_message(int k) {
  int seen = 0;
  for (std::string line : test_support::lines_of(read_file(source_file("samples/glidran.gld")))) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && ++seen == k) return line;
  }
  return {};
}

std::string message_record(std::string_view from, std::string_view text) { return field(from, 39) + field(text, 60); }

std::string user_record(std::string_view name) { return field(name, 39); }

ScrollerRun run_scroller(const Scratch& scratch, std::vector<std::string> host_args,
                         const std::vector<std::string>& pex_args) {
  const std::string trace = scratch / "trace", screen = scratch / "screen";
  std::vector<std::string> argv{built("pbhost"), "--virtual-clock", "--trace", trace, "--screen", screen};
  argv.insert(argv.end(), host_args.begin(), host_args.end());
  argv.push_back(built("glidran.pex"));
  argv.insert(argv.end(), pex_args.begin(), pex_args.end());
  ::unlink(trace.c_str());
  ::unlink(screen.c_str());
  ScrollerRun result;
  result.exit = run(argv);
  result.trace = test_support::lines_of(read_file(trace));
  result.screen = test_support::lines_of(read_file(screen));
  // The text rows, an empty line, the attribute rows.
  if (result.screen.size() > term::kRows + 1) {
    result.attrs.assign(result.screen.begin() + term::kRows + 1, result.screen.end());
  }
  result.attrs.resize(term::kRows);
  result.screen.resize(term::kRows);
  return result;
}

}  // namespace e2e
