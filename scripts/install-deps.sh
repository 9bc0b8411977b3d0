#!/usr/bin/env bash
# Installs what the build and the tests need, only when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    juce-modules-source juce-tools libfftw3-dev
    libgtest-dev libbenchmark-dev
    libwebkit2gtk-4.1-dev libjson-glib-dev
    xvfb xauth imagemagick xdotool x11-utils twm
    chromium nodejs npm
    clang libclang-rt-14-dev clang-19 libclang-rt-19-dev
    locales
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Node and npm may come from elsewhere than Debian on a developer's machine.
if command -v node >/dev/null && command -v npm >/dev/null; then
    missing=("${missing[@]/nodejs}")
    missing=("${missing[@]/npm}")
fi
read -r -a missing <<< "${missing[*]:-}"

if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Tests run under decimal-comma and Turkish locales as well as C.
needed_locales=()
for l in de_DE.UTF-8 fr_FR.UTF-8 tr_TR.UTF-8; do
    locale -a 2>/dev/null | grep -qix "${l%%.*}.utf-\?8" || needed_locales+=("$l")
done
if [ "${#needed_locales[@]}" -gt 0 ]; then
    echo "Generating locales: ${needed_locales[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    for l in "${needed_locales[@]}"; do
        if grep -q "^# *$l UTF-8" /etc/locale.gen; then
            $SUDO sed -i "s/^# *$l UTF-8/$l UTF-8/" /etc/locale.gen
        elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
            echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
        fi
    done
    $SUDO locale-gen >/dev/null
fi

# The page's script library and fonts come from npm, pinned in package-lock.json.
top="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$top/package.json" ]; then
    if [ ! -d "$top/node_modules" ] || [ "$top/package-lock.json" -nt "$top/node_modules/.package-lock.json" ]; then
        (cd "$top" && npm ci --no-audit --no-fund --loglevel=error)
    fi
    "$top/scripts/copy-web-deps.sh"
fi
