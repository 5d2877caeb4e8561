#!/bin/sh
# A throw-away PostgreSQL cluster for tests and benchmarks, listening only on a Unix socket in
# its own folder.
#   pg-cluster.sh start DIR [fast]  creates DIR (if new), starts the cluster and prints its
#                                   libpq connection string; "fast" turns fsync off (tests only:
#                                   a commit still reaches the system, so only a power cut would
#                                   lose it)
#   pg-cluster.sh stop DIR          stops it (fast shutdown); DIR stays for a later start
# PostgreSQL refuses to run as root, so as root the cluster belongs to the user "nobody".
set -eu
bin=/usr/lib/postgresql/15/bin
command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR [fast]" >&2
  exit 2
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- "$@"
  else
    "$@"
  fi
}

case "$command" in
start)
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [ "$(id -u)" -eq 0 ]; then
    # nobody must reach the folder to create the cluster and its socket in it.
    chown nobody:nogroup "$dir"
    chmod 0700 "$dir"
    if ! as_owner test -w "$dir"; then
      echo "$0: nobody cannot reach $dir: every folder above it must be searchable (o+x)" >&2
      exit 1
    fi
  fi
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    # Trust on the socket only: the folder's mode is what keeps other users out.
    as_owner "$bin/initdb" -D "$dir/data" -U cartwell --auth=trust -E UTF8 --locale=C.UTF-8 \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  fi
  fsync=on
  [ "${3:-}" = fast ] && fsync=off
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $dir -c fsync=$fsync -c max_connections=300 -c shared_buffers=128MB" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  echo "host=$dir user=cartwell dbname=postgres"
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
  fi
  ;;
*)
  echo "usage: $0 start|stop DIR [fast]" >&2
  exit 2
  ;;
esac
