#!/usr/bin/env bash
# Builds everything and runs every test: unit, host and page tests, then the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
cd "$top"
jobs="$(nproc)"

scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_BENCH=OFF
cmake --build build/sanitize -j "$jobs" --target velmora_unit_tests

status=0
echo "== sanitizer build: unit tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize -L unit -j "$jobs" --output-on-failure || status=1

echo "== release build: all tests"
ctest --test-dir build/release -j "$jobs" --output-on-failure || status=1
exit "$status"
