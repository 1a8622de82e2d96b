#!/usr/bin/env bash
# Takes screenshots of the main windows for the README: the real patient-review against a
# fresh devserver demo database, on a virtual X display (Xvfb), driven with the keyboard
# through xdotool. Writes docs/screenshots/*.png.
#   scripts/screenshots.sh [BUILD_DIR]     (default build; builds the two programs)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kmq_install_deps xvfb xdotool imagemagick x11-utils

build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target patient-review morva-devserver

out=docs/screenshots
work=$(mktemp -d)
mkdir -p "$out"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses (from SCREENSHOT_DISPLAY on, 99 by default).
display=${SCREENSHOT_DISPLAY:-99}
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$build/bin/morva-devserver" --port 0 --db "$work/demo.db" >"$work/server.out" 2>"$work/server.err" &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^listening on ' "$work/server.out" && break; sleep 0.1; done
port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/server.out")
[ -n "$port" ] || { echo "the devserver did not start"; cat "$work/server.err"; exit 1; }

export XDG_CONFIG_HOME="$work/user" XDG_CONFIG_DIRS="$work/system" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$build/bin/patient-review" /server=127.0.0.1 "/port=$port" >"$work/client.out" 2>"$work/client.err" &
pids+=($!)

# Waits until a window with this title is shown and prints its id.
window() {
  local id=""
  for _ in $(seq 1 150); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1) && [ -n "$id" ] && break
    sleep 0.1
  done
  if [ -z "$id" ]; then
    echo "no window \"$1\"; the screen is in $out/failed.png" >&2
    import -window root "$out/failed.png"
    cat "$work/client.err" >&2
    exit 1
  fi
  echo "$id"
}
# Lets the program handle the keys sent so far and repaint.
settle() { sleep "${1:-0.7}"; }
# Makes the window with this title the one that gets the keys. With no window manager on
# the display, the input focus is given to it directly; Qt then takes it as active, which
# its mnemonics and shortcuts need.
current=""
on() {
  current=$(window "$1")
  xdotool windowfocus --sync "$current"
  settle 0.3
}
shot() {  # shot FILE: the current window
  settle
  import -window "$current" "$out/$1"
  echo "$out/$1"
}
keys() {  # one key at a time, each handled before the next
  local k
  for k in "$@"; do
    xdotool key --window "$current" "$k" 2>/dev/null || xdotool key "$k"
    settle 0.4
  done
  settle
}
typed() { xdotool type --delay 40 "$1"; settle; }

# Sign-on: the dialog, then the demo user's codes and the greeting.
on "MORVA Sign-on"
shot signon.png
typed 'DEMO1234'
keys Tab
typed 'DEMO1234!'
keys Return
on "Signon Message"
keys Return

# Patient selection: the name typed into the patient box (Tab from the page heading).
on "TELO Patient Review"
settle 1
keys Tab
# The matches of a last name: among them two patients of one name (SMITH,ROBERT), told
# apart by their dates of birth.
typed 'SMITH'
shot patient-matches.png
typed ',JOHN'
shot patient-selection.png
keys Return
settle 1
shot patient-confirmation.png

# An existing review: the action list, its second item, the review list, the Pre/Post row.
keys alt+n Tab Down alt+n
shot review-list.png
# The Pre/Post row (the second) chosen with the mouse, then Next.
xdotool mousemove --window "$current" 190 138 click 1
settle
keys alt+n
shot review-responses.png

# Help: the table of contents from the Help menu.
keys alt+h c
on "TELO Patient Review Help"
shot help.png
keys Escape

# Answers the question dialog that has the input focus with its Yes button.
yes() { settle; xdotool key alt+y; settle; }

# A new Pre/Post review, first task answered. Cancel leaves the focus in the patient box.
# The interview windows' titles carry the page's place after their caption.
on "TELO Patient Review"
keys alt+c
typed 'ADAMS,HELEN'
keys Return
settle 1
# The action list still holds its second item from above.
keys alt+n Tab Up alt+n alt+n
on "TELO Pre/Post Patient Review - .*"
keys Tab Down
shot prepost.png
# Every box answered, page by page (Enter in a page's last box goes on), up to the
# completion page, which shows the text that signing will store.
for _ in 1 2 3 4 5; do keys Tab Down; done
keys Return
for boxes in 6 6 8; do
  for _ in $(seq 1 "$boxes"); do keys Tab Down; done
  keys Return
done
shot prepost-completion.png
# Answers not signed: Cancel asks before it drops them.
keys alt+c
yes

# A new Annual review, section 1. The review window's Cancel leaves the focus on the
# patient page's heading.
on "TELO Patient Review"
keys Tab
typed 'BAKER,THOMAS'
keys Return
settle 1
keys alt+n alt+n Tab Down alt+n
on "TELO Annual Patient Review - .*"
# From the heading: the screening group, then its box, answered "No".
keys Tab Tab Down Down
shot annual.png
# The first task skipped ("1--N/A", past the task's group) and on to the next page: the
# progress line and the title show the section and the page.
keys Tab Tab Down Down
keys alt+n
shot annual-progress.png
keys alt+c
yes
