#!/bin/sh
# update-now between processes on a private session bus (run under
# dbus-run-session): usage, not running, the replies of a running copy and
# their exit codes, a silent owner, and a copy that answers only another
# user. $1: the update-now program, $2: the responder (same folder).
set -u
client=$1
responder=$2
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
fail=0
expect() {  # expect CODE OUT ERR-PART -- ARGS
  code=$1 out=$2 err=$3
  shift 4
  "$client" "$@" >"$work/out" 2>"$work/err"
  got=$?
  if [ "$got" != "$code" ] || [ "$(cat "$work/out")" != "$out" ] || { [ -n "$err" ] && ! grep -qF -- "$err" "$work/err"; }; then
    echo "FAIL: update-now $*: exit $got (want $code), out '$(cat "$work/out")' (want '$out'), err '$(cat "$work/err")'"
    fail=1
  fi
}
# Each start has a file of its own: the child opens it only once it runs,
# and until then the last start's "ready" would pass for this one's. Waits
# as long as the responder lives (CTest bounds the whole test).
starts=0
start() {
  starts=$((starts + 1))
  ready=$work/ready.$starts
  "$responder" "$@" >"$ready" 2>"$work/responder.err" &
  pid=$!
  while ! grep -q ready "$ready" 2>/dev/null; do
    kill -0 $pid 2>/dev/null || { echo "FAIL: responder did not start: $(cat "$work/responder.err")"; exit 1; }
    sleep 0.05
  done
}
stop() { kill $pid; wait $pid 2>/dev/null; }

for args in "1.2" "--version" "1.2.3" "--version 1.2.3 x"; do
  # shellcheck disable=SC2086
  expect 1 "" "usage: fernwick update-now --version X.Y.Z" -- $args
done
expect 2 "" "fernwick update-now: Fernwick is not running" -- --version 2.4.0

start
expect 0 "already 2.0.3" "" -- --version 2.0.3
expect 6 "starting" "" -- --version=2.4.0
expect 3 "refused v1.0.0 is not newer than the running v2.0.3" "" -- --version 1.0.0
stop
grep -qxF "Fernwick: update-now 1.0.0: refused v1.0.0 is not newer than the running v2.0.3" "$work/responder.err" ||
  { echo "FAIL: responder stderr: $(cat "$work/responder.err")"; fail=1; }

start silent
t0=$(date +%s)
expect 4 "refused the running Fernwick predates update-now" "" -- --version 2.4.0
t1=$(date +%s)
[ $((t1 - t0)) -ge 4 ] || { echo "FAIL: silent owner answered 4 after $((t1 - t0)) s"; fail=1; }
stop

start --uid $(($(id -u) + 1))
expect 4 "refused the running Fernwick predates update-now" "" -- --version 2.4.0
stop
grep -q "from another user" "$work/responder.err" || { echo "FAIL: foreign uid not refused"; fail=1; }
[ $fail = 0 ] && echo "update-now over the bus: all cases pass"
exit $fail
