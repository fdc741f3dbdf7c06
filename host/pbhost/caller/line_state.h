// What every transport keeps of one caller's line around its own way of
// moving bytes: the keys that have arrived, the output the line has not
// taken yet, and how the line has ended.
#pragma once

#include <string>

namespace pbhost {

struct LineState {
  std::string keys;     // arrived, not taken yet
  std::string pending;  // output the line has not taken yet
  bool input_ended = false;
  bool output_failed = false;

  // Keys that came before the end are still the caller's.
  bool ended() const { return input_ended && keys.empty(); }
  void output_lost() {
    output_failed = true;
    pending.clear();
  }
  void line_lost() {
    input_ended = true;
    output_lost();
  }
  // The caller is dropped: their keys end too, so the session sees a lost
  // caller at its next wait.
  void drop() {
    line_lost();
    keys.clear();
  }
};

}  // namespace pbhost
