#!/usr/bin/env bash
# Runs test programs whole, each as one process with its tests in a random order, as a user's
# session runs many windows and runs one after another (ctest gives every test a process of
# its own, so it never sees one test spoil the next):
#   scripts/shuffled.sh BUILD_DIR BINARY...
# A BINARY is a name under BUILD_DIR/tests or a path. Each program runs once, with the seed
# printed before it starts (SHUFFLE_SEED=N runs every program with that seed again), in a
# fresh HOME and temporary folder of its own, on Qt's offscreen platform and with the fixture
# folder that ctest gives the tests. The programs run side by side, at most as many as there
# are processors; the output of one that fails is printed, and any failure fails the script.
# BINARY:N runs a long program as N processes side by side, each whole over its share of the
# tests (gtest's shards), shuffled.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -lt 2 ]; then
  echo "usage: scripts/shuffled.sh BUILD_DIR BINARY..." >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
shift
# A whole program gets as long as ctest gives each of its tests, several times over.
limit="${SHUFFLE_TIMEOUT:-1800}"
jobs="$(nproc)"
# The logs and homes of this invocation, apart from any other one's on the same build folder;
# kept when a program fails, removed when all pass.
mkdir -p "$build/shuffled"
work="$(mktemp -d "$build/shuffled/run.XXXXXX")"

programs=()  # one entry a process: the program, its share and the count of shares
given=()
for b in "$@"; do
  asked="$b"
  shares=1
  if [[ "$b" =~ ^(.*):([0-9]+)$ ]]; then
    b="${BASH_REMATCH[1]}"
    shares="${BASH_REMATCH[2]}"
    [ "$shares" -ge 1 ] || { echo "shuffled: $b: no shares" >&2; exit 2; }
  fi
  case "$b" in
    */*) exe="$b" ;;
    *) exe="$build/tests/$b" ;;
  esac
  if [ ! -x "$exe" ]; then
    echo "shuffled: no test program $exe" >&2
    exit 2
  fi
  for ((k = 0; k < shares; k++)); do
    programs+=("$exe $k $shares")
    given+=("$asked")
  done
done

# The name of a process's log: the program's, and its share where it has several.
run_name() {
  local exe share shares
  read -r exe share shares <<<"$1"
  if [ "$shares" -eq 1 ]; then basename "$exe"; else echo "$(basename "$exe").$share-of-$shares"; fi
}

# One program, whole and shuffled, in its own HOME and temporary folder; its output in
# $work/NAME.log, its result in $work/NAME.rc.
run_one() {
  local exe share shares seed="$2" name home start rc
  read -r exe share shares <<<"$1"
  name="$(run_name "$1")"
  home="$(mktemp -d "$work/$name.home.XXXXXX")"
  mkdir -p "$home/tmp" "$home/runtime"
  chmod 700 "$home/runtime"
  start=$SECONDS
  rc=0
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u DISPLAY -u WAYLAND_DISPLAY \
      HOME="$home" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp" TEST_TMPDIR="$home/tmp/" \
      QT_QPA_PLATFORM=offscreen CORVENA_FIXTURES="$here/tests/fixtures" \
      GTEST_TOTAL_SHARDS="$shares" GTEST_SHARD_INDEX="$share" \
      timeout --kill-after=30 "$limit" "$exe" --gtest_shuffle --gtest_random_seed="$seed" \
      >"$work/$name.log" 2>&1 || rc=$?
  echo "$rc $((SECONDS - start)) $seed" >"$work/$name.rc"
  # A passing program's files go; a failing one's stay beside its log.
  if [ "$rc" -eq 0 ]; then rm -rf "$home"; fi
}

pids=()
for exe in "${programs[@]}"; do
  # gtest takes seeds 1..99999 (0 would mean the clock).
  seed="${SHUFFLE_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}"
  echo "shuffled: $(run_name "$exe") --gtest_shuffle --gtest_random_seed=$seed"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$exe" "$seed" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

failed=0
for i in "${!programs[@]}"; do
  name="$(run_name "${programs[$i]}")"
  rc=1 took=0 seed=unknown
  [ -f "$work/$name.rc" ] && read -r rc took seed <"$work/$name.rc"
  if [ "$rc" -eq 0 ]; then
    echo "shuffled: $name passed (${took} s)"
    continue
  fi
  failed=1
  case "$rc" in
    124|137) why="timed out after $limit s" ;;
    *) why="exit status $rc"
       if [ "$rc" -gt 128 ]; then why="killed by signal $((rc - 128))"; fi ;;
  esac
  echo "---- $name: last lines of $work/$name.log" >&2
  tail -80 "$work/$name.log" >&2
  echo "shuffled: $name FAILED ($why, ${took} s); again with: SHUFFLE_SEED=$seed" \
       "scripts/shuffled.sh $build ${given[$i]}" >&2
done
if [ "$failed" -eq 0 ]; then rm -rf "$work"; fi
exit "$failed"
