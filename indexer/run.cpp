#include "indexer/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/glx_index.h"
#include "dos/dos_file.h"
#include "indexer/exit_status.h"
#include "indexer/index_writer.h"
#include "indexer/message_reader.h"
#include "indexer/options.h"
#include "indexer/scan.h"
#include "indexer/screen.h"
#include "indexer/texts.h"
#include "progbar/progbar.h"

namespace indexer {

namespace {

// Problems found before the screen is drawn go at the top of the cleared screen.
constexpr int kEarlyProblemRow = 1;

std::string describe(const char* what, const char* path, const std::string& reason) {
  return std::string(what) + " " + path + ": " + reason;
}

int show_information(console::Console& con, Action action) {
  print_infoline(con);
  switch (action) {
    case Action::Help: print_help(con); break;
    case Action::Version: print_version(con); break;
    case Action::License: print_license(con); break;
    case Action::Index: break;
  }
  return kExitOk;
}

int show_limit(console::Console& con, int row, const ScanOutcome& out) {
  char line[160];
  if (out.limit == Limit::Offset) {
    std::snprintf(line, sizeof line,
                  "Message #%d starts beyond byte %lu of the data file, where an index cannot point.", out.numRec + 1,
                  static_cast<unsigned long>(glidran::kGlxMaxOffset));
  } else {
    std::snprintf(line, sizeof line, "Message #%d would pass the %d messages an index can hold.", out.numRec + 1,
                  glidran::kGlxMaxRecords);
  }
  row = show_problem(con, row, line);
  std::snprintf(line, sizeof line, "%s%ld message%s left out of the index: split the data file.",
                out.aborted ? "At least " : "", out.leftOut, out.leftOut == 1 ? " was" : "s were");
  return show_problem(con, row, line);
}

}  // namespace

int run(console::Console& con, int argc, char** argv) {
  con.clear_screen();
  const Options options = scan_options(con, argc, argv, default_library_paths(argc > 0 ? argv[0] : ""));
  if (options.action != Action::Index) return show_information(con, options.action);

  const LibraryPaths& paths = options.paths;
  if (!paths.problem.empty()) {
    show_problem(con, kEarlyProblemRow, paths.problem);
    return kExitFailure;
  }
  const dos::DriveTable drives;
  // Only read: a library the indexing account may read but not write is indexed all the same.
  const auto stream = dos::File::open(paths.datPath, "r", drives);
  if (!stream) {
    show_problem(con, kEarlyProblemRow, describe("Cannot open the data file", paths.datPath, std::strerror(errno)));
    return kExitFailure;
  }
  IndexWriter index;
  if (!index.open(paths.idxPath, drives)) {
    show_problem(con, kEarlyProblemRow, describe("Cannot create the index file", paths.idxPath, index.error()));
    return kExitFailure;
  }

  const bool debugWindow = options.debug > 0;
  const int bottomRow = summary_row(debugWindow);
  draw_screen(con, debugWindow);
  MessageReader reader(*stream);
  const long fLngth = reader.length();
  if (fLngth < 0) {
    show_problem(con, bottomRow, describe("Cannot read the data file", paths.datPath, std::strerror(errno)));
    return kExitFailure;
  }
  zProgBar pb(con, zRect(15, 5, 65, 6), progbar::_barfg, progbar::_barbg);
  pb.setTotal(static_cast<std::uint32_t>(fLngth));

  const ScanOutcome out = scan_messages(con, reader, index, pb, fLngth, options.debug);
  if (out.readFailed) {
    show_problem(con, bottomRow, describe("Cannot read the data file", paths.datPath, std::strerror(out.readErrno)));
    return kExitFailure;
  }
  if (out.stopSignal != 0) {
    show_problem(con, bottomRow, "Stopped by a signal: the old index is kept.");
    return 128 + out.stopSignal;
  }
  if (!index.commit()) {
    show_problem(con, bottomRow, describe("Cannot write the index file", paths.idxPath, index.error()));
    return kExitFailure;
  }
  show_summary(con, debugWindow, out.numRec);
  int row = bottomRow + 1;
  if (!index.notice().empty()) row = show_problem(con, row, index.notice());
  if (out.limit != Limit::None) row = show_limit(con, row, out);
  show_warnings(con, row, out.warnings.texts(paths.datPath));
  return out.limit != Limit::None ? kExitLimit : kExitOk;
}

}  // namespace indexer
