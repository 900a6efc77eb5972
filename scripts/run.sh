#!/usr/bin/env bash
# Builds the batch program (and only what it links) and runs a netlist in batch mode, then
# shows the log it wrote.
#   scripts/run.sh [netlist]      (default: examples/divider.cir)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/build.sh" "$here/build" --target corvena || exit 1
netlist="${1:-$here/examples/divider.cir}"
"$here/build/src/app/corvena" -b "$netlist"
status=$?
log="${netlist%.*}.log"
if [ -f "$log" ]; then
  echo "---- $log"
  cat "$log"
fi
echo "---- corvena exited with status $status"
exit $status
