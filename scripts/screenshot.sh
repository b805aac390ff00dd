#!/usr/bin/env bash
# Takes the README's screenshots of the real program under Xvfb, in a demo directory:
# docs/main-window.png, and docs/chooser.png once a file is selected and Copy pressed.
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/tarnwick}")"
out="$(pwd)/docs"
mkdir -p "$out"
source tests/e2e/harness.sh
e2e_setup "$program"
mkdir -p "$E2E_DIR/Documents/Letters" "$E2E_DIR/Pictures" "$E2E_DIR/Music"
for name in "Annual report.odt" budget-2026.ods notes.txt "Holiday plan.md" invoice-0042.pdf \
  recipe.txt todo.txt; do
  echo "$name" >"$E2E_DIR/$name"
done
e2e_start
import -window "$E2E_WINDOW" "$out/main-window.png"
# Select the first file and open the chooser with Copy.
e2e_keys Tab Tab Home space Tab space
if chooser="$(e2e_wait_window '^Copy File' 2>/dev/null)"; then
  import -window "$chooser" "$out/chooser.png"
fi
echo "screenshots in $out"
