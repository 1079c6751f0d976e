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

display=""
start=$((200 + $$ % 600))
for n in $(seq "$start" $((start + 40))); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp +extension GLX >"$log" 2>&1 &
  xvfbpid=$!
  # up once its socket is there; gone again when another server took the number
  for _ in $(seq 100); do
    if ! kill -0 "$xvfbpid" 2>/dev/null; then break; fi
    # the socket appears before the server answers: where glxinfo is there,
    # wait until it gets a GLX answer
    if [ -S "/tmp/.X11-unix/X$n" ] && { ! command -v glxinfo >/dev/null || DISPLAY=":$n" glxinfo -B >/dev/null 2>&1; }; then
      display=$n; break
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
