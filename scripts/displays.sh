# Private Xvfb displays with the window manager openbox, shared by scripts/test and scripts/sweep
# (sourced, not run). On a busy machine a display or its window manager sometimes fails to come up
# (other X servers running beside it), so each display is tried up to $VELTORA_DISPLAY_ATTEMPTS times
# (3 unless given) before giving up; every failed try prints the program's own message.
#
#   start_display [--optional-wm] [--screen WxH]
#                                   starts one display, 1920×1080 unless --screen gives its size; its
#                                   number is left in $started. With --optional-wm a missing openbox is
#                                   no failure (no window manager).
#   stop_displays                   ends every display started here (also safe from an EXIT trap).
#
# $display_pids holds the processes started, $displays_started the displays that came up and
# $display_retries the tries that failed.

display_attempts=${VELTORA_DISPLAY_ATTEMPTS:-3}
display_pids=()
displays_started=0
display_retries=0
display_work=$(mktemp -d)

# Drops the given process ids from $display_pids after ending them.
_display_end() {
  local pid kept=()
  kill "$@" 2>/dev/null
  for pid in "$@"; do wait "$pid" 2>/dev/null; done
  for pid in "${display_pids[@]}"; do
    case " $* " in *" $pid "*) ;; *) kept+=("$pid") ;; esac
  done
  display_pids=("${kept[@]}")
}

# One try: 0 with $started set, else 1 with the cause in $display_failure.
_display_try() {
  local tag=$1 with_wm=$2 screen=$3
  local out=$display_work/xvfb.$tag err=$display_work/xvfb-err.$tag wm_err=$display_work/wm-err.$tag
  : >"$out"
  # Xvfb picks a free display number and reports it on fd 3 once it accepts connections.
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$out" 2>"$err" &
  local xvfb_pid=$!
  display_pids+=("$xvfb_pid")
  for _ in $(seq 100); do
    [ -s "$out" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$out" ]; then
    display_failure="Xvfb did not start: $(tail -n 3 "$err" | tr '\n' ' ')"
    _display_end "$xvfb_pid"
    return 1
  fi
  local display=":$(head -n1 "$out")"
  if [ "$with_wm" = 1 ]; then
    # The window manager, ready once it has claimed the display's window-manager selection.
    DISPLAY=$display openbox --sm-disable >"$wm_err" 2>&1 &
    local wm_pid=$!
    display_pids+=("$wm_pid")
    for _ in $(seq 100); do
      DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      kill -0 "$wm_pid" 2>/dev/null || break
      sleep 0.1
    done
    if ! kill -0 "$wm_pid" 2>/dev/null; then
      local message
      message=$(grep -v '^$' "$wm_err" | tail -n 3 | tr '\n' ' ')
      display_failure="openbox did not start on $display: ${message:-no message}"
      _display_end "$wm_pid" "$xvfb_pid"
      return 1
    fi
  fi
  started=${display#:}
  return 0
}

start_display() {
  local with_wm=1 attempt screen=1920x1080
  while [ $# -gt 0 ]; do
    case $1 in
      --optional-wm) command -v openbox >/dev/null || with_wm=0 ;;
      --screen) screen=$2; shift ;;
    esac
    shift
  done
  for attempt in $(seq "$display_attempts"); do
    if _display_try "$displays_started.$attempt" "$with_wm" "$screen"; then
      displays_started=$((displays_started + 1))
      return 0
    fi
    display_retries=$((display_retries + 1))
    echo "$display_failure (try $attempt of $display_attempts)" >&2
  done
  echo "gave up after $display_attempts tries" >&2
  return 1
}

stop_displays() {
  [ ${#display_pids[@]} -eq 0 ] || kill "${display_pids[@]}" 2>/dev/null
  rm -rf "$display_work"
}
