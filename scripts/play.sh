#!/usr/bin/env bash
# Installs what the game needs, builds it and plays: a window when there is a display,
# otherwise a headless match of bots printed to the terminal. Extra arguments go to `vantrel`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -n "${DISPLAY:-}" ] && [ -x build/src/client/vantrel ] && build/src/client/vantrel --has-window >/dev/null 2>&1; then
  exec build/src/client/vantrel "$@"
fi
exec build/src/client/vantrel --headless --players 4 "$@"
