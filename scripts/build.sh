#!/usr/bin/env bash
# Configures and builds into a build folder:
#   scripts/build.sh [build-dir] [cmake options...] [--target NAME...]
# Without --target everything is built; with it, only those targets and what they link.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$here/build}"
shift || true
"$here/scripts/setup.sh"
# Where a compiler cache serves the compilers, paths inside the checkout are hashed relative to
# it, so that a fresh checkout anywhere reuses what an earlier one compiled.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
fi
# Both precisions by default, also in a build folder configured before the extended build
# was; a later -DCORVENA_ALTERNATE=OFF among the options wins.
options=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--target" ]; then
    [ $# -ge 2 ] || { echo "build.sh: --target needs a name" >&2; exit 2; }
    targets+=(--target "$2")
    shift 2
  else
    options+=("$1")
    shift
  fi
done
cmake -S "$here" -B "$dir" -G Ninja -DCORVENA_ALTERNATE=ON ${options[@]+"${options[@]}"} >/dev/null
cmake --build "$dir" -j "$(nproc)" ${targets[@]+"${targets[@]}"}
