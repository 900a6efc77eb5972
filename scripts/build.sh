#!/usr/bin/env bash
# Configures and builds into a build folder: scripts/build.sh [build-dir] [cmake options...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$here/build}"
shift || true
"$here/scripts/setup.sh"
# Both precisions by default, also in a build folder configured before the extended build
# was; a later -DCORVENA_ALTERNATE=OFF among the options wins.
cmake -S "$here" -B "$dir" -G Ninja -DCORVENA_ALTERNATE=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
