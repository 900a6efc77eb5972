#!/usr/bin/env bash
# Builds everything and runs every test: each in a process of its own (ctest), then the window
# programs each whole in one process, its tests shuffled (scripts/shuffled.sh).
#   scripts/test.sh [build-dir] [cmake options...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$here/build}"
shift || true
"$here/scripts/build.sh" "$dir" "$@"
# Scratch files go to a folder of this build's own, so that two builds testing at once never
# share a temporary file name.
mkdir -p "$dir/tmp"
dir="$(cd "$dir" && pwd)"
TMPDIR="$dir/tmp" TEST_TMPDIR="$dir/tmp/" \
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600
# The window programs once more, each whole as one process with its tests in a random order,
# as a user's session opens and closes many windows in one process.
"$here/scripts/shuffled.sh" "$dir" windows_tests viewer_tests editors_tests dialogs_tests app_tests
