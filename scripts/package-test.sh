#!/bin/sh
# Builds the Debian packages from a built tree, checks them with lintian (no error allowed,
# warnings shown), installs them with apt-get, runs the server unit's ExecStart as the unit's
# user the way systemd would start it (no systemd needed), signs in with the installed client
# under Xvfb, starts the server a second time without the first password, then purges both
# packages and checks that nothing of theirs is left but the state folder.
# Needs root (or sudo without a password); says so and skips otherwise. Leaves the machine as
# it found it: a state folder, a cartwell user or a package that was already there makes it
# skip rather than touch them.
# Usage: scripts/package-test.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/all}" && pwd)

skip() {
  echo "package test skipped: $*"
  exit 0
}

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    exec sudo -n "$0" "$build"
  fi
  skip "it installs packages, which needs root or sudo without a password"
fi
for tool in cpack apt-get dpkg-shlibdeps lintian xvfb-run xdotool setpriv unshare flock; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (scripts/install-deps.sh installs it)"
done
[ -f "$build/CPackConfig.cmake" ] || { echo "no CPack configuration in $build" >&2; exit 1; }

# One package test on this machine at a time: two would install over each other.
exec 9>/run/lock/cartwell-package-test.lock
flock -w 600 9 || { echo "another package test holds the lock" >&2; exit 1; }

unit=/usr/lib/systemd/system/cartwell-server.service
state=/var/lib/cartwell
for package in cartwell cartwell-server; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
    skip "$package is installed on this machine already"
  fi
done
[ -e "$state" ] && skip "$state exists already (a server's data)"
getent passwd cartwell >/dev/null && skip "a user cartwell exists already"

