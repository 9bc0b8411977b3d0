#!/usr/bin/env bash
# Builds everything and runs every test: unit, host, page, validator and real-time-safety tests
# (RealtimeSanitizer's runtime around the audio thread's calls), the unit tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer (clang, with float-cast-overflow), the
# state's concurrency test under ThreadSanitizer, and the fuzz targets (clang) for about a minute each.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
cd "$top"
jobs="${VELMORA_JOBS:-$(nproc)}"

scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build/sanitize-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
    -DVELMORA_BUILD_BENCH=OFF
cmake --build build/sanitize-clang -j "$jobs" --target velmora_unit_tests

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON -DVELMORA_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target state_concurrency_tests

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
    -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF
cmake --build build/fuzz -j "$jobs" --target velmora_fuzz_state velmora_fuzz_preset

status=0
echo "== fuzz targets"
scripts/run-fuzz.sh build/fuzz "${VELMORA_FUZZ_SECONDS:-60}" || status=1

echo "== sanitizer build: unit tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize-clang -L unit -j "$jobs" --output-on-failure || status=1

echo "== thread sanitizer build: the state under concurrent use"
ctest --test-dir build/tsan -L tsan --output-on-failure || status=1

echo "== release build: all tests"
ctest --test-dir build/release -j "$jobs" --output-on-failure || status=1
exit "$status"
