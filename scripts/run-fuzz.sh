#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time: run-fuzz.sh BUILD_DIR SECONDS.
# New inputs go to a working corpus in the build folder; the seeds in tests/fuzz stay as they are.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?build folder}"
seconds="${2:-60}"
status=0

for target in state preset; do
    corpus="$build/fuzz-corpus/$target"
    mkdir -p "$corpus"
    echo "== fuzz: $target for $seconds s"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/tests/fuzz/velmora_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/fuzz-$target-" \
        "$corpus" "$top/tests/fuzz/seeds/$target" 2>"$build/fuzz-$target.log"; then
        echo "fuzz: $target FAILED, see $build/fuzz-$target.log and the artifact next to it"
        tail -n 40 "$build/fuzz-$target.log"
        status=1
    else
        grep -E "^stat::number_of_executed_units|^Done" "$build/fuzz-$target.log" || true
    fi
done
exit "$status"
