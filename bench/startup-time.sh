#!/bin/sh
# Measures start-up offscreen and, when Xvfb is installed, under a virtual X
# display: bench_startup prints the first frame of the program and of a bare
# Qt Quick Controls window on the same display, each run in fresh temporary
# folders.
# Usage: bench/startup-time.sh [path/to/bench_startup] [runs] [display number]
bin=${1:-build-bench/bench/bench_startup}
runs=${2:-7}
display=${3:-84}
[ -x "$bin" ] || { echo "no bench_startup at $bin (build the bench target first)" >&2; exit 1; }

echo "== offscreen"
QT_QPA_PLATFORM=offscreen "$bin" --runs "$runs" 2>/dev/null
command -v Xvfb >/dev/null || exit 0
Xvfb ":$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
echo "== Xvfb :$display"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$bin" --runs "$runs" 2>/dev/null
kill "$xvfb"
