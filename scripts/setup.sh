#!/usr/bin/env bash
# Installs what is missing, builds every program into build/bin/ and runs the
# main job once: the scanner against a dedicated server it starts on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
bash scripts/demo.sh
