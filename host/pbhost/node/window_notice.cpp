#include "host/pbhost/node/window_notice.h"

#include <string>

#include "term/cell_grid.h"

namespace pbhost {

void notice_small_window(Caller& caller, const Connection& connection) {
  const auto size = connection.window_size();
  if (!size || (size->cols >= term::kCols && size->rows >= term::kRows)) return;
  // Short, so that it fits the window it complains about.
  caller.text("\fThis board needs 80x25; your window is " + std::to_string(size->cols) + "x" +
              std::to_string(size->rows) + ". Press a key.");
  caller.send_frame();  // shown even when a key is waiting already
  caller.wait_key();
  caller.text("\f");
}

}  // namespace pbhost
