#!/usr/bin/env bash
# Installs what is missing, builds the plug-in in Release, installs VELMORA.vst3 into
# ~/.vst3 and renders the built-in test signal through the installed plug-in to out.wav.
# Extra arguments go to the render tool (for example --set variant=Master).
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
cd "$top"

scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)" --target VELMORA_VST3 velmora_bundle_helper velmora-render

bundle="build/release/plugin/VELMORA_artefacts/Release/VST3/VELMORA.vst3"
installed="$HOME/.vst3/VELMORA.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$installed"
cp -R "$bundle" "$installed"
echo "installed: $installed"

# Without arguments, show the correction at work: Shape and Compress start at 0 in a new instance.
[ "$#" -gt 0 ] || set -- --set shape=50 --set compress=50 --set speed=100
build/release/tools/velmora-render out.wav --plugin "$installed" "$@"
