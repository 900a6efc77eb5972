#!/usr/bin/env bash
# Runs a table of random coupled lines through both builds of the simulator and holds each
# against its exact DC and its converged ladder; prints a row per line and a summary, and
# writes each failing line's decks to a folder (cpl_table_failed unless --failed names one):
#   scripts/cpl_table.sh [--seed S|S1-S2] [--count N] [--first I] [--jobs J] [--build DIR]
#                        [--precision double|extended|both] [--kind table|fast|long]
#                        [--failed DIR] [--program PATH] [DECK...]
# The tests run seed 20270101 with 64 lines; any other seed draws other lines of the same
# shapes, and a range of seeds (1-10) makes one table of them all. --kind fast draws lines
# whose edges are 1/100 to 1/20 of their fastest delay (default steps, or tmax a fiftieth of
# the rise, held to 1 %), --kind long lines of 100 m to 1e6 m over their first tens of
# nanoseconds; both are held against the exact line (its 2n-port by a damped inverse FFT).
# With decks named, those decks are the table (tests/fixtures/cpl holds the reported ones).
# The build folder (build by default) gets the cpl_table program built first. With --program another build's corvena
# runs the double build's decks (its batch runs).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"
args=()
failed=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build)
      [ $# -ge 2 ] || { echo "cpl_table.sh: --build needs a folder" >&2; exit 2; }
      build="$2"
      shift 2
      ;;
    --failed)
      failed=1
      args+=("$1" "${2:-}")
      shift 2 || shift
      ;;
    *)
      args+=("$1")
      shift
      ;;
  esac
done
[ "$failed" = 1 ] || args+=(--failed "$PWD/cpl_table_failed")
if [ ! -f "$build/build.ninja" ]; then
  "$here/scripts/build.sh" "$build" --target cpl_table
else
  cmake --build "$build" --target cpl_table >/dev/null
fi
exec "$build/tests/cpl_table" "${args[@]}"
