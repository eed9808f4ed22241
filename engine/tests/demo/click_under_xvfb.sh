#!/usr/bin/env bash
# Opens the engine demo window, checks that it drew its red button, clicks it
# with xdotool and checks the click arrived, the button turned blue while the
# rest stayed, and the idle window stopped painting.
set -euo pipefail
demo="$1"
out="$(mktemp)"
"$demo" >"$out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -f "$out" /tmp/engine-demo-$$.png' EXIT

wid="$(timeout 20 xdotool search --sync --classname "^ir.telvoplan.EngineDemo$" | head -n1)"
echo "window $wid"
sleep 1
# The button sits 40 px into the window, 200 x 80: its middle is at 140, 80.
import -window "$wid" "/tmp/engine-demo-$$.png"
pixel="$(convert "/tmp/engine-demo-$$.png" -format '%[pixel:p{60,60}]' info:)"
echo "button pixel before the click: $pixel"
case "$pixel" in
  *"255,0,0"*|red|"srgb(255,0,0)") ;;
  *) echo "the window did not draw the red button"; cat "$out"; exit 1 ;;
esac
xdotool mousemove --window "$wid" 140 80
sleep 0.2
xdotool click 1
# The click turns the button blue: the window repaints that part and keeps the rest.
sleep 0.6
import -window "$wid" "/tmp/engine-demo-$$.png"
after="$(convert "/tmp/engine-demo-$$.png" -format '%[pixel:p{60,60}]' info:)"
outside="$(convert "/tmp/engine-demo-$$.png" -format '%[pixel:p{10,10}]' info:)"
echo "button pixel after the click: $after; outside it: $outside"
case "$after" in
  *"0,0,255"*|blue|"srgb(0,0,255)") ;;
  *) echo "the window did not repaint the clicked button"; cat "$out"; exit 1 ;;
esac
case "$outside" in
  *"255,255,255"*|white|"srgb(255,255,255)") ;;
  *) echo "the window lost what it did not repaint"; cat "$out"; exit 1 ;;
esac
wait $pid || { echo "demo failed"; cat "$out"; exit 1; }
cat "$out"
grep -q '^clicked 1 paints=[1-9]' "$out" || { echo "no click reached the button"; exit 1; }
grep -q '^idle paints=0$' "$out" || { echo "the idle window kept painting"; exit 1; }
echo "ok"
