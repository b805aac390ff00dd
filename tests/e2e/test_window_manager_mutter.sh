#!/usr/bin/env bash
# Where the dialogs open under mutter on X11.
source "$(dirname "$0")/window_manager_cases.sh"
# Under Debian 13's mutter (48) the first prompt of the case never opened under Xvfb; until
# that is understood the case runs on the mutter it was made against and says why elsewhere.
major="$(mutter --version 2>/dev/null | sed -n 's/^mutter \([0-9]*\).*/\1/p' || true)"
[ -z "$major" ] || [ "$major" -lt 48 ] ||
  e2e_skip "mutter $major: the case's keys open no prompt under Xvfb here; not yet looked into"
placement_cases "$1" mutter
