#!/usr/bin/env bash
# Starts the program on the current X display, waits for its window, saves a
# picture of it and ends the program by its pid.
#   smoke_xvfb.sh PROGRAM OUTPUT_PNG
set -euo pipefail
program="$1"
out="$2"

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
sleep 2.5  # past the splash
echo "WINDOW_NAME=$(xdotool getwindowname "$wid")"
echo "WINDOW_GEOMETRY=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
echo "WINDOW_POSITION=$(xwininfo -id "$wid" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x "," y}')"
import -window "$wid" "$out"
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "STOPPED"
