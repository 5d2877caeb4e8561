#!/bin/sh
# The program itself in a real X window: signs in with typed keys, shows its main window, and
# opens and closes the user list and the login log from its menu. A copy without its session
# module first says what is missing and fails.
# Usage: real_window_test.sh CLIENT SERVER OUTPUT_DIR
# Runs in a private network namespace when it can, so the built-in server address
# (127.0.0.1:12424) belongs to this test alone.
set -eu
client=$1 server=$2 out=$3
mkdir -p "$out"

if [ "${CARTWELL_IN_NAMESPACE:-}" != 1 ] && unshare -rn true 2>/dev/null; then
  exec env CARTWELL_IN_NAMESPACE=1 unshare -rn sh -c 'ip link set lo up && exec "$0" "$@"' \
    "$0" "$@"
fi

work=$(mktemp -d)
server_pid=""
trap 'if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi; rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
(umask 077 && printf 'e2e-Secret\n' > "$work/password")

"$server" --db "$work/cartwell.db" --admin-user admin --admin-name Admin \
  --admin-password-file "$work/password" > "$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  grep -q "listening on" "$work/server.log" && break
  sleep 0.1
done
grep -q "listening on 127.0.0.1:12424" "$work/server.log" || { cat "$work/server.log"; exit 1; }

cat > "$work/session.sh" <<'SESSION'
#!/bin/sh
set -eu
client=$1 out=$2
# Waits up to ten seconds for a window whose name matches; prints its id.
wait_window() {
  for _ in $(seq 1 100); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window named '$1'" >&2
  return 1
}
# The environment of the calling test run may name another platform; Xvfb is the one here.
# A copy of the program without its session module says so in a box and ends with a failure.
mkdir -p "$out/alone"
cp "$client" "$out/alone/cartwell"
env -u QT_QPA_PLATFORM "$out/alone/cartwell" 2>"$out/alone/stderr.txt" &
alone=$!
box=$(wait_window '^Cartwell$')
sleep 0.3
import -window root "$out/module_missing.png"
xdotool windowfocus --sync "$box"
xdotool key Return
alone_status=0
wait "$alone" || alone_status=$?
echo "without its module: exit status $alone_status, $(cat "$out/alone/stderr.txt")"
[ "$alone_status" -ne 0 ]
grep -q "libcartwell-session.so is missing" "$out/alone/stderr.txt"
env -u QT_QPA_PLATFORM "$client" &
login=$(wait_window '^Cartwell Login v')
xdotool windowfocus --sync "$login"
sleep 0.3
import -window root "$out/login.png"
xdotool type --delay 20 admin
xdotool key Tab
xdotool type --delay 20 e2e-Secret
xdotool key Return
main=$(wait_window 'Logged in as admin')
sleep 0.5
import -window root "$out/main_window.png"
title=$(xdotool getwindowname "$main")
echo "main window: $title"
[ "$title" = "Cartwell v0.1.6 (Logged in as admin)" ]
# Waits up to ten seconds until no window has that name.
wait_gone() {
  for _ in $(seq 1 100); do
    xdotool search --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  echo "window '$1' still open" >&2
  return 1
}
# The user list and the login log from the Database menu, each closed with Escape.
xdotool windowfocus --sync "$main"
xdotool key alt+d
sleep 0.3
xdotool key Return
users=$(wait_window '^Users$')
sleep 0.5
import -window root "$out/users.png"
xdotool windowfocus --sync "$users"
xdotool key Escape
wait_gone '^Users$'
xdotool windowfocus --sync "$main"
xdotool key alt+d
sleep 0.3
xdotool key Down Return
logs=$(wait_window '^Login Logs$')
sleep 0.5
import -window root "$out/user_logs.png"
xdotool windowfocus --sync "$logs"
xdotool key Escape
wait_gone '^Login Logs$'
echo "user list and login log opened and closed"
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1280x900x24" "$work/session.sh" "$client" "$out"
echo "screenshots in $out"
