#!/usr/bin/env bash
# Installs what is missing, generates the game's data (data/, packages/morvelt/),
# builds every program into build/bin/ and runs the
# main job once: the scanner against a dedicated server it starts on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
/usr/bin/python3 scripts/makedata.py
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
bash scripts/demo.sh