work=$(mktemp -d)
chmod 755 "$work"
installed=0
cleanup() {
  status=$?
  set +e
  for pid_file in "$work"/*.pid; do
    [ -f "$pid_file" ] && kill "$(cat "$pid_file")" 2>/dev/null
  done
  if [ "$installed" = 1 ]; then
    apt-get purge -y -q cartwell cartwell-server >/dev/null 2>&1
  fi
  rm -rf "$state"
  getent passwd cartwell >/dev/null && deluser --quiet --system cartwell >/dev/null 2>&1
  getent group cartwell >/dev/null && delgroup --quiet --system cartwell >/dev/null 2>&1
  rm -rf "$work"
  [ "$status" -eq 0 ] && echo "package test passed"
  exit "$status"
}
trap cleanup EXIT INT TERM

fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}

echo "== cpack"
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
client_deb=$(ls "$build"/packages/cartwell_*.deb)
server_deb=$(ls "$build"/packages/cartwell-server_*.deb)
# The library scan's findings, not a hand list: the Qt and SQLite libraries the programs link.
dpkg-deb -f "$client_deb" Depends | grep -q libqt6widgets6 || fail "cartwell does not depend on Qt"
dpkg-deb -f "$server_deb" Depends | grep -q libsqlite3 || fail "cartwell-server does not depend on SQLite"
# The client's session module is scanned too: the transport's library comes from it alone.
dpkg-deb -f "$client_deb" Depends | grep -q libcurl4 || fail "cartwell does not depend on libcurl"

echo "== lintian"
lintian_status=0
lintian --fail-on error --display-info "$client_deb" "$server_deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'root privileges' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports an error"

echo "== apt-get install"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 \
  "$client_deb" "$server_deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install"; }
dpkg -L cartwell cartwell-server | sort -u >"$work/files"

uid=$(id -u cartwell) || fail "no user cartwell"
[ "$uid" -lt 1000 ] || fail "cartwell is not a system user (uid $uid)"
[ "$(stat -c '%U %a' "$state")" = "cartwell 700" ] || fail "$state is not cartwell's alone"
for file in /usr/bin/cartwell /usr/share/applications/com.fenbyworks.Cartwell.desktop \
  "$(dpkg -L cartwell | grep '/cartwell/libcartwell-session\.so$')" \
  /usr/share/icons/hicolor/scalable/apps/com.fenbyworks.Cartwell.svg \
  /usr/share/icons/hicolor/48x48/apps/com.fenbyworks.Cartwell.png \
  /usr/share/metainfo/com.fenbyworks.Cartwell.metainfo.xml "$unit"; do
  [ -s "$file" ] || fail "$file is not installed"
done
man -w cartwell-server >/dev/null || fail "no manual page cartwell-server(1)"
# Unknown or misspelt options in the unit, which systemd would skip with a line in its log.
if command -v systemd-analyze >/dev/null 2>&1; then
  systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 || true
  if [ -s "$work/verify.log" ]; then
    cat "$work/verify.log" >&2
    fail "systemd-analyze verify $unit"
  fi
fi
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ -n "$exec_start" ] || fail "the unit has no ExecStart"

# The session runs in a network namespace of its own, so the server takes its fixed port
# without meeting anything else on this machine, and the installed client's built-in address
# finds it.
cat >"$work/session.sh" <<'SESSION'
#!/bin/sh
# session.sh server WORK EXEC_START STATE, in the namespace; it runs itself as
# session.sh client WORK under Xvfb.
set -eu
mode=$1 work=$2

wait_for() { # a shell condition, then what it waits for
  for _ in $(seq 1 150); do
    eval "$1" && return 0
    sleep 0.1
  done
  echo "package test: timed out waiting for $2" >&2
  return 1
}

if [ "$mode" = client ]; then
  wait_window() {
    name=$1
    wait_for 'id=$(xdotool search --name "$name" 2>/dev/null | head -n 1) && [ -n "$id" ]' \
      "the window \"$name\""
    echo "$id"
  }
  # No window manager: one that starts up beside the client can take the focus back after it
  # was given, and the keys typed then are lost.
  HOME=$work/home /usr/bin/cartwell >"$work/client.log" 2>&1 &
  echo $! >"$work/client.pid"
  login=$(wait_window "^Cartwell Login v")
  wait_for 'xdotool windowfocus "$login" 2>/dev/null && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$login" ]' \
    "the login dialog's focus"
  xdotool type --delay 10 admin
  xdotool key Tab
  xdotool type --delay 10 "$(cat "$work/password")"
  xdotool key Return
  wait_window "Logged in as admin" >/dev/null
  kill "$(cat "$work/client.pid")"
  rm -f "$work/client.pid"
  exit 0
fi

exec_start=$3 state=$4
ip link set lo up
start_server() {
  : >"$work/server.log"
  # As systemd's User=, Group= and NoNewPrivileges= would; setpriv execs, so the id is the
  # server's own.
  # shellcheck disable=SC2086
  setpriv --reuid=cartwell --regid=cartwell --init-groups --no-new-privs --inh-caps=-all \
    env -i PATH=/usr/bin:/bin LANG=C.UTF-8 $exec_start >"$work/server.log" 2>&1 &
  echo $! >"$work/server.pid"
  wait_for 'grep -q "^listening on " "$work/server.log" || ! kill -0 "$(cat "$work/server.pid")" 2>/dev/null' \
    "the server to listen"
  grep -q '^listening on 127.0.0.1:12424$' "$work/server.log" || {
    cat "$work/server.log" >&2
    echo "package test: the server does not listen on 127.0.0.1:12424 alone" >&2
    return 1
  }
}
stop_server() {
  kill -TERM "$(cat "$work/server.pid")"
  wait "$(cat "$work/server.pid")" || { echo "package test: the server stopped with a failure" >&2; return 1; }
  rm -f "$work/server.pid"
}

start_server
[ "$(stat -c '%U %a' "$state/admin-password")" = "cartwell 600" ] || {
  echo "package test: the first password is not cartwell's alone" >&2
  exit 1
}
[ "$(stat -c '%U' "$state/cartwell.db")" = cartwell ] || exit 1
password=$(cat "$state/admin-password")
[ "${#password}" -ge 16 ] || { echo "package test: the first password is short" >&2; exit 1; }
(umask 077 && printf '%s\n' "$password" >"$work/password")
xvfb-run -a -s "-screen 0 1280x800x24" "$0" client "$work"
stop_server

# A later start: the database is there, the first password deleted as the manual says.
rm "$state/admin-password"
start_server
stop_server
SESSION
chmod +x "$work/session.sh"
mkdir -p "$work/home"

echo "== server from the unit's ExecStart as cartwell, client sign-in under Xvfb"
unshare -n "$work/session.sh" server "$work" "$exec_start" "$state" || fail "the installed programs"

echo "== apt-get purge"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 \
  cartwell cartwell-server >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "purge"; }
installed=0
left=""
while read -r path; do
  # A folder the packages shared with others stays; one of theirs alone does not.
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    if [ -z "$(ls -A "$path")" ]; then
      left="$left $path"
    fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left="$left $path"
  fi
done <"$work/files"
for path in /etc/systemd/system/*cartwell* /etc/systemd/system/*/*cartwell* \
  /var/lib/systemd/deb-systemd-helper-*/*cartwell* /var/lib/systemd/deb-systemd-helper-*/*/*cartwell*; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    left="$left $path"
  fi
done
[ -z "$left" ] || fail "left behind:$left"
[ -s "$state/cartwell.db" ] || fail "the purge took the state folder's database"
