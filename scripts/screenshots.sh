#!/bin/sh
# Takes the screenshots under docs/screenshots/: the program in a real window under Xvfb with a
# window manager, in the light and the dark theme, signed in to a throw-away reference server.
# Runs in a private network namespace so the built-in server address is its own.
# Usage: scripts/screenshots.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/all}
out=$(pwd)/docs/screenshots
mkdir -p "$out"

if [ "${CARTWELL_IN_NAMESPACE:-}" != 1 ]; then
  exec env CARTWELL_IN_NAMESPACE=1 unshare -rn sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

work=$(mktemp -d)
server_pid=""
trap 'if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi; rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/dark"
printf 'shot-Secret\n' > "$work/password"
# The desktop's colour-scheme preference, as the client asks for it.
printf '#!/bin/sh\necho "'"'"'prefer-dark'"'"'"\n' > "$work/dark/gsettings"
chmod +x "$work/dark/gsettings"

"$build/src/server/cartwell-server" --db "$work/cartwell.db" --admin-user admin \
  --admin-name Admin --admin-password-file "$work/password" > "$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do grep -q "listening on" "$work/server.log" && break; sleep 0.1; done

cat > "$work/session.sh" <<'SESSION'
#!/bin/sh
set -eu
client=$1 out=$2 theme=$3
wait_window() {
  for _ in $(seq 1 100); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
openbox >/dev/null 2>&1 &
sleep 0.5
"$client" >/dev/null 2>&1 &
client_pid=$!
login=$(wait_window '^Cartwell Login v')
xdotool windowactivate --sync "$login" 2>/dev/null || xdotool windowfocus --sync "$login"
sleep 0.5
import -window root "$out/login_$theme.png"
xdotool type --delay 20 admin
xdotool key Tab
xdotool type --delay 20 shot-Secret
xdotool key Return
wait_window 'Logged in as admin' >/dev/null
sleep 1
import -window root "$out/main_window_$theme.png"
kill "$client_pid"
SESSION
chmod +x "$work/session.sh"
client="$(pwd)/$build/src/client/shell/cartwell"
xvfb-run -a -s "-screen 0 1024x700x24" "$work/session.sh" "$client" "$out" light
PATH="$work/dark:$PATH" xvfb-run -a -s "-screen 0 1024x700x24" "$work/session.sh" "$client" "$out" dark
ls "$out"
