// The caller's window as their line reports it (telnet's NAWS, SSH's
// pty-req and window-change), and whether it changed since last asked.
#pragma once

#include <optional>
#include <utility>

#include "host/pbhost/caller/connection.h"

namespace pbhost {

class WindowReports {
 public:
  // Zero means the client does not know that dimension: the report is
  // left out. The same window again is no change.
  void note(int cols, int rows) {
    if (cols <= 0 || rows <= 0) return;
    if (window_ && window_->cols == cols && window_->rows == rows) return;
    window_ = WindowSize{cols, rows};
    resized_ = true;
  }
  std::optional<WindowSize> window() const { return window_; }
  // True once after every change.
  bool take_resize() { return std::exchange(resized_, false); }

 private:
  std::optional<WindowSize> window_;
  bool resized_ = false;
};

}  // namespace pbhost
