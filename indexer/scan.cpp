#include "indexer/scan.h"

#include <atomic>
#include <cerrno>

#include "common/glx_index.h"
#include "indexer/screen.h"

namespace indexer {

namespace {

constexpr int kEsc = 27;
constexpr unsigned kSlowDebugPauseMs = 100;

std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

bool escape_pressed(console::Console& con) {
  const int key = con.key_waiting() ? con.read_key() : 0;
  return key == kEsc;
}

Limit limit_for(long current, int numRec) {
  if (current > static_cast<long>(glidran::kGlxMaxOffset)) return Limit::Offset;
  if (numRec >= glidran::kGlxMaxRecords) return Limit::Count;
  return Limit::None;
}

}  // namespace

void request_stop(int signo) { stop_signal.store(signo); }

ScanOutcome scan_messages(console::Console& con, MessageReader& reader, IndexWriter& index, zProgBar& pb, long fLngth,
                          int debug) {
  ScanOutcome out;
  const bool debugWindow = debug > 0;
  // A log gets only the screen's final state: there the percentage and the
  // status lines are drawn once, after the scan, as they would have ended up.
  // Not with the debug window, whose cleared lines take the attribute the
  // last of them left.
  const bool live = con.shows_progress() || debugWindow;
  long test = 0;
  int shownPercent = -1;
  // The bar counts from where the last read ended, not from the start of
  // the next message: CRs dropped in between are bytes done too.
  const auto progress_to = [&](long position) {
    pb.update(static_cast<std::uint32_t>(position - test));
    test = position;
    // It changes a hundred times at most; drawn the same again it would
    // cost a formatted print per line of the file and show nothing new.
    if (pb.getPerCent() != shownPercent) {
      shownPercent = pb.getPerCent();
      if (live) show_percent(con, shownPercent);
    }
  };
  bool line_cut = false;  // the last read stopped inside a line
  while (test != fLngth) {
    if ((out.stopSignal = stop_signal.load()) != 0) break;
    if (escape_pressed(con)) {
      out.aborted = true;
      break;
    }
    if (!reader.read_next()) {
      out.readFailed = reader.read_failed();
      out.readErrno = errno;
      // The text has ended (only CRs left, or a Ctrl-Z): the scan is complete.
      if (!out.readFailed) progress_to(fLngth);
      break;
    }
    progress_to(reader.test());
    const bool continues_line = line_cut;
    line_cut = reader.ends_inside_line();
    if (!reader.is_message()) continue;

    // Past a limit the rest is only counted, so that the user learns how
    // much the index lacks.
    if (out.limit == Limit::None) out.limit = limit_for(reader.current(), out.numRec);
    if (out.limit != Limit::None) {
      ++out.leftOut;
      continue;
    }

    ++out.numRec;
    out.warnings.check(out.numRec, reader.text(), continues_line);
    if (debugWindow) {
      list_message(con, out.numRec, reader.msg());
      if (debug == 2) con.pause_ms(kSlowDebugPauseMs);
    }
    index.add_entry(reader.current());
    if (live) {
      if (out.numRec == 1) show_status_labels(con, debugWindow);
      show_count(con, debugWindow, out.numRec);
    }
  }
  if (!live) {
    if (shownPercent >= 0) show_percent(con, shownPercent);
    if (out.numRec > 0) {
      show_status_labels(con, debugWindow);
      show_count(con, debugWindow, out.numRec);
    }
  }
  return out;
}

}  // namespace indexer
