#!/usr/bin/env bash
# Builds everything and runs every test.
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
