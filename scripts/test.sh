#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole test suite, with a
# throwaway PostgreSQL server for the store tests that run on both databases.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
JOBS="${JOBS:-$(nproc)}"
run_ctest() { ctest --test-dir build --output-on-failure --timeout 600 -j"$JOBS" "$@"; }
if [ -x scripts/with-postgres.sh ]; then
  bash scripts/with-postgres.sh ctest --test-dir build --output-on-failure --timeout 600 -j"$JOBS" "$@"
else
  run_ctest "$@"
fi
