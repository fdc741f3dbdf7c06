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
  userdel glidran-test-sysop 2>/dev/null || true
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
[[ $(stat -c %a /var/lib/glidran/node1) == 2770 ]] || fail "a node folder is not 2770, as the guide says"
[[ -s /var/lib/glidran/library/glidran.glx ]] || fail "the library was not indexed at install"
[[ $(stat -c %U:%G:%a /var/log/glidran) == glidran:adm:2750 ]] || fail "/var/log/glidran is not glidran's, group adm, 2750"
[[ $(stat -c %a /var/lib/glidran/library/glidran.glx) == 664 ]] || fail "the installed index is not group-writable"
key=/var/lib/glidran/ssh_host_ed25519_key
[[ $(stat -c %U:%a "$key") == glidran:600 ]] || fail "the SSH host key is not glidran's with mode 0600"
fingerprint=$(pbhost --make-ssh-host-key "$key" | cut -d ' ' -f 1)
[[ $fingerprint == SHA256:* ]] || fail "no fingerprint of the SSH host key"
users=/var/lib/glidran/users.db
[[ $(stat -c %U:%G:%a "$users") == glidran:glidran:660 ]] || fail "the accounts' store is not glidran's, group glidran, 0660"
echo "correct horse" | runuser -u glidran -- pbhost --users "$users" users add Ann --level 255 >/dev/null 2>&1 ||
  fail "the sysop's account could not be made"
run_dpkg -i "$deb" >/dev/null || fail "dpkg -i over the installed package"
runuser -u glidran -- pbhost --users "$users" users show Ann | grep -q "^level: *255$" || fail "an upgrade lost the accounts"
[[ $(pbhost --make-ssh-host-key "$key") == "$fingerprint $key (kept)" ]] || fail "an upgrade changed the SSH host key"
echo "SSH host key $fingerprint, kept across an upgrade"

printf '%s\n' "${packaged[@]}" | grep -qx /usr/share/doc/glidran/README.md.gz || fail "no README in /usr/share/doc/glidran"

step "installed programs"
[[ $(glxidx --version | head -n 1) == "glxidx (Glidran) "* ]] || fail "glxidx --version"
[[ $(pbhost --version | head -n 1) == "pbhost (Glidran) "* ]] || fail "pbhost --version"
cp /usr/share/glidran/glidran.gld "$scratch/lib.gld"
glxidx -s "$scratch/lib" </dev/null >"$scratch/index.log" || fail "glxidx on the installed sample"
grep -q "messages indexed" "$scratch/index.log" || fail "no summary in the indexer's log"
count=$(od -An -tu2 -j90 -N2 "$scratch/lib.glx" | tr -d ' ')
((count > 0)) && [[ $(stat -c %s "$scratch/lib.glx") -eq $((152 + 2 * count)) ]] ||
  fail "the index of the sample does not hold its $count messages"

step "a sysop of the glidran group re-indexes the package's library"
sysop=glidran-test-sysop
id "$sysop" >/dev/null 2>&1 || useradd --no-create-home --groups glidran "$sysop"
chmod 0644 /var/lib/glidran/library/glidran.glx  # as an index someone else made would be
(cd / && setpriv --reuid="$sysop" --regid="$sysop" --init-groups glxidx </dev/null >"$scratch/reindex.log" 2>&1) || {
  cat "$scratch/reindex.log" >&2
  fail "a member of the glidran group could not re-index with plain glxidx"
}
grep -q "messages indexed" "$scratch/reindex.log" || fail "no summary when re-indexing the package's library"
userdel "$sysop"
grep -q "new Terminal(" /usr/share/glidran/web/index.html || fail "no web terminal page with xterm.js in it"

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
((pages == 4)) || fail "$pages manual pages instead of 4"
man -w pbhost >/dev/null 2>&1 || export MANPATH=$scratch/deb/usr/share/man:

step "systemd units"
mapfile -t units < <(dpkg -L glidran | grep '^/usr/lib/systemd/system/.')
systemd-analyze verify "${units[@]}" || fail "systemd-analyze verify"
echo "${#units[@]} units verified"
grep -q '^ExecReload=/bin/kill -USR2 $MAINPID$' /usr/lib/systemd/system/glidran.service ||
  fail "the unit's reload is not the upgrade in place (SIGUSR2)"

