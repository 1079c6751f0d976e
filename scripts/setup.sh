#!/usr/bin/env bash
# Installs what is missing, generates the game's data (data/, packages/morvelt/,
# and after the build the rpg module's map, models and sounds),
# builds every program into build/bin/ and runs the
# main job once: the scanner against a dedicated server it starts on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."

# MORVELT_JOBS caps the build's jobs (default: one per core)
jobs=${MORVELT_JOBS:-$(nproc)}
case $jobs in
  ''|*[!0-9]*|0) echo "MORVELT_JOBS must be a positive number, not \"$jobs\"" >&2; exit 1 ;;
esac

bash scripts/deps.sh
/usr/bin/python3 scripts/makedata.py
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
# the rpg module's stand-in data, written with the engine's own map writer
build/bin/makerpgdata . >/dev/null
bash scripts/demo.sh
