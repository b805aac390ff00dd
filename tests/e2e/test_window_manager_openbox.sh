#!/usr/bin/env bash
# The window cases under openbox.
source "$(dirname "$0")/window_manager_cases.sh"
e2e_own_mounts "$0" "$@" || true
window_manager_cases "$1" openbox
