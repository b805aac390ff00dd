#!/usr/bin/env bash
# openbox on a desktop scaled to two (Xft.dpi 192, which openbox and Qt both follow): the
# caption bars the program draws itself, over the main window and over About, are as high as
# openbox's own bar over another program's window, within a pixel of rounding each way.
source "$(dirname "$0")/window_manager_cases.sh"
e2e_setup "$1"
command -v xmessage >/dev/null || e2e_skip "xmessage is not installed"
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t192')"
e2e_window_manager openbox
e2e_accessibility_bus
xmessage -title beside beside >/dev/null 2>&1 &
beside_pid=$!
other="$(e2e_wait_window '^beside$')"
expect_window_managers_title "$other" xmessage
read -r _ _ top bottom <<<"$(frame_extents "$other")"
title=$((top - bottom))
kill "$beside_pid"
e2e_start
expect_bar_as_high() {  # caption; the bar is read in the program's pixels, two device pixels each
  local bar height
  # Read first: a reader that fails inside the sum leaves only a syntax error, and the case
  # went on.
  bar="$(e2e_reader caption_bar "$1")"
  height=$(($(cut -d' ' -f4 <<<"$bar") * 2))
  ((height >= title - 2 && height <= title + 2)) ||
    e2e_fail "$1: its caption bar is $height pixels high, openbox's $title"
}
expect_bar_as_high Tarnwick
e2e_reader press Tarnwick About
e2e_wait_window '^About: Tarnwick Version 95$' >/dev/null
expect_bar_as_high 'About: Tarnwick Version 95'
echo "window manager openbox at scale 2: ok"
