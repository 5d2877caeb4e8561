#!/bin/sh
# Takes the screenshots under docs/screenshots/, in the light and the dark theme: the login
# dialog, the main window with a few hundred generated reloads, the reload page sorted by two
# columns (an arrow on each), the column chooser open under a column, the user list with every
# account and the login log. The program runs in a
# real window under Xvfb with a window manager, signed in to a throw-away reference server, in
# a private network namespace so the built-in server address is its own. The dark theme comes
# from the desktop's colour-scheme preference, as the client asks for it.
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
server_pid=
# The server by its own id: `jobs -p` in a script does not always name it.
trap 'if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/dark"
(umask 077 && printf 'shot-Secret\n' > "$work/password")
printf '#!/bin/sh\necho "'"'"'prefer-dark'"'"'"\n' > "$work/dark/gsettings"
chmod +x "$work/dark/gsettings"

"$build/src/server/cartwell-server" --db "$work/cartwell.db" --admin-user admin \
  --admin-name Admin --admin-password-file "$work/password" > "$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do grep -q "listening on" "$work/server.log" && break; sleep 0.1; done

# Three hundred reloads of the kinds a club logs, through the service's own CreateReload.
python3 - <<'PYTHON'
import json, random, urllib.request
random.seed(7)
calibers = [".223 Rem", ".308 Win", "6.5 Creedmoor", "9mm Luger", ".45 ACP", ".30-06 Springfield",
            ".243 Win", "7mm Rem Mag", ".357 Magnum", ".300 Win Mag"]
powders = ["Hodgdon Varget", "Vihtavuori N140", "IMR 4064", "Hodgdon H4350", "Somchem S365",
           "Alliant Reloder 15", "Winchester 231", "Hodgdon Titegroup"]
bullets = ["SMK 168gr", "ELD-M 140gr", "V-Max 55gr", "Gold Dot 124gr", "XTP 158gr", "FMJ 115gr"]
primers = ["CCI 200", "CCI 400", "Federal 210M", "Winchester WLR", "CCI 500"]
cases = ["Lapua", "Hornady", "Winchester", "Remington", "Starline", "Norma"]
people = ["andre", "beatrix", "carel", "deon", "elsa", "frik", "hanna"]
notes = ["", "", "ladder test", "0.6 MOA at 300 m", "crimped lightly", "new powder lot",
         "club match", "annealed cases"]

def stamp(y, mo, d, h, mi, s):
    return (y << 26) | ((mo - 1) << 22) | ((d - 1) << 17) | (h << 12) | (mi << 6) | s

for i in range(300):
    record = {
        "ReloadDate": stamp(random.randint(2019, 2025), random.randint(1, 12),
                            random.randint(1, 28), random.randint(7, 21), random.randint(0, 59), 0),
        "Reloader": random.choice(people), "EndUser": random.choice(people),
        "Caliber": random.choice(calibers), "Powder": random.choice(powders),
        "Grains": round(random.uniform(4.0, 62.0), 1), "Bullet": random.choice(bullets),
        "Primer": random.choice(primers), "ShellCase": random.choice(cases),
        "COL": "%.3f" % random.uniform(1.1, 3.3), "ReloadNum": random.randint(0, 8),
        "AvgWeight": "%.1f gr" % random.uniform(100, 400), "Quantity": random.choice([20, 50, 100]),
        "Notes": random.choice(notes), "CreatedBy": "admin", "EditedBy": "admin",
    }
    request = urllib.request.Request("http://127.0.0.1:12424/root/ReloadService.CreateReload",
                                     data=json.dumps([record]).encode(), method="POST")
    urllib.request.urlopen(request).read()

def call(target, argument):
    request = urllib.request.Request("http://127.0.0.1:12424/root/" + target,
                                     data=json.dumps([argument]).encode(), method="POST")
    urllib.request.urlopen(request).read()

# Accounts of every role, one of them inactive, and the sign-ins of a few weeks.
accounts = [("beatrix", "Beatrix", "Olsen", "Administrator", True),
            ("carel", "Carel", "Fenby", "User", True), ("deon", "Deon", "Kerr", "User", True),
            ("elsa", "Elsa", "Marais", "Reader", True), ("frik", "Frik", "Botha", "User", False)]
for user, name, surname, role, active in accounts:
    call("UserService.CreateUser", {
        "UserName": user, "Name": name, "Surname": surname, "Email": user + "@club.example",
        "Role": role, "IsActive": active, "UserPass": "0" * 64, "CreatedBy": "admin",
        "EditedBy": "admin", "Notes": "" if active else "left the club"})
for i in range(40):
    user, name, surname = accounts[i % 4][:3]
    call("UserLogsService.CreateEntry", {"UserName": user, "Name": name, "Surname": surname,
                                        "ClientVer": random.choice(["0.1.5.0", "0.1.6.0"])})
PYTHON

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
main=$(wait_window 'Logged in as admin')
xdotool windowmove --sync "$main" 0 0
xdotool windowsize --sync "$main" 1400 860
sleep 1
import -window root "$out/main_window_$theme.png"
# The header's columns in the client area: the menu bar, the 50-pixel tool bar and its gap, the
# tab bar, the page's borders and the 41-pixel filter bar lie above it.
# The client area's own corner on the screen (the window manager's frame is around it).
X=$(xwininfo -id "$main" | awk '/Absolute upper-left X/ {print $NF}')
Y=$(xwininfo -id "$main" | awk '/Absolute upper-left Y/ {print $NF}')
header_y=$((Y + 186))
caliber_x=$((X + 490))
powder_x=$((X + 640))
bullet_x=$((X + 900))
xdotool mousemove "$caliber_x" "$header_y" click 1
sleep 0.3
xdotool mousemove "$powder_x" "$header_y" keydown ctrl click 1 keyup ctrl
sleep 0.3
xdotool mousemove "$powder_x" "$header_y" keydown ctrl click 1 keyup ctrl
sleep 0.3
xdotool mousemove "$X" "$((Y + 400))"
sleep 0.5
import -window root "$out/reload_page_sorted_$theme.png"
xdotool mousemove "$bullet_x" "$header_y" click 3
sleep 0.8
import -window root "$out/reload_page_column_chooser_$theme.png"
xdotool key Escape
sleep 0.3
# The user list with every account (Show Active Only is the last entry of its Users menu),
# then the login log.
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key alt+d
sleep 0.3
xdotool key Return
users=$(wait_window '^Users$')
sleep 1
xdotool key alt+u
sleep 0.3
xdotool key Up Return
sleep 1
import -window root "$out/users_main_$theme.png"
xdotool key Escape
sleep 0.5
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key alt+d
sleep 0.3
xdotool key Down Return
wait_window '^Login Logs$' >/dev/null
sleep 1
import -window root "$out/user_logs_$theme.png"
xdotool key Escape
sleep 0.3
kill "$client_pid"
SESSION
chmod +x "$work/session.sh"
client="$(pwd)/$build/src/client/shell/cartwell"
xvfb-run -a -s "-screen 0 1400x900x24" "$work/session.sh" "$client" "$out" light
PATH="$work/dark:$PATH" xvfb-run -a -s "-screen 0 1400x900x24" "$work/session.sh" "$client" "$out" dark
ls "$out"
