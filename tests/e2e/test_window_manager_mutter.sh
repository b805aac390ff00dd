#!/usr/bin/env bash
# Where the dialogs open under mutter on X11.
source "$(dirname "$0")/window_manager_cases.sh"
placement_cases "$1" mutter
