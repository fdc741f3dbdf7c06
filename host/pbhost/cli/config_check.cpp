#include "host/pbhost/cli/config_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/glx_index.h"
#include "dos/drive_table.h"
#include "dos/regular_file.h"
#include "host/pbhost/cli/board_ini.h"
#include "host/pbhost/runtime/pex_check.h"

namespace pbhost {

namespace {

class Report {
 public:
  explicit Report(std::FILE* out) : out_(out) {}
  void ok(const std::string& what) { std::fprintf(out_, "ok: %s\n", what.c_str()); }
  void warn(const std::string& what) { std::fprintf(out_, "warning: %s\n", what.c_str()); }
  void wrong(const std::string& what) {
    std::fprintf(out_, "wrong: %s\n", what.c_str());
    failed_ = true;
  }
  [[nodiscard]] int status() const { return failed_ ? 1 : 0; }

 private:
  std::FILE* out_;
  bool failed_ = false;
};

void check_board(const HostOptions& options, Report& report) {
  if (options.board_ini.empty()) return;
  const BoardIniResult board = read_board_ini(options.board_ini);
  if (!board.settings) return report.wrong(board.error);
  for (const auto& key : board.settings->unknown_keys) {
    report.warn("[BOARD] of " + options.board_ini + " has the key " + key + ", which it does not know: ignored");
  }
  report.ok("the [BOARD] settings of " + options.board_ini);
}

// The library the PEX is given with -s, else the one beside it.
std::string library_base(const HostOptions& options) {
  for (std::size_t i = 0; i + 1 < options.pex_args.size(); ++i) {
    const std::string& arg = options.pex_args[i];
    if (arg.size() == 2 && arg[0] == '-' && (arg[1] == 's' || arg[1] == 'S')) return options.pex_args[i + 1];
  }
  const auto slash = options.pex_path.rfind('/');
  return (slash == std::string::npos ? std::string() : options.pex_path.substr(0, slash + 1)) + "glidran";
}

void check_library(const HostOptions& options, const dos::DriveTable& drives, Report& report) {
  const std::string base = library_base(options);
  for (const char* ext : {".gld", ".glx"}) {
    const auto path = dos::resolve_path(base + ext, drives);
    if (!path) return report.wrong("the library " + base + ext + " cannot be reached: map its drive with --drive");
    const dos::Descriptor fd(dos::open_regular_file(*path, O_RDONLY));
    if (fd.get() < 0) return report.wrong("cannot read the library " + *path + ": " + std::strerror(errno));
    if (std::string_view(ext) != ".glx") continue;
    glidran::GlxHeaderBytes bytes{};
    glidran::GlxIdxFile header;
    if (::pread(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      return report.wrong(*path + " is too short for an index: run glxidx");
    }
    glidran::decode_header(bytes, header);
    if (!glidran::header_signature_ok(header)) return report.wrong(*path + " is no index: run glxidx");
  }
  report.ok("the library " + base + " (.gld and .glx)");
}

void check_folder(const std::string& what, const std::string& path, Report& report) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return report.wrong(what + " " + path + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return report.wrong(what + " " + path + " is not a folder (a link is not followed)");
  if (::access(path.c_str(), R_OK | W_OK | X_OK) != 0) {
    return report.wrong(what + " " + path + " cannot be written: " + std::strerror(errno));
  }
  report.ok(what + " " + path);
}

}  // namespace

int check_config(const HostOptions& options, std::FILE* out) {
  Report report(out);
  check_board(options, report);
  if (const std::string problem = pex_problem(options.pex_path, options.pex_args); !problem.empty()) {
    report.wrong(problem);
  } else {
    report.ok("the PEX " + options.pex_path);
  }
  dos::DriveTable drives;
  for (const auto& [letter, dir] : options.drives) drives.map(letter, dir);
  check_library(options, drives, report);
  if (const auto events = dos::resolve_path(options.event_dir, drives)) {
    check_folder("the event folder", *events, report);
  } else {
    report.wrong("the event folder " + options.event_dir + " cannot be reached: map its drive with --drive");
  }
  if (!options.host_dir.empty()) {
    for (int node = options.first_node; node <= options.last_node; ++node) {
      check_folder("the host folder of node " + std::to_string(node), node_host_dir(options.host_dir, node), report);
    }
  }
  return report.status();
}

}  // namespace pbhost
