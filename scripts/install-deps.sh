#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks. "demo": only what building
# and running the demo needs (scripts/deps/demo.list); "package": only what
# building the Debian package needs (package.list); "test" (the default):
# every list under scripts/deps/, for the tests, benchmarks and package.
# apt-get runs only when a package is missing; the check afterwards makes a
# failed install fail loudly.
set -euo pipefail
cd "$(dirname "$0")/deps"

case ${1:-test} in
  demo) lists=(demo.list) ;;
  package) lists=(package.list) ;;
  test) lists=(*.list) ;;
  *) echo "usage: install-deps.sh [demo|package|test]" >&2; exit 2 ;;
esac

mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | grep -v '^$' | sort -u)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

for p in "${packages[@]}"; do
  installed "$p" || { echo "package $p is still missing" >&2; exit 1; }
done