step "logrotate"
if command -v logrotate >/dev/null; then
  # -d: the configuration is read and checked, nothing is rotated.
  logrotate -d -s "$scratch/logrotate.state" /etc/logrotate.d/glidran 2>"$scratch/logrotate.out" ||
    { cat "$scratch/logrotate.out" >&2; fail "logrotate refuses /etc/logrotate.d/glidran"; }
  ! grep -qi error "$scratch/logrotate.out" || { cat "$scratch/logrotate.out" >&2; fail "logrotate: errors"; }
  echo "logrotate reads /etc/logrotate.d/glidran"
else
  echo "no logrotate here: its file is not checked"
fi

step "a telnet caller of the socket-activated node server"
if grep -q -- --socket-activation <<<"$(pbhost --help)"; then
  # The service's own command line (systemd's %% is %), as its user.
  command=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/glidran.service | sed 's/%%/%/g')
  install -d -o glidran -m 0755 "$scratch/run"
  # What the unit's RuntimeDirectory= makes: the console socket's folder.
  made_runtime_dir=
  [[ -d /run/glidran ]] || { install -d -o glidran -g glidran -m 0750 /run/glidran && made_runtime_dir=yes; }
  install -m 0755 "$build/bin/listen_fds_exec" "$scratch/run/"
  chmod 0755 "$scratch"
  # shellcheck disable=SC2086 # the unit's words
  # setpriv execs (runuser would stay as a parent and answer the signal itself).
  setsid setpriv --reuid=glidran --regid=glidran --init-groups "$scratch/run/listen_fds_exec" "$scratch/run/port" $command \
    2>"$scratch/sysop.log" &
  server=$!
  for _ in $(seq 100); do [[ -s $scratch/run/port ]] && break; sleep 0.1; done
  port=$(cat "$scratch/run/port" 2>/dev/null) || fail "the server did not start"
  # Ann's account was made above: the unit serves the package's store. She
  # stays on through an upgrade of the package, and quits after it.
  { sleep 2; printf 'Ann\r\n'; sleep 2; printf 'correct horse\r\n'
    for _ in $(seq 300); do [[ -e $scratch/upgraded ]] && break; sleep 0.1; done
    sleep 1; printf 'q'; sleep 2; } |
    timeout 60 telnet 127.0.0.1 "$port" >"$scratch/caller.out" 2>&1 &
  caller=$!
  sleep 6
  glidran-sysop who >"$scratch/who.out" 2>&1 || { cat "$scratch/who.out" >&2; fail "glidran-sysop who"; }
  grep -q "Ann" "$scratch/who.out" || { cat "$scratch/who.out" >&2; fail "glidran-sysop who did not list Ann"; }
  # What systemctl reload does after dpkg has put the new pbhost in place.
  run_dpkg -i "$deb" >/dev/null || fail "dpkg -i over the running server"
  kill -USR2 "$server"
  for _ in $(seq 100); do grep -q "upgraded program=/usr/bin/pbhost nodes=1" "$scratch/sysop.log" && break; sleep 0.1; done
  grep -q "upgraded program=/usr/bin/pbhost nodes=1" "$scratch/sysop.log" || {
    cat "$scratch/sysop.log" >&2
    fail "the server was not upgraded in place"
  }
  glidran-sysop who >"$scratch/who.out" 2>&1 || { cat "$scratch/who.out" >&2; fail "glidran-sysop who after the upgrade"; }
  grep -q "Ann" "$scratch/who.out" || { cat "$scratch/who.out" >&2; fail "Ann is not listed after the upgrade"; }
  touch "$scratch/upgraded"
  wait "$caller" || true
  grep -q 'logoff node=1 .*user="Ann" duration=' "$scratch/sysop.log" || {
    cat "$scratch/sysop.log" >&2
    fail "Ann's log-off after the upgrade was not logged"
  }
  echo "Ann stayed on through an upgrade in place"
  echo "glidran-sysop who listed the caller:"
  cat "$scratch/who.out"
  grep -q "Select an option" "$scratch/caller.out" || {
    cat "$scratch/sysop.log" >&2
    fail "the caller did not see the menu"
  }
  echo "the caller saw the menu"
  # SIGHUP (logrotate's): the [BOARD] section of the package's INI read again.
  kill -HUP "$server"
  for _ in $(seq 50); do grep -q settings-reloaded "$scratch/sysop.log" && break; sleep 0.1; done
  grep -q "settings-reloaded path=/etc/glidran/glidran.ini" "$scratch/sysop.log" || fail "SIGHUP did not read the settings again"
  kill -TERM "$server"
  for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  wait "$server" && status=0 || status=$?
  server=
  ((status == 0)) || fail "the server's shutdown on SIGTERM ended with $status"
  [[ ! -e /run/glidran/control ]] || fail "the console socket is left after the server"
  [[ -z $made_runtime_dir ]] || rmdir /run/glidran
  grep -q "logon" "$scratch/sysop.log" || fail "no log-on in the sysop's log"
  echo "the server shut down cleanly; sysop's log:"
  cat "$scratch/sysop.log"
