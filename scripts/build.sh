#!/usr/bin/env bash
# Configures and builds one CMake preset (default: "default"), or the cross build for a
# Debian architecture, arm64 or armhf, in its build root (into build-ARCH/), all of it or
# the targets named:
#   scripts/build.sh [PRESET]
#   scripts/build.sh --arch arm64|armhf [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --arch ]; then
  arch="${2:-}"
  shift 2 || shift $#
  scripts/setup.sh --arch "$arch"
  targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  exec scripts/arch-root.sh "$arch" bash -c \
    'cmake --preset "$1" >/dev/null && cmake --build --preset "$1" "${@:2}" -- -j"$(nproc)"' \
    build "$arch" "${targets[@]}"
fi
preset="${1:-default}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -- -j"$(nproc)"
