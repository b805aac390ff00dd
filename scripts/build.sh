#!/usr/bin/env bash
# Configures and builds one CMake preset (default: "default"), or the cross build for a
# Debian architecture, arm64 or armhf, in its build root (build-ARCH/):
#   scripts/build.sh [PRESET]
#   scripts/build.sh --arch arm64|armhf
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --arch ]; then
  arch="${2:-}"
  scripts/setup.sh --arch "$arch"
  exec scripts/arch-root.sh "$arch" scripts/build.sh "$arch"
fi
preset="${1:-default}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -- -j"$(nproc)"
