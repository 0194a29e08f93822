# Shared by the window tests that drive tovvideo under a virtual display; sourced after
# set -euo pipefail. The caller sets shots (for shoot) and starts tovvideo with its
# standard error in "$work/stderr.txt" and its process id in pid (start_program).

# run_under_display <seconds> "$0" "$@" runs the calling script again under a virtual
# display of its own, and ends with its status (77, skipped, when a tool is missing).
source "$(dirname "${BASH_SOURCE[0]}")/../support/virtual_display.sh"

# A scratch folder that goes, with tovvideo, when the script ends.
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$work/stderr.txt" >&2 || true
  exit 1
}

# The window title $1 as a whole-name pattern for xdotool search.
title_pattern() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\\.*^$?+(){}|]/\\&/g')"; }
# Waits up to 10 seconds for a window titled $1 and prints its id.
find_window() { find_window_like "$(title_pattern "$1")"; }
# The same for a window whose title matches the pattern $1. The display is asked only
# once the program in pid holds its connection (a client of ours that came and went
# before would let the server reset under the program's connection), and the program
# must have kept a connection from its first on.
find_window_like() {
  if [ -n "$pid" ]; then
    display_wait_client "$pid" || fail "the program never connected to the display"
  fi
  for _ in $(seq 100); do
    if id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ]; then
      if [ -n "$pid" ]; then
        display_held_by "$pid" || fail "the program left the display without a client: the server reset under it"
      fi
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  fail "no window titled like '$1'"
}

# Starts a program under test in the background, its standard error in "$work/stderr.txt"
# and its process id in pid, once every earlier client has left the display.
start_program() {
  display_wait_idle || fail "a client stays on the display"
  "$@" 2>"$work/stderr.txt" &
  pid=$!
}

# Waits up to 5 seconds for the windows titled $1 (gone) or titled like the pattern $1
# (gone_like) to go.
gone() { gone_like "$(title_pattern "$1")"; }
gone_like() {
  for _ in $(seq 50); do
    xdotool search --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the window '$1' stays open"
}
shoot() {
  local file=$shots/$2.png
  sleep 0.4
  # import waits for ever on a window that went meanwhile.
  timeout 20 import -window "$1" "$file" || fail "no screenshot $file"
  [ -s "$file" ] || fail "empty screenshot $file"
  [ "$(identify -format '%w' "$file")" -gt 0 ] || fail "no picture in $file"
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# The windows shown on the screen's root, one id a line, sorted.
shown_windows() { xdotool search --maxdepth 1 --onlyvisible '' 2>/dev/null | sort || true; }
# Waits up to 5 seconds for a window shown beside those listed in $1 and prints its id.
new_shown_window() {
  local window
  for _ in $(seq 50); do
    window=$(comm -13 <(printf '%s\n' "$1") <(shown_windows))
    window=${window%%$'\n'*}
    if [ -n "$window" ]; then
      echo "$window"
      return 0
    fi
    sleep 0.1
  done
  fail "no new window"
}
# Clicks the menu button at $2,$3 of window $1, waits for its menu, checks that the whole
# menu lies inside the screen, keeps a screenshot of the screen named $4 and closes the
# menu again.
menu_inside_screen() {
  local before menu X Y WIDTH HEIGHT screen_w screen_h
  before=$(shown_windows)
  click "$1" "$2" "$3"
  menu=$(new_shown_window "$before") || fail "no menu opened for $4"
  sleep 0.4
  import -window root "$shots/$4.png"
  eval "$(xdotool getwindowgeometry --shell "$menu")"
  read -r screen_w screen_h < <(xdotool getdisplaygeometry)
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$screen_w" ] && [ $((Y + HEIGHT)) -le "$screen_h" ] ||
    fail "the menu of $4, ${WIDTH}x${HEIGHT} at $X,$Y, leaves the ${screen_w}x${screen_h} screen"
  xdotool key Escape
  for _ in $(seq 50); do
    grep -qx "$menu" <<<"$(shown_windows)" || return 0
    sleep 0.1
  done
  fail "the menu of $4 stays open"
}
