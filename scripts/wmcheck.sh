#!/usr/bin/env bash
# The window tests that need a real window manager (their suites' names begin with
# "UnderWindowManager"; elsewhere they skip): a virtual X server on a free display, openbox
# on it, and windows_tests run there on Qt's X11 platform with a fresh home and temporary
# folder. Fails on any failure; ends its own processes on exit.
#   scripts/wmcheck.sh [BUILD_DIR]
# The packages it needs (Xvfb, openbox, xdotool, xprop) come from scripts/setup.sh.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$(cd "${1:-$here/build}" && pwd)"
exe="$dir/tests/windows_tests"
cmake --build "$dir" --target windows_tests >/dev/null
for tool in Xvfb openbox xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "wmcheck: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

work="$(mktemp -d)"
xvfb_pid="" wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && wait "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local limit="$1"
  shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# The server picks a free display itself and writes its number to the file.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! wait_for 20 test -s "$work/display"; then
  cat "$work/xvfb.log" >&2
  echo "wmcheck: the X server did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -p "$work/home/tmp" "$work/home/runtime"
chmod 700 "$work/home/runtime"
HOME="$work/home" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
# The window manager is up once it names its check window on the root window.
if ! wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'; then
  cat "$work/openbox.log" >&2
  echo "wmcheck: openbox did not start on $DISPLAY" >&2
  exit 1
fi
echo "wmcheck: openbox on $DISPLAY"

rc=0
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u WAYLAND_DISPLAY \
    HOME="$work/home" XDG_RUNTIME_DIR="$work/home/runtime" TMPDIR="$work/home/tmp" \
    TEST_TMPDIR="$work/home/tmp/" CORVENA_FIXTURES="$here/tests/fixtures" \
    CORVENA_WINDOW_MANAGER=1 QT_QPA_PLATFORM=xcb \
    timeout --kill-after=30 900 "$exe" --gtest_filter='UnderWindowManager*' 2>&1 |
  tee "$work/tests.log" || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "wmcheck: the tests under the window manager failed (exit status $rc)" >&2
  exit 1
fi
# A test that skipped, or none at all, means the window manager was not reached.
if grep -q '^\[  SKIPPED \]' "$work/tests.log" || ! grep -qE '^\[  PASSED  \] [1-9]' "$work/tests.log"; then
  echo "wmcheck: the tests under the window manager did not all run" >&2
  exit 1
fi
echo "wmcheck: passed"
