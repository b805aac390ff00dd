#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the unit and widget tests offscreen, the
# end-to-end tests under Xvfb, then the tests again under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
ctest --preset default
scripts/build.sh sanitize
ctest --preset sanitize --label-exclude 'e2e|package'
