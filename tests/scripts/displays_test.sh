#!/usr/bin/env bash
# The display start of scripts/test and scripts/sweep: a window manager that fails to start is tried
# again up to three times, with its own message shown each time, and the count of displays and of
# failed tries is kept. A stand-in openbox first on PATH fails its first calls.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
for program in Xvfb openbox xprop; do
  command -v "$program" >/dev/null || { echo "Skipped: $program is not installed"; exit 77; }
done
real_openbox=$(command -v openbox)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/openbox" <<STANDIN
#!/bin/sh
count=\$(cat "$work/calls" 2>/dev/null || echo 0)
count=\$((count + 1))
echo \$count >"$work/calls"
if [ \$count -le \$(cat "$work/failures") ]; then
  echo "Openbox-Message: Failed to open the display from the DISPLAY environment variable." >&2
  exit 1
fi
exec "$real_openbox" "\$@"
STANDIN
chmod +x "$work/bin/openbox"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# run_case FAILURES: starts one display in a fresh shell with the stand-in failing FAILURES times;
# leaves the shell's status in $status, its stderr in $work/err and its report in $work/out.
run_case() {
  echo "$1" >"$work/failures"
  rm -f "$work/calls"
  PATH="$work/bin:$PATH" bash -c '
    . "$1/scripts/displays.sh"
    trap stop_displays EXIT
    start_display || exit 1
    DISPLAY=":$started" xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || exit 2
    echo "$displays_started $display_retries"' _ "$top" >"$work/out" 2>"$work/err"
  status=$?
}

run_case 2
[ "$status" -eq 0 ] || fail "two failed starts: status $status, $(cat "$work/err")"
[ "$(cat "$work/out")" = "1 2" ] || fail "two failed starts: displays and retries '$(cat "$work/out")', expected '1 2'"
[ "$(grep -c 'openbox did not start on :[0-9]*: Openbox-Message: Failed to open the display' "$work/err")" -eq 2 ] ||
  fail "two failed starts: openbox's message not shown twice: $(cat "$work/err")"
grep -q "(try 2 of 3)" "$work/err" || fail "two failed starts: the try is not counted: $(cat "$work/err")"

run_case 0
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "1 0" ] && [ ! -s "$work/err" ] ||
  fail "a clean start: status $status, '$(cat "$work/out")', $(cat "$work/err")"

run_case 3
[ "$status" -eq 1 ] || fail "three failed starts: status $status, expected 1"
[ "$(cat "$work/calls")" -eq 3 ] || fail "three failed starts: openbox ran $(cat "$work/calls") times, expected 3"
grep -q "gave up after 3 tries" "$work/err" || fail "three failed starts: no closing message: $(cat "$work/err")"

[ "$failed" -eq 0 ] && echo "passed"
exit "$failed"
