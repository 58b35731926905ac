#!/usr/bin/env bash
# Starts the real program on a private Xvfb display with a generated sample
# project, waits for its main window, takes a screenshot and checks that the
# picture is not blank (the matte's greys, the toolbar icons and the text
# make for hundreds of colours; a blank or black screen has a handful).
# The screenshot is kept as SHOT when given: the application's picture for
# its AppStream description.
# Usage: xvfb_smoke_test.sh QUILLFEN SCENEGEN [SHOT]
set -euo pipefail
program=$1 scenegen=$2 keep=${3:-}
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
xpid="" apid=""
cleanup() {
  [[ -n $apid ]] && kill "$apid" 2>/dev/null || true
  [[ -n $xpid ]] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$scenegen" "$work/sample" 320 240 7 >/dev/null

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 1 100); do [[ -s $work/display ]] && break; sleep 0.1; done
display=:$(tr -dc 0-9 < "$work/display")
[[ $display != : ]] || { echo "Xvfb did not start"; exit 1; }

DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$work/config \
  "$program" "$work/sample/sample.qfp" >"$work/log" 2>&1 &
apid=$!
window=""
for _ in $(seq 1 60); do
  window=$(DISPLAY=$display xdotool search --onlyvisible --name Quillfen 2>/dev/null | head -n 1) || true
  [[ -n $window ]] && break
  kill -0 "$apid" 2>/dev/null || { echo "the program ended early:"; cat "$work/log"; exit 1; }
  sleep 0.5
done
[[ -n $window ]] || { echo "no Quillfen window within 30 s"; exit 1; }
sleep 1
DISPLAY=$display import -window root "$work/shot.png"
colours=$(convert "$work/shot.png" -format %k info:)
echo "main window $window; $colours distinct colours in the screenshot"
if (( colours < 100 )); then
  echo "the screenshot looks blank"
  exit 1
fi
[[ -n $keep ]] && cp "$work/shot.png" "$keep"
echo "1 passed, 0 failed"
