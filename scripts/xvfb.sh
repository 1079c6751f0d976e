#!/usr/bin/env bash
# Runs a command with an X server for the GL tests: starts Xvfb on a free
# display, exports DISPLAY, runs the command, then stops that Xvfb. Exits
# with the command's status. Clients reach the server through its unix
# socket (/tmp/.X11-unix, or the abstract one), which works inside the tests'
# network namespace too; no TCP listener is opened.
#
#   scripts/xvfb.sh ctest -L gl
#
# The display is searched from a number derived from this shell's process id
# upwards, away from the low numbers desktop sessions and xvfb-run take.
set -euo pipefail

if ! command -v Xvfb >/dev/null; then
  echo "xvfb.sh: Xvfb is not installed (scripts/deps.sh installs it)" >&2
  exit 1
fi

log=$(mktemp /tmp/morvelt-xvfb.XXXXXX)
xvfbpid=""
cleanup() {
  if [ -n "$xvfbpid" ]; then
    kill "$xvfbpid" 2>/dev/null || true
    wait "$xvfbpid" 2>/dev/null || true
  fi
  rm -f "$log"
}
trap cleanup EXIT

# Whether a client gets an answer from the display: glxinfo (GLX, which the
# tests need) where it is installed, else xdpyinfo, else only the socket.
# Each try is bounded, so a server that accepts but never answers is left.
answers() {
  if command -v glxinfo >/dev/null; then
    DISPLAY="$1" timeout 10 glxinfo -B >/dev/null 2>&1
  elif command -v xdpyinfo >/dev/null; then
    DISPLAY="$1" timeout 10 xdpyinfo >/dev/null 2>&1
  else
    [ -S "/tmp/.X11-unix/X${1#:}" ]
  fi
}

# -noreset: by default the server resets when its last client leaves, and a
# client connecting during that reset is refused ("Couldn't open X11
# display"): between the readiness check below and the first test, and
# between any two tests run one after the other.
display=""
start=$((200 + $$ % 600))
for n in $(seq "$start" $((start + 40))); do
  # a lock file, or a socket without one, means another server has the number
  [ -e "/tmp/.X$n-lock" ] && continue
  [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset +extension GLX >"$log" 2>&1 &
  xvfbpid=$!
  # The display is ours once its lock file names our server (another server
  # that took the number in the meantime answers on the same socket while
  # ours fails and exits) and a client gets an answer; up to 60 s under load.
  deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if ! kill -0 "$xvfbpid" 2>/dev/null; then break; fi
    owner=$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock" || true)
    if [ "$owner" = "$xvfbpid" ] && answers ":$n" && kill -0 "$xvfbpid" 2>/dev/null; then
      display=$n
      break
    fi
    sleep 0.05
  done
  [ -n "$display" ] && break
  kill "$xvfbpid" 2>/dev/null || true
  wait "$xvfbpid" 2>/dev/null || true
  xvfbpid=""
done
if [ -z "$display" ]; then
  echo "xvfb.sh: Xvfb did not start:" >&2
  cat "$log" >&2
  exit 1
fi
export DISPLAY=":$display"
export MORVELT_REQUIRE_GL=1

status=0
"$@" || status=$?
exit $status
