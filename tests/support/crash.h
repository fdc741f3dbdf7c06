// Faults as a program gone wrong makes them, for tests of what a crash
// leaves behind. The sanitizers are kept out of them: they would report the
// fault in their own way instead of letting the signal arrive.
#pragma once

namespace test_support {

inline volatile int* volatile g_null_pointer = nullptr;
inline volatile int g_stop_recursion = 0;

[[gnu::noinline, gnu::no_sanitize("address", "undefined")]] inline int read_null() { return *g_null_pointer; }

// Recurses until the stack runs out (SIGSEGV).
[[gnu::noinline, gnu::no_sanitize("address", "undefined")]] inline int overflow_stack(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (g_stop_recursion) return 0;
  return overflow_stack(depth + 1) + frame[0];
}

}  // namespace test_support
