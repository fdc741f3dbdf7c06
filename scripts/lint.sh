#!/usr/bin/env bash
# The style checks CI runs: clang-format (.clang-format) on every C++ file
# git tracks, then clang-tidy (.clang-tidy) over every translation unit of
# a build's compile_commands.json. Fails on a file whose formatting
# differs or on a finding of clang-tidy.
#
#   bash scripts/lint.sh [BUILD_DIR]     (default: build; configured when it has no
#                                         compile_commands.json)
#   bash scripts/lint.sh --format        formats every tracked C++ file and empties
#                                         scripts/lint/unformatted.list
#
# Two lists hold what was there before the checks came, so that the check
# passes until that is mended and fails on anything new:
#   scripts/lint/unformatted.list   files not yet run through clang-format
#   scripts/lint/tidy-known.list    clang-tidy findings, as "path: [check] message"
# A file formatted or a finding fixed leaves its line behind; the script
# names such lines so that they can go.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [[ ${1:-} == --format ]]; then
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 -P "$(nproc)" -n 16 clang-format -i --style=file
  sed -i '/^[^#]/d' scripts/lint/unformatted.list
  exit 0
fi
build=${1:-build}
jobs=${LINT_JOBS:-$(nproc)}
status=0

listed() { sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$1"; }

# --- formatting ---------------------------------------------------------------
declare -A pending=()
while IFS= read -r f; do pending[$f]=1; done < <(listed scripts/lint/unformatted.list)
to_check=()
while IFS= read -r f; do
  [[ -n ${pending[$f]:-} ]] || to_check+=("$f")
done < <(git ls-files -- '*.cpp' '*.h')
unformatted=$(printf '%s\0' "${to_check[@]}" |
  xargs -0 -P "$jobs" -n 16 sh -c 'for f; do clang-format --style=file "$f" | cmp -s "$f" - || echo "$f"; done' sh)
if [[ -n $unformatted ]]; then
  echo "lint: not formatted as .clang-format says (clang-format -i FILE):"
  printf '  %s\n' $unformatted
  status=1
fi
for f in "${!pending[@]}"; do
  if [[ ! -e $f ]] || clang-format --style=file "$f" | cmp -s "$f" -; then
    echo "lint: $f is formatted or gone: take it out of scripts/lint/unformatted.list"
  fi
done

# --- clang-tidy -----------------------------------------------------------------
if [[ ! -f $build/compile_commands.json ]]; then
  cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi
build_abs=$(cd "$build" && pwd)
# Our sources only: not what CMake generates in the build folder.
# run-clang-tidy fails when it finds anything: the findings decide here.
findings=$({ run-clang-tidy -p "$build" -j "$jobs" -quiet "^(?!$build_abs/)$root/" 2>/dev/null || true; } |
  sed -e 's/\x1b\[[0-9;]*m//g' |
  sed -n -E "s|^$root/([^:]+):[0-9]+:[0-9]+: (warning\|error): (.*) \[([^]]+)\]$|\1: [\4] \3|p" | sort -u)
known=$(listed scripts/lint/tidy-known.list | sort -u)
new=$(comm -23 <(printf '%s\n' "$findings" | sed '/^$/d') <(printf '%s\n' "$known" | sed '/^$/d'))
gone=$(comm -13 <(printf '%s\n' "$findings" | sed '/^$/d') <(printf '%s\n' "$known" | sed '/^$/d'))
if [[ -n $new ]]; then
  echo "lint: clang-tidy finds:"
  printf '%s\n' "$new" | sed 's/^/  /'
  status=1
fi
if [[ -n $gone ]]; then
  echo "lint: no longer found: take out of scripts/lint/tidy-known.list:"
  printf '%s\n' "$gone" | sed 's/^/  /'
fi
if ((status == 0)); then echo "lint: clean"; fi
exit "$status"
