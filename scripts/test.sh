#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs every
# test twice (a normal build, and one under AddressSanitizer and
# UndefinedBehaviorSanitizer), then runs every fuzz target for a short while.
# Ends with ctest's summary of the sanitizer run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# MORVELT_JOBS caps the work: the build's jobs, ctest's parallel tests and
# the fuzz targets running at once (default: one per core).
jobs=${MORVELT_JOBS:-$(nproc)}
case $jobs in
  ''|*[!0-9]*|0) echo "MORVELT_JOBS must be a positive number, not \"$jobs\"" >&2; exit 1 ;;
esac
fuzzseconds=${MORVELT_FUZZ_SECONDS:-30}

# Every fuzz target starts from its seeds in fuzz/corpus/<target>/: a target
# without them would fuzz from nothing and nobody would notice.
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  if [ ! -d "fuzz/corpus/$name" ] || [ -z "$(ls -A "fuzz/corpus/$name")" ]; then
    echo "fuzz $name: no seeds in fuzz/corpus/$name/" >&2
    exit 1
  fi
done

# the layer and component tables of docs/architecture.md against the code
python3 scripts/layers.py --check docs/architecture.md

bash scripts/deps.sh

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

echo "== game data"
/usr/bin/python3 scripts/makedata.py

echo "== fuzz build"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMORVELT_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
# the rpg module's stand-in data, written with the engine's own map writer
build/bin/makerpgdata . >/dev/null

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVELT_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"

# Fuzz targets run in the background while the tests run, at most $jobs at
# once; each leaves its exit status beside its log.
echo "== fuzzing each target for ${fuzzseconds}s, at most $jobs at once"
mkdir -p build-fuzz/runs
rm -f build-fuzz/runs/*.status
fuzztargets=()
fuzzall() {
  for target in build-fuzz/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="build-fuzz/runs/$name"
    mkdir -p "$corpus"
    # md3 surfaces can share one vertex block only in files far larger than
    # libFuzzer's default input size
    maxlen=()
    [ "$name" = md3_fuzz ] && maxlen=(-max_len=524288)
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    ( cd build-fuzz/runs && ASAN_OPTIONS=quarantine_size_mb=16:detect_leaks=0 "$root/$target" -max_total_time="$fuzzseconds" -timeout=10 -rss_limit_mb=2048 \
        "${maxlen[@]}" -print_final_stats=1 "$root/$corpus" "$root/fuzz/corpus/$name" >"$root/build-fuzz/runs/$name.log" 2>&1 \
      && echo 0 >"$root/build-fuzz/runs/$name.status" || echo $? >"$root/build-fuzz/runs/$name.status" ) &
  done
  wait
}
for target in build-fuzz/fuzz/*_fuzz; do
  if [ -x "$target" ]; then fuzztargets+=("$(basename "$target")"); fi
done
fuzzall &
fuzzer=$!

# Tests talk only to 127.0.0.0/8; the GL tests (label "gl") draw through an
# Xvfb that scripts/xvfb.sh starts for each pass and stops after it. Where we may (root, with unshare and ip),
# they run in a network namespace of their own that has nothing but the
# loopback interface, so a stray name lookup or address fails here instead
# of leaving the machine.
isolated() {
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null \
     && unshare -n true 2>/dev/null; then
    unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
  else
    "$@"
  fi
}

status=0
echo "== tests, normal build"
( cd build && isolated bash "$root/scripts/xvfb.sh" ctest -j "$jobs" --output-on-failure --timeout 900 ) || status=1

echo "== fuzz results"
wait "$fuzzer" || true
for name in "${fuzztargets[@]}"; do
  if [ "$(cat "build-fuzz/runs/$name.status" 2>/dev/null)" = 0 ]; then
    echo "fuzz $name: ok ($(grep -o 'stat::number_of_executed_units: [0-9]*' "build-fuzz/runs/$name.log" | awk '{print $2}') runs)"
  else
    echo "fuzz $name: FAILED"; tail -n 40 "build-fuzz/runs/$name.log"; status=1
  fi
done

echo "== tests, sanitizer build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/support/lsan.supp:print_suppressions=0}
( cd build-asan && isolated bash "$root/scripts/xvfb.sh" ctest -j "$jobs" --output-on-failure --timeout 900 ) || status=1

exit $status
