#!/usr/bin/env bash
# The room server against the bare single-thread ENet relay, in one run, on the quiet cores:
# the server (or the relay) on SERVER_CORES, the load generator on LOAD_CORES, so that neither
# takes the other's CPU. Both sets must lie within the cores taken by taskset below.
#
#   bench/room/run_load.sh                      # server and relay on 12-14, generator on 11
#   SERVER_CORES=13-14 LOAD_CORES=11-12 bench/room/run_load.sh --clients 1024,2048
#
# Extra arguments go to vantrel_room_load (see the top of room_load.cpp). It prints, for every
# client count, the deliveries per second and latency of the relay and of the server, for the
# server each worker's peers, packets sent and busy time with "even spread" or "UNEVEN spread"
# (the busiest worker over 1.10x the mean), each target's best rate at p99 <= 5 ms, and the ratio.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${BUILD:-$here/build}"
SERVER_CORES="${SERVER_CORES:-12-14}"
LOAD_CORES="${LOAD_CORES:-11}"
ALL_CORES="${ALL_CORES:-11-14}"
LOCK="${PERF_LOCK:-/work/perf.lock}"
bin="$BUILD/bench/room/vantrel_room_load"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 1; }
# Thousands of clients: a socket each few of them.
ulimit -n 20000 2>/dev/null || true
run=(taskset -c "$ALL_CORES" "$bin" --server-cores "$SERVER_CORES" --load-cores "$LOAD_CORES" "$@")
if [ -e "$LOCK" ] || [ -w "$(dirname "$LOCK")" ]; then
    exec flock "$LOCK" "${run[@]}"
fi
exec "${run[@]}"
