#!/usr/bin/env bash
# The main job, offline: starts the dedicated server on 127.0.0.1, writes a
# "servers.cfg" naming it in a scratch folder, and runs the scanner there for
# three scans without asking the master server (-o).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${MORVELT_BIN:-$(pwd)/build/bin}
run=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$run"' EXIT

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

( cd "$run" && exec "$bin/morveltserver" -i127.0.0.1 "-nDemo server on loopback" >"$run/server.log" 2>&1 ) &
server=$!
sleep 1

cd "$run"
printf '// servers connected to are added here automatically\n\naddserver 127.0.0.1\n' > servers.cfg
"$bin/vudezuze" -o -s3
echo "--- servers.cfg after the run:"
cat servers.cfg
