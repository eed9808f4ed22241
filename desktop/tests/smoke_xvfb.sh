#!/usr/bin/env bash
# Starts the program on the current X display, waits for its window, saves a
# picture of it and ends the program by its pid. With TELVO_SMOKE_WM=openbox
# the window manager runs first (exit 77 when it is not installed), and the
# frame's extents are reported too.
#   smoke_xvfb.sh PROGRAM OUTPUT_PNG
set -euo pipefail
program="$1"
out="$2"

wm_pid=""
stop_wm() {
  if [[ -n "$wm_pid" ]]; then
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
    wm_pid=""
  fi
}
trap stop_wm EXIT

if [[ "${TELVO_SMOKE_WM:-}" == openbox ]]; then
  if ! command -v openbox >/dev/null 2>&1 || ! command -v xprop >/dev/null 2>&1; then
    echo "openbox or xprop is not installed; skipping" >&2
    exit 77
  fi
  openbox --sm-disable >"$out.wm.log" 2>&1 &
  wm_pid=$!
  # Ready once it names its check window on the root window and that window
  # names it back: windows mapped before then would open unframed.
  deadline=$((SECONDS + 30))
  ready=""
  while ((SECONDS < deadline)); do
    kill -0 "$wm_pid" 2>/dev/null || break
    check="$(xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id #/ {print $NF}')"
    if [[ -n "$check" ]] && xprop -id "$check" -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "$check"; then
      ready=1
      break
    fi
    sleep 0.05
  done
  if [[ -z "$ready" ]]; then
    echo "openbox did not start" >&2
    cat "$out.wm.log" >&2 || true
    exit 5
  fi
fi

"$program" >"$out.log" 2>&1 &
pid=$!
wid=""
# A deadline in seconds rather than a count of tries: on a loaded machine each
# try of xdotool takes longer, and a sanitized start is slow.
deadline=$((SECONDS + 90))
while ((SECONDS < deadline)); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "program ended early" >&2
    cat "$out.log" >&2
    exit 3
  fi
  wid="$(xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null | tail -n1 || true)"
  [[ -n "$wid" ]] && break
  sleep 0.1
done
if [[ -z "$wid" ]]; then
  kill "$pid" 2>/dev/null || true
  echo "no window appeared" >&2
  cat "$out.log" >&2
  exit 4
fi
if [[ -n "$wm_pid" ]]; then
  # Framed once the window manager has put its extents on the window.
  deadline=$((SECONDS + 30))
  while ((SECONDS < deadline)); do
    xprop -id "$wid" -notype _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = ' && break
    sleep 0.05
  done
fi
sleep 2.5  # past the splash, and whatever refit the frame brought about
echo "WINDOW_NAME=$(xdotool getwindowname "$wid")"
echo "WINDOW_GEOMETRY=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
echo "WINDOW_POSITION=$(xwininfo -id "$wid" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x "," y}')"
if [[ -n "$wm_pid" ]]; then
  # left, right, top, bottom
  echo "WINDOW_FRAME_EXTENTS=$(xprop -id "$wid" -notype _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')"
fi
import -window "$wid" "$out"
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "STOPPED"
