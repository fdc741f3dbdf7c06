#!/usr/bin/env bash
# The performance benchmarks, side by side in one run:
#   bash bench/run.sh
# Builds Release into build-bench and the Debian package into
# build-bench-deb (its glxidx is measured as installed), installs the
# comparison peers when they are missing (fortune-mod for strfile and
# fortune, libncurses-dev, tmux, inetutils-telnetd, strace, valgrind), and
# prints one table of medians and ratios.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=$root/build-bench
tools=$build/bench-tools

packages=(fortune-mod libncurses-dev tmux dpkg-dev inetutils-telnetd strace valgrind python3-paramiko python3-pyte)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >&2
fi

# Debian's own Python, whose modules the packages above installed: the
# python3 first on the PATH (a virtualenv, a pyenv) may lack them.
python=/usr/bin/python3
missing_modules=()
for module in paramiko pyte; do
  "$python" -c "import $module" 2>/dev/null || missing_modules+=("$module")
done
if ((${#missing_modules[@]})); then
  echo "bench: $python lacks the modules ${missing_modules[*]} (Debian's python3-paramiko, python3-pyte)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target glxidx pbhost glidran_pex >&2

mkdir -p "$tools"
deb=$(bash "$root/scripts/package.sh" "$root/build-bench-deb" | tail -n 1)
rm -rf "$tools/package"
dpkg-deb -x "$deb" "$tools/package"
flags=(-std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow)
c++ "${flags[@]}" "$here/ncurses_marquee.cpp" -lncurses -o "$tools/ncurses_marquee"
c++ "${flags[@]}" "$here/web_callers.cpp" -o "$tools/web_callers"
c++ "${flags[@]}" "$here/step_floor.cpp" -o "$tools/step_floor"
c++ "${flags[@]}" -shared -fPIC -I"$root" "$here/text_right_of_band.cpp" -ldl -o "$tools/text_right_of_band.pex"

exec "$python" -B "$here/bench.py" "$build/bin" "$tools"
