#!/usr/bin/env bash
# The Debian package as a sysop meets it: build it, lintian, install,
# the installed programs, manual pages and units, a telnet caller of the
# socket-activated node server, then remove and purge, leaving nothing
# behind but what policy allows. Needs root (dpkg); CI runs it before the
# tests.   bash tests/package/package_test.sh [BUILD]   (BUILD holds
# bin/listen_fds_exec, default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}

if [[ $(id -u) -ne 0 ]]; then
  echo "package test: needs root to install the package; skipped" >&2
  exit 0
fi

step() { printf '\n== %s\n' "$*"; }
fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
server=
cleanup() {
  # The server runs in a process group of its own (setsid): end all of it.
  if [[ -n $server ]]; then kill -KILL -- "-$server" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# dpkg, waiting while another package tool holds its lock (not in CI).
run_dpkg() {
  for _ in $(seq 60); do
    if dpkg "$@" 2>"$scratch/dpkg.err"; then return 0; fi
    grep -q "lock" "$scratch/dpkg.err" || break
    sleep 2
  done
  cat "$scratch/dpkg.err" >&2
  return 1
}

step "building the package"
deb=$(bash scripts/package.sh build-deb | tail -n 1)
[[ -f $deb ]] || fail "no .deb was built"
echo "$deb"

step "lintian"
# Exit status non-zero on any error; warnings are named in the README.
lintian --fail-on error "$deb" || fail "lintian found errors"

step "installing"
if dpkg-query -W -f='${Status}' glidran 2>/dev/null | grep -q installed; then run_dpkg -P glidran >/dev/null; fi
mapfile -t packaged < <(dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' | grep -v '/$')
run_dpkg -i "$deb" || fail "dpkg -i"
getent passwd glidran >/dev/null || fail "no system user glidran"
for dir in events library node1 node8; do
  [[ $(stat -c %U:%G "/var/lib/glidran/$dir") == glidran:glidran ]] || fail "/var/lib/glidran/$dir is not glidran's"
done
[[ $(stat -c %a /var/lib/glidran/events) == 2770 ]] || fail "the event folder is not the group's alone, group-writable and setgid"
[[ -s /var/lib/glidran/library/glidran.glx ]] || fail "the library was not indexed at install"

step "installed programs"
[[ $(glxidx --version | head -n 1) == "glxidx (Glidran) "* ]] || fail "glxidx --version"
[[ $(pbhost --version | head -n 1) == "pbhost (Glidran) "* ]] || fail "pbhost --version"
cp /usr/share/glidran/glidran.gld "$scratch/lib.gld"
glxidx -s "$scratch/lib" </dev/null >"$scratch/index.log" || fail "glxidx on the installed sample"
grep -q "messages indexed" "$scratch/index.log" || fail "no summary in the indexer's log"
count=$(od -An -tu2 -j90 -N2 "$scratch/lib.glx" | tr -d ' ')
((count > 0)) && [[ $(stat -c %s "$scratch/lib.glx") -eq $((152 + 2 * count)) ]] ||
  fail "the index of the sample does not hold its $count messages"

step "manual pages"
# A slim image's dpkg leaves manual pages out (path-exclude): then the
# package's own copies are read.
dpkg-deb -x "$deb" "$scratch/deb"
pages=0
for page in $(dpkg -L glidran | grep '^/usr/share/man/.*\.gz$'); do
  [[ -f $page ]] || page=$scratch/deb$page
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page: $warnings"
  echo "$page: no warning"
  pages=$((pages + 1))
done
((pages == 3)) || fail "$pages manual pages instead of 3"
man -w pbhost >/dev/null 2>&1 || export MANPATH=$scratch/deb/usr/share/man:

step "systemd units"
mapfile -t units < <(dpkg -L glidran | grep '^/usr/lib/systemd/system/.')
systemd-analyze verify "${units[@]}" || fail "systemd-analyze verify"
echo "${#units[@]} units verified"

step "a telnet caller of the socket-activated node server"
if grep -q -- --socket-activation <<<"$(pbhost --help)"; then
  # The service's own command line (systemd's %% is %), as its user.
  command=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/glidran.service | sed 's/%%/%/g')
  install -d -o glidran -m 0755 "$scratch/run"
  install -m 0755 "$build/bin/listen_fds_exec" "$scratch/run/"
  chmod 0755 "$scratch"
  # shellcheck disable=SC2086 # the unit's words
  # setpriv execs (runuser would stay as a parent and answer the signal itself).
  setsid setpriv --reuid=glidran --regid=glidran --init-groups "$scratch/run/listen_fds_exec" "$scratch/run/port" $command \
    2>"$scratch/sysop.log" &
  server=$!
  for _ in $(seq 100); do [[ -s $scratch/run/port ]] && break; sleep 0.1; done
  port=$(cat "$scratch/run/port" 2>/dev/null) || fail "the server did not start"
  { sleep 2; printf 'Ann\r\n'; sleep 3; printf 'q'; sleep 2; } |
    timeout 20 telnet 127.0.0.1 "$port" >"$scratch/caller.out" 2>&1 || true
  grep -q "Select an option" "$scratch/caller.out" || {
    cat "$scratch/sysop.log" >&2
    fail "the caller did not see the menu"
  }
  echo "the caller saw the menu"
  kill -TERM "$server"
  for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  wait "$server" && status=0 || status=$?
  server=
  ((status == 0)) || fail "the server's shutdown on SIGTERM ended with $status"
  grep -q "logon" "$scratch/sysop.log" || fail "no log-on in the sysop's log"
  echo "the server shut down cleanly; sysop's log:"
  cat "$scratch/sysop.log"
else
  echo "pbhost has no --socket-activation yet: the telnet caller is not tried"
fi

step "removing and purging"
run_dpkg -r glidran || fail "dpkg -r"
for file in "${packaged[@]}"; do
  [[ $file == /etc/glidran/glidran.ini ]] && continue  # a conffile stays until the purge
  [[ ! -e $file ]] || fail "$file is left after dpkg -r"
done
run_dpkg -P glidran || fail "dpkg -P"
for path in "${packaged[@]}" /etc/glidran /var/lib/glidran /usr/lib/glidran /usr/share/glidran /usr/share/doc/glidran; do
  [[ ! -e $path ]] || fail "$path is left after dpkg -P"
done
if compgen -G "/var/lib/systemd/deb-systemd-helper-*/*glidran*" >/dev/null; then
  fail "units' state left after the purge"
fi
# The system user stays, as Debian keeps system users.
echo "package test passed"