else
  echo "pbhost has no --socket-activation yet: the telnet caller is not tried"
fi

step "an SSH caller of the socket-activated node server"
if command -v ssh >/dev/null; then
  command=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/glidran.service | sed 's/%%/%/g')
  install -d -o glidran -m 0755 "$scratch/run"
  install -m 0755 "$build/bin/listen_fds_exec" "$scratch/run/"
  rm -f "$scratch/run/port"
  made_runtime_dir=
  [[ -d /run/glidran ]] || { install -d -o glidran -g glidran -m 0750 /run/glidran && made_runtime_dir=yes; }
  # The name systemd gives the socket of glidran-ssh.socket.
  # shellcheck disable=SC2086 # the unit's words
  LISTEN_FDNAMES=ssh setsid setpriv --reuid=glidran --regid=glidran --init-groups "$scratch/run/listen_fds_exec" \
    "$scratch/run/port" $command 2>"$scratch/ssh-sysop.log" &
  server=$!
  for _ in $(seq 100); do [[ -s $scratch/run/port ]] && break; sleep 0.1; done
  port=$(cat "$scratch/run/port" 2>/dev/null) || fail "the server did not start"
  { sleep 2; printf 'Ann\r'; sleep 2; printf 'correct horse\r'; sleep 3; printf 'q'; sleep 2; } |
    timeout 20 ssh -tt -F /dev/null -o UserKnownHostsFile="$scratch/known_hosts" -o StrictHostKeyChecking=accept-new \
      -p "$port" guest@127.0.0.1 >"$scratch/ssh-caller.out" 2>&1 || true
  grep -q "Select an option" "$scratch/ssh-caller.out" || {
    cat "$scratch/ssh-sysop.log" "$scratch/ssh-caller.out" >&2
    fail "the SSH caller did not see the menu"
  }
  # A path of one plain word is written bare (the log quotes only what needs it).
  grep -q "host-key transport=ssh path=$key fingerprint=$fingerprint" "$scratch/ssh-sysop.log" ||
    fail "the sysop's log does not show the SSH host key's fingerprint"
  echo "the SSH caller saw the menu"
  kill -TERM "$server"
  for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  wait "$server" || true
  server=
  [[ -z $made_runtime_dir ]] || rmdir /run/glidran
  grep -q "logon node=1 peer=127.0.0.1:[0-9]* transport=ssh" "$scratch/ssh-sysop.log" || fail "no SSH log-on in the sysop's log"
  cat "$scratch/ssh-sysop.log"
else
  echo "no OpenSSH client: the SSH caller is not tried"
fi

step "removing and purging"
run_dpkg -r glidran || fail "dpkg -r"
for file in "${packaged[@]}"; do
  [[ $file == /etc/glidran/glidran.ini || $file == /etc/logrotate.d/glidran ]] && continue  # conffiles stay until the purge
  [[ ! -e $file ]] || fail "$file is left after dpkg -r"
done
run_dpkg -P glidran || fail "dpkg -P"
# The callers' accounts are user data: the purge keeps them, and only them.
[[ -s /var/lib/glidran/users.db ]] || fail "the purge removed the accounts"
[[ $(ls -A /var/lib/glidran) == users.db ]] || fail "the purge left more than the accounts: $(ls -A /var/lib/glidran)"
rm -rf /var/lib/glidran
for path in "${packaged[@]}" /etc/glidran /var/lib/glidran /var/log/glidran /usr/lib/glidran /usr/share/glidran /usr/share/doc/glidran; do
  [[ ! -e $path ]] || fail "$path is left after dpkg -P"
done
if compgen -G "/var/lib/systemd/deb-systemd-helper-*/*glidran*" >/dev/null; then
  fail "units' state left after the purge"
fi
# The system user stays, as Debian keeps system users.
echo "package test passed"
