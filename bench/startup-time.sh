#!/bin/sh
# Measures start-up offscreen: runs bench_startup a few times, each with a
# fresh temporary HOME and XDG folders, and prints its figures, the wall time
# of the whole run and the boot-stage lines of the last run's launch log.
# Usage: bench/startup-time.sh [path/to/bench_startup] [runs]
bin=${1:-build-bench/bench/bench_startup}
runs=${2:-5}
[ -x "$bin" ] || { echo "no bench_startup at $bin (build the bench target first)" >&2; exit 1; }

i=1
while [ "$i" -le "$runs" ]; do
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vellora-bench.XXXXXX") || exit 1
    mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/runtime"
    chmod 700 "$dir/runtime"
    start=$(date +%s%N)
    HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
        XDG_RUNTIME_DIR="$dir/runtime" QT_QPA_PLATFORM=offscreen "$bin" 2>/dev/null
    end=$(date +%s%N)
    echo "run $i: whole process $(( (end - start) / 1000000 )) ms"
    if [ "$i" -eq "$runs" ]; then
        log=$(find "$dir/data" -name launch.log | head -n 1)
        [ -n "$log" ] && grep -F '[boot +' "$log"
    fi
    rm -rf "$dir"
    i=$((i + 1))
done
