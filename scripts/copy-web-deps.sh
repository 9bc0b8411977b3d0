#!/usr/bin/env bash
# Copies the page's front-end library and fonts from node_modules into web/, where the page and the
# embedded resource table expect them. Neither is committed; npm pins their versions.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
mods="$top/node_modules"
web="$top/web"

if [ ! -d "$mods/juce-framework-frontend-mirror" ]; then
    echo "copy-web-deps: node_modules is missing; run scripts/install-deps.sh first" >&2
    exit 1
fi

mkdir -p "$web/juce" "$web/assets/fonts"
cp "$mods/juce-framework-frontend-mirror/index.js" \
   "$mods/juce-framework-frontend-mirror/check_native_interop.js" "$web/juce/"

for w in 400 500 600; do
    cp "$mods/@fontsource/barlow/files/barlow-latin-$w-normal.woff2" "$web/assets/fonts/Barlow-$w.woff2"
    cp "$mods/@fontsource/barlow-semi-condensed/files/barlow-semi-condensed-latin-$w-normal.woff2" \
       "$web/assets/fonts/BarlowSemiCondensed-$w.woff2"
done

# One notice for both families: their copyright line, then the licence text they share.
{
    echo "Barlow and Barlow Semi Condensed"
    echo "Copyright 2017 The Barlow Project Authors (https://github.com/jpt/barlow)"
    tail -n +2 "$mods/@fontsource/barlow/LICENSE"
} > "$web/assets/fonts/OFL-Barlow.txt"
