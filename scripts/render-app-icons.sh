#!/usr/bin/env bash
# Renders icons/app-{16,32,48,64,128,256}.png from icons/app.svg. Run it after
# changing the drawing and commit the PNG files it writes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S "$root/scripts/render-app-icons" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/render-app-icons" "$root/icons/app.svg" "$root/icons"
