#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan). The programs the tests start (glxidx, pbhost, the PEX
# modules, the tmux demos) are built the same way, so they are checked too.
# Any report fails the run: UBSan halts, ASan always does, and LeakSanitizer
# is on.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ASAN_BUILD:-build-asan}
cmake -S . -B "$build" -G Ninja -DGLIDRAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

# LeakSanitizer works here (no ptrace in the way), so leaks fail the run too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j"$(nproc)"
