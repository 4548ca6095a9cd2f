#!/bin/sh
# Runs the command given on a display server of its own (Xvfb, 1280x1024 at
# 24 bits, no TCP, never reset), as `xvfb-run -a` would, except that the
# server picks its display number itself (-displayfd): a number another run
# is taking at the same moment, or one whose last server is still going
# away, is never used.
# The command gets DISPLAY and an XAUTHORITY file of its own; the server ends
# with this script.
dir=$(mktemp -d) || exit 1
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
auth="$dir/Xauthority"
: > "$auth"
cookie=$(mcookie)
# The server takes every cookie of its file, whatever display an entry names.
xauth -q -f "$auth" add :0 . "$cookie"
mkfifo "$dir/display"
# -noreset: an X server resets when its last client goes, and a client
# connecting meanwhile (the app starting just after a test's xdotool has
# looked for its window) cannot open the display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -auth "$auth" 3>"$dir/display" >"$dir/log" 2>&1 &
xvfb=$!
number=
read -r number < "$dir/display"
if [ -z "$number" ]; then
  echo "on_own_display: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
xauth -q -f "$auth" add ":$number" . "$cookie"
DISPLAY=":$number" XAUTHORITY="$auth" "$@"
