#!/bin/sh
# Runs one test program with a fresh HOME and XDG folders of its own and the
# offscreen platform, then removes the folders.
dir=$(mktemp -d "${TMPDIR:-/tmp}/vellora-test.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT INT TERM
export HOME="$dir/home"
export XDG_CONFIG_HOME="$dir/config"
export XDG_DATA_HOME="$dir/data"
export XDG_CACHE_HOME="$dir/cache"
export XDG_RUNTIME_DIR="$dir/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A temporary folder of its own, open to all as /tmp is: in test mode the
# program keeps the folder of its stand-in locks there, never the user's.
export TMPDIR="$dir/tmp"
mkdir -p "$TMPDIR"
chmod 1777 "$TMPDIR"
export QT_QPA_PLATFORM=offscreen
# Qt keeps process-lifetime allocations that leak checking would report.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# Qt Test ends any one function after five minutes, a limit a long function
# can reach on a loaded machine under the sanitizers: the test's own time-out
# is the safety net, so this one stands above it.
export QTEST_FUNCTION_TIMEOUT="${QTEST_FUNCTION_TIMEOUT:-1800000}"
# No session bus: the credential store is replaced in tests.
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
"$@"
