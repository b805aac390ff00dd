#!/usr/bin/env bash
# Sets up, builds and starts Tarnwick.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
exec build/tarnwick
