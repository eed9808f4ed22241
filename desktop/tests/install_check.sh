#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR under prefix /usr and checks that
# the program, its themed icon and its desktop entry land where launchers and
# notification servers look for them.
#   install_check.sh CMAKE BUILD_DIR
set -euo pipefail
cmake="$1"
build="$2"
dest="$(mktemp -d)"
trap 'rm -rf "$dest"' EXIT

DESTDIR="$dest" "$cmake" --install "$build" --prefix /usr >"$dest.log" 2>&1 || { cat "$dest.log"; rm -f "$dest.log"; exit 1; }
rm -f "$dest.log"

fail=0
check() { if ! eval "$1"; then echo "FAIL: $2"; fail=1; fi; }

root="$dest/usr"
icons="$root/share/icons/hicolor"
entry="$root/share/applications/ir.telvoplan.Telvo.desktop"
check '[[ -x "$root/bin/telvo" ]]' "the program in bin"
for size in 64 128; do
  png="$icons/${size}x${size}/apps/ir.telvoplan.Telvo.png"
  check '[[ -f "$png" ]]' "the ${size}px icon"
  if command -v identify >/dev/null 2>&1 && [[ -f "$png" ]]; then
    check '[[ "$(identify -format "%wx%h" "$png")" == "${size}x${size}" ]]' "the ${size}px icon is ${size}x${size}"
  fi
done
check 'grep -q "<svg" "$icons/scalable/apps/ir.telvoplan.Telvo.svg"' "the scalable icon"
check '[[ -f "$entry" ]]' "the desktop entry"
check 'grep -qx "Icon=ir.telvoplan.Telvo" "$entry"' "the entry names the themed icon"
check 'grep -qx "Exec=/usr/bin/telvo" "$entry"' "the entry starts the installed program"
check 'grep -qx "StartupWMClass=ir.telvoplan.Telvo" "$entry"' "the entry matches the window's class"
if command -v desktop-file-validate >/dev/null 2>&1; then
  check 'desktop-file-validate "$entry"' "desktop-file-validate accepts the entry"
fi
# Nothing else: no libraries, headers, tests or benchmarks.
extra="$(cd "$dest" && find . -type f | grep -v -e '^./usr/bin/telvo$' -e '^./usr/share/icons/' \
  -e '^./usr/share/applications/' || true)"
check '[[ -z "$extra" ]]' "only the program, icons and entry are installed: $extra"
exit "$fail"
