# The virtual display of the window tests, sourced by their scripts (bash).
#
# Each test runs under an X server of its own, started by xvfb-run as it starts it: the
# server resets whenever its last client leaves, and a connection that arrives while it
# resets is dropped. So the scripts never lean on a server that outlives its clients:
# they connect only while a program under test holds its connection, and start the next
# program only once the server has seen every client leave. The server's audit log,
# which notes each connection (with the process id) and each disconnection, tells both
# without connecting; it also shows when a program left the server without a client.

# Runs the command under a virtual 1024 x 768 display and ends with its status, unless
# this already runs under one (then it returns): run_under_display <seconds> <command...>.
# TOV_X_SERVER_ARGS adds to the server's switches (such as "-extension GLX").
# A missing tool ends the test as skipped (status 77); a run that takes longer than the
# given seconds ends with status 124.
run_under_display() {
  [ -n "${TOV_X_LOG:-}" ] && return 0
  local tool
  for tool in xvfb-run xauth xdotool import identify; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is missing" >&2
      exit 77
    fi
  done
  local seconds=$1
  shift
  TOV_X_LOG=$(mktemp)
  export TOV_X_LOG
  # A random first display number keeps tests that start together apart (xvfb-run -a
  # moves on from a number in use).
  local status=0
  timeout "$seconds" xvfb-run -a -n $((100 + RANDOM % 800)) -e "$TOV_X_LOG" \
    -s "-screen 0 1024x768x24 -audit 4 ${TOV_X_SERVER_ARGS:-}" "$@" || status=$?
  [ "$status" -eq 0 ] || grep -v -e '^AUDIT' -e '^  Auth name' "$TOV_X_LOG" >&2 || true
  rm -f "$TOV_X_LOG"
  exit "$status"
}

# Waits up to 10 seconds until process $1 has connected to the display; false when it
# never does.
display_wait_client() {
  local _
  for _ in $(seq 200); do
    grep -q "pid=$1 )" "$TOV_X_LOG" && return 0
    sleep 0.05
  done
  return 1
}

# Waits up to 10 seconds until every client has left the display, so that the next
# connection cannot arrive while the server resets; false when some client stays.
display_wait_idle() {
  local _
  for _ in $(seq 200); do
    display_clients_gone && return 0
    sleep 0.05
  done
  return 1
}

display_clients_gone() {
  awk '/ connected from /{n++} / disconnected$/{n--} END{exit n > 0}' "$TOV_X_LOG"
}

# False when the display was left without any client at some moment after process $1
# first connected: asked while that process still runs, it means the process gave up
# every connection it had, and the server reset under whatever it connected next.
display_held_by() {
  awk -v mark="pid=$1 )" '
    / connected from / { n++; if (index($0, mark)) seen = 1 }
    / disconnected$/ { n--; if (seen && n <= 0) left = 1 }
    END { exit left }' "$TOV_X_LOG"
}
