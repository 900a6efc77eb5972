#!/usr/bin/env bash
# The include rules of the floors (ARCHITECTURE.md): nothing outside src/app includes a header
# under it, and the circuit core (src/spice/ckt) includes no family's header, only what all
# families share (spice/dev/devsup). Prints each offending line and fails on one.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
status=0
up=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]app/' src --include='*.h' --include='*.cpp' \
       | grep -v '^src/app/')
if [ -n "$up" ]; then
  echo "$up"
  echo "headers under src/app included from outside it (see above)" >&2
  status=1
fi
fam=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]spice/dev/' src/spice/ckt \
        --include='*.h' --include='*.cpp' | grep -vE '[<"]spice/dev/devsup/')
if [ -n "$fam" ]; then
  echo "$fam"
  echo "family headers included from src/spice/ckt (see above)" >&2
  status=1
fi
exit $status
