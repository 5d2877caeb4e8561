#!/bin/sh
# Installs what is missing, builds Cartwell, starts the reference server on 127.0.0.1:12424 with
# its database in the user's data folder, runs the client, and stops the server afterwards.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/all -G Ninja >/dev/null
cmake --build build/all -j "$(nproc)" --target cartwell cartwell-server

data="${XDG_DATA_HOME:-$HOME/.local/share}/cartwell"
mkdir -p "$data"
chmod 700 "$data"
db="$data/cartwell.db"
secret="$data/admin-password"
if [ ! -f "$db" ] && [ ! -s "$secret" ]; then
  (umask 077 && head -c 12 /dev/urandom | base64 | tr -d '/+=' > "$secret")
fi

server_log="$data/server.log"
build/all/src/server/cartwell-server --db "$db" --admin-user admin --admin-name Administrator \
  --admin-password-file "$secret" >"$server_log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 1 100); do
  grep -q "listening on" "$server_log" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { cat "$server_log" >&2; exit 1; }
  sleep 0.1
done
if [ -s "$secret" ]; then
  echo "Sign in with user admin, password $(cat "$secret")"
fi
build/all/src/client/shell/cartwell
