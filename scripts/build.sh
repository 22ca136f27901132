#!/usr/bin/env bash
# Configures and builds the game, its server, tests and benchmarks into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
# Bullet and the game's large translation units want memory: keep to ~2 GB a job.
MEM_JOBS=$(( $(awk '/MemAvailable/ {print int($2/1024/1024/2)}' /proc/meminfo) ))
[ "$MEM_JOBS" -ge 1 ] && [ "$MEM_JOBS" -lt "$JOBS" ] && JOBS=$MEM_JOBS
GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build "${GEN[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j"$JOBS"
