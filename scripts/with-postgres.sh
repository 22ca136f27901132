#!/usr/bin/env bash
# Runs a command with a throwaway PostgreSQL server and its address in VANTREL_TEST_PG.
#
#   scripts/with-postgres.sh ctest --test-dir build
#
# The server runs as the "postgres" user (PostgreSQL refuses root), on a Unix socket in its own
# new directory under /tmp, with no TCP listener, on a free port number of its own; it is
# stopped and its directory removed when the command ends, however it ends. The command's exit
# status is the script's. Tests run it with fsync off; VANTREL_PG_FSYNC=on makes every commit
# reach the disk, as a production server would (for measurements). Needs the Debian package "postgresql" (scripts/install-deps.sh).
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

PGBIN="${PGBIN:-}"
if [ -z "$PGBIN" ]; then
  PGBIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)"
fi
if [ -z "$PGBIN" ] || [ ! -x "$PGBIN/initdb" ]; then
  echo "$0: PostgreSQL server binaries not found (install the postgresql package)" >&2
  exit 1
fi

FSYNC="${VANTREL_PG_FSYNC:-off}"
case "$FSYNC" in
  on|off) ;;
  *) echo "$0: VANTREL_PG_FSYNC must be on or off" >&2; exit 2 ;;
esac

RUN_AS=()
OWNER="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
  RUN_AS=(runuser -u postgres --)
  OWNER=postgres
fi

DIR="$(mktemp -d /tmp/vantrel-pg.XXXXXX)"
chmod 700 "$DIR"
[ "$OWNER" = postgres ] && chown postgres:postgres "$DIR"

cleanup() {
  if [ -f "$DIR/data/postmaster.pid" ]; then
    "${RUN_AS[@]}" "$PGBIN/pg_ctl" -D "$DIR/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"${RUN_AS[@]}" "$PGBIN/initdb" -D "$DIR/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
  --no-sync >"$DIR/initdb.log" 2>&1 || { cat "$DIR/initdb.log" >&2; exit 1; }

# A port number of our own: the socket file name carries it, so servers never collide.
started=0
for attempt in 1 2 3 4 5 6 7 8; do
  PORT=$(( 20000 + (RANDOM % 20000) ))
  if "${RUN_AS[@]}" "$PGBIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 30 \
      -o "-k $DIR -c listen_addresses='' -p $PORT -c fsync=$FSYNC -c max_connections=200" \
      start >/dev/null 2>&1; then
    started=1
    break
  fi
done
if [ "$started" -ne 1 ]; then
  echo "$0: PostgreSQL did not start:" >&2
  cat "$DIR/server.log" >&2 || true
  exit 1
fi

export VANTREL_TEST_PG="postgresql://postgres@/postgres?host=$DIR&port=$PORT"
echo "with-postgres: PostgreSQL on $DIR port $PORT (VANTREL_TEST_PG)" >&2
set +e
"$@"
status=$?
set -e
exit "$status"
