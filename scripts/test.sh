#!/usr/bin/env bash
# Builds everything and runs every test.
#   scripts/test.sh [build-dir] [cmake options...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$here/build}"
shift || true
"$here/scripts/build.sh" "$dir" "$@"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600
