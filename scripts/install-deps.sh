#!/usr/bin/env bash
# Installs every Debian package the game, its servers and its tests need.
# Safe to run again: apt-get skips what is already there. clang and its runtime build the
# room fuzzers (fuzz/); the game itself builds with g++. valgrind counts the benchmarks' instructions.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PKGS=(build-essential cmake pkg-config ninja-build
  libbullet-dev libenet-dev libsdl2-dev libimgui-dev libstb-dev libglew-dev libglm-dev
  nlohmann-json3-dev libcpp-httplib-dev libsqlite3-dev libsodium-dev libpq-dev postgresql
  xvfb xauth libgl1-mesa-dri mesa-utils libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
  fonts-dejavu-core libmimalloc-dev valgrind
  clang libclang-rt-14-dev)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
