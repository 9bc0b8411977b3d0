#!/usr/bin/env bash
# Runs a plug-in validator on the built bundle: run-validator.sh [--under-x] TOOL BUNDLE [ARG...].
# TOOL comes from PATH, else from shared/tools beside the project; where neither has it the
# test is skipped (exit 77), never passed. --under-x runs it under xvfb-run for editor tests.
# run-validator.sh --find TOOL only says which binary a run would use, or why it would skip.
set -euo pipefail
skip=77
top="$(cd "$(dirname "$0")/../.." && pwd)"
shared_tools="$(dirname "$top")/shared/tools"

find_tool() {
    if command -v "$1" >/dev/null; then
        command -v "$1"
    elif [ -x "$shared_tools/$1" ]; then
        echo "$shared_tools/$1"
    else
        echo "$1 is neither on PATH nor in $shared_tools"
        return 1
    fi
}

if [ "${1:-}" = --find ]; then
    found="$(find_tool "${2:?tool}")" || found="$found; its tests are skipped"
    echo "$found"
    exit 0
fi

under_x=0
if [ "${1:-}" = --under-x ]; then under_x=1; shift; fi
tool="${1:?tool}"
bundle="${2:?bundle}"
shift 2

if [ ! -d "$bundle" ]; then
    echo "FAIL: no bundle at $bundle (build the VELMORA_VST3 target first)"
    exit 1
fi
path="$(find_tool "$tool")" || { echo "SKIPPED: $path"; exit "$skip"; }

command=("$path" "$@" "$bundle")
if [ "$under_x" = 1 ]; then
    if ! command -v xvfb-run >/dev/null; then
        echo "SKIPPED: xvfb-run is not installed; $tool's editor tests need an X display"
        exit "$skip"
    fi
    command=(xvfb-run -a "${command[@]}")
fi

# The validators and the plug-in may write settings and presets: never into the user's folders.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run" \
    VELMORA_PRESET_DIR="$home/presets"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# pluginval takes any option it is not given from the environment (SKIP_GUI_TESTS=1 and the like).
unset SKIP_GUI_TESTS DISABLED_TESTS REPEAT RANDOMISE RANDOM_SEED STRICTNESS_LEVEL TIMEOUT_MS \
    SAMPLE_RATES BLOCK_SIZES DATA_FILE OUTPUT_DIR VST3VALIDATOR VERBOSE VALIDATE

echo "$tool: $path"
# Any failure fails the test, whatever the code (a validator's 77 must not read as skipped).
"${command[@]}" || { status=$?; echo "FAIL: $tool exited with $status"; exit 1; }
