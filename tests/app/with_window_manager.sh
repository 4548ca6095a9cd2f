#!/bin/sh
# Runs the command given on the display with openbox as its window manager,
# once openbox has taken the display; ends openbox after it. Listing the
# tests (at build time) needs no window manager: the command runs alone.
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# openbox ends with this script, also when it is stopped.
trap 'kill $wm 2>/dev/null' EXIT
trap 'exit 143' TERM INT
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ] || ! kill -0 $wm 2>/dev/null; then
    echo "with_window_manager: openbox did not start" >&2
    exit 1
  fi
  sleep 0.05
done
"$@"
