#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz) and runs each one for
# SECONDS seconds (default 30), several at once, on a scratch copy of its
# seed corpus: generated inputs never land in the repository. Crashes are
# kept in the scratch folder, whose path is printed; the exit status is
# non-zero when any target found one.
#   scripts/fuzz.sh            # 30 s each
#   scripts/fuzz.sh 600        # 10 minutes each
#   JOBS=3 scripts/fuzz.sh     # at most three targets at a time
#   FUZZ_SEED=1 scripts/fuzz.sh  # the same random choices every run (0: new ones)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build=${FUZZ_BUILD:-build-fuzz}
targets=(fuzz_index_scan fuzz_pex_startup fuzz_ini fuzz_node_events fuzz_getopt fuzz_host_output fuzz_telnet_input fuzz_proxy_header fuzz_event_folder fuzz_door32 fuzz_board_ini fuzz_node_status fuzz_terminal_probe fuzz_ssh_requests fuzz_web_request fuzz_users_command)
cores=$(nproc)
parallel=${JOBS:-$(( cores < ${#targets[@]} ? cores : ${#targets[@]} ))}

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGLIDRAN_SANITIZE=ON -DGLIDRAN_FUZZ=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" --target glidran_fuzzers

work=$(mktemp -d "${TMPDIR:-/tmp}/glidran-fuzz-XXXXXX")
echo "scratch folder: $work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local target=$1 dir=$work/$1
  mkdir -p "$dir/corpus" "$dir/crashes" "$dir/tmp"
  cp tests/fuzz/corpus/"$target"/* "$dir/corpus/"
  # The targets' own scratch files go below the run's folder.
  if TMPDIR=$dir/tmp "$build/bin/$target" "$dir/corpus" -max_total_time="$seconds" -seed="${FUZZ_SEED:-0}" -timeout=20 \
      -rss_limit_mb=4096 -artifact_prefix="$dir/crashes/" -print_final_stats=1 >"$dir/log" 2>&1; then
    echo "$target: $(grep -m1 'stat::number_of_executed_units' "$dir/log" | awk '{print $2}') runs, no finding"
  else
    echo "$target: FINDING, see $dir/log and $dir/crashes/"
    touch "$work/failed"
  fi
}

for target in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= parallel )); do wait -n; done
  run_target "$target" &
done
wait
if [[ -e $work/failed ]]; then
  echo "fuzzing found problems; inputs and logs are in $work"
  exit 1
fi
rm -rf "$work"
