#!/usr/bin/env bash
# The main job, offline: starts the dedicated server on 127.0.0.1, writes a
# "servers.cfg" naming it in a scratch folder, and runs the scanner there for
# three scans without asking the master server (-o). Succeeds only when a
# scan printed the server's line; otherwise shows the server's log and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${MORVELT_BIN:-$(pwd)/build/bin}
run=$(mktemp -d)
server=
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }; rm -rf "$run"' EXIT

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

description="Demo server on loopback"
( cd "$run" && exec "$bin/morveltserver" -i127.0.0.1 "-n$description" >"$run/server.log" 2>&1 ) &
server=$!
sleep 1

failed() {
  echo "demo: $1" >&2
  if [ -n "$server" ] && ! kill -0 "$server" 2>/dev/null; then
    wait "$server" && code=0 || code=$?
    server=
    echo "demo: the server ended with status $code" >&2
  fi
  echo "--- server log:" >&2
  cat "$run/server.log" >&2
  exit 1
}
kill -0 "$server" 2>/dev/null || failed "the server did not start"

cd "$run"
printf '// servers connected to are added here automatically\n\naddserver 127.0.0.1\n' > servers.cfg
status=0
"$bin/vudezuze" -o -s3 | tee scan.log || status=$?
echo "--- servers.cfg after the run:"
cat servers.cfg

# the server's line ends with its name and description: "...|127.0.0.1|<description>"
[ "$status" -eq 0 ] || failed "the scanner ended with status $status"
grep -qF "|127.0.0.1|$description" scan.log || failed "no scan showed the server on 127.0.0.1"
