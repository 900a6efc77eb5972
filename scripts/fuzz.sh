#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs each for a
# bounded time from its seed corpus. A crash, a sanitizer report, a leak or a hang (one input
# running longer than the per-input timeout of 25 s) fails the run; the input is then in
# <build>/artifacts and belongs in tests/fixtures/fuzz as a regression case. The targets that
# simulate hold each run to a work budget of their own (fuzz/fuzz_run.h), so a slow deck ends
# early instead of tripping the timeout; FUZZ_BUDGET_ABORT=1 turns an exhausted budget into a
# finding.
#   scripts/fuzz.sh [--build-only | --run-only] [build-dir] [seconds per target]
# --build-only builds the targets and gathers the seeds; --run-only fuzzes what an earlier
# --build-only left. LOAD_LIMIT, when set, keeps the build from starting jobs while the
# machine's load average is above it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
step=all
case "${1:-}" in
  --build-only) step=build; shift ;;
  --run-only) step=run; shift ;;
esac
dir="${1:-$here/build-fuzz}"
# Absolute: the targets that run decks move into their input's folder, and a relative artifact
# prefix would put a finding there, in a folder removed at exit.
dir="$(realpath -m "$dir")"
seconds="${2:-60}"
# Every fuzz/<name>.cpp is the target fuzz_<name> (fuzz/CMakeLists.txt), built and run here.
targets=()
for f in "$here"/fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
seeds="$dir/seeds"
if [ "$step" != run ]; then
  "$here/scripts/setup.sh"
  # The compiler cache, where installed, serves clang too (it fronts only gcc by its links).
  launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$dir" -G Ninja -DCORVENA_FUZZ=ON \
    ${launcher[@]+"${launcher[@]}"} \
    -DCORVENA_BENCH=OFF -DCORVENA_ALTERNATE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" \
    ${LOAD_LIMIT:+-- -l "$LOAD_LIMIT"}

  # Seeds: the netlists of the fixtures and examples, the regression inputs of each target, a
  # small deck of every device family for the run target, and raw files and logs written by
  # the simulator for the readers.
  rm -rf "$seeds"
  for t in "${targets[@]}"; do mkdir -p "$seeds/$t"; done
  mkdir -p "$dir/artifacts"
  find "$here/tests/fixtures" "$here/examples" -type f \
       \( -name '*.cir' -o -name '*.lib' -o -name '*.sub' -o -name '*.inc' \) \
       -exec cp -t "$seeds/netlist" --backup=numbered {} +
  for t in "${targets[@]}"; do
    [ -d "$here/tests/fixtures/fuzz/$t" ] && cp -r "$here/tests/fixtures/fuzz/$t/." "$seeds/$t/"
  done
  raws="$(mktemp -d)"
  for f in "$here/examples/divider.cir" "$here"/tests/fixtures/e2e/*.cir \
           "$here"/tests/fixtures/ctrl/*.cir "$here"/tests/fixtures/stepped/*.cir; do
    b="$(basename "$f" .cir)"
    cp "$(dirname "$f")"/* "$raws/" 2>/dev/null || true
    (cd "$raws" && "$here/build/src/app/corvena" -b "$b.cir" >/dev/null 2>&1 || true)
    for r in "$raws"/*.raw; do [ -f "$r" ] && mv "$r" "$seeds/rawfile/$b-$(basename "$r")"; done
    [ -f "$raws/$b.log" ] && mv "$raws/$b.log" "$seeds/logs/$b.log"
  done
  rm -rf "$raws"
  cp "$here"/tests/fixtures/fuzz/rawfile/* "$seeds/rawfile/" 2>/dev/null || true
  # Data files with the log beside them (the .step lines of a stepped set) and with plot
  # settings, as the waveform document opens them.
  for r in "$here"/tests/fixtures/viewer/*.raw; do
    b="$(basename "$r" .raw)"
    [ -f "${r%.raw}.log" ] || continue
    { cat "$r"; printf '\n--log--\n'; cat "${r%.raw}.log"; } >"$seeds/rawfile/doc-$b"
    cp "${r%.raw}.log" "$seeds/logs/viewer-$b.log"
    for p in "$here"/tests/fixtures/fuzz/plotsettings/*.plt; do
      { cat "$r"; printf '\n--log--\n'; cat "${r%.raw}.log"; printf '\n--plt--\n'; cat "$p"; } \
        >"$seeds/rawfile/doc-$b-$(basename "$p" .plt)"
    done
  done
  # Sheets and symbols behind the byte that picks their reader: 0 sheet, 1 symbol (the binary
  # readers start from the text files too, and from the regression inputs).
  n=0
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    case "$f" in
      *.asc) { printf '\000'; cat "$f"; } >"$seeds/schematic/asc-$n" ;;
      *.asy) { printf '\001'; cat "$f"; } >"$seeds/schematic/asy-$n" ;;
    esac
  done < <(find "$here/tests/fixtures/schematic" "$here/lib/sym" -type f \( -name '*.asc' -o -name '*.asy' \) -print0)
  # Sheets with the other files of their folder behind them ("--- name" lines), so that their
  # own symbols, block symbols and sub-sheets are found beside them.
  for d in "$here/tests/fixtures/schematic" "$here/tests/fixtures/schematic/netlist" "$here/examples"; do
    for f in "$d"/*.asc; do
      [ -f "$f" ] || continue
      n=$((n + 1))
      {
        printf '\000'
        cat "$f"
        for g in "$d"/*.asy "$d"/*.asc; do
          [ -f "$g" ] && [ "$g" != "$f" ] || continue
          printf '\n--- %s\n' "$(basename "$g")"
          cat "$g"
        done
      } >"$seeds/schematic/folder-$n"
    done
  done
  cp "$here"/tests/fixtures/fuzz/schematic/* "$seeds/schematic/" 2>/dev/null || true
  cp "$here"/lib/cmp/standard.{cap,ind,bead,res} "$seeds/cmpdb/"
  cp "$here"/lib/cmp/standard.{bjt,dio,jft,mos} "$seeds/modeldb/"
  # A target that nothing above gave seeds would start from nothing: name it and fail.
  for t in "${targets[@]}"; do
    if [ -z "$(ls -A "$seeds/$t")" ]; then
      echo "fuzz_$t has no seeds (tests/fixtures/fuzz/$t or a rule above)" >&2
      exit 1
    fi
  done
fi
[ "$step" = build ] && exit 0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The targets run side by side, one process each, so the step takes about the time of one.
run_target() {
  local t="$1" start=$SECONDS
  # The fuzzer may add inputs to a working copy of the corpus, never to the seeds in git.
  local work="$dir/corpus/$t"
  rm -rf "$work"
  mkdir -p "$work"
  # A target's dictionary of words its inputs take, where it has one (fuzz/<name>.dict).
  local dict=()
  [ -f "$here/fuzz/$t.dict" ] && dict=(-dict="$here/fuzz/$t.dict")
  if ! "$dir/fuzz/fuzz_$t" "$work" "$seeds/$t" ${dict[@]+"${dict[@]}"} \
        -max_total_time="$seconds" -timeout=25 \
        -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/$t-" >"$dir/fuzz_$t.log" 2>&1; then
    echo "fuzz_$t: a finding, see $dir/fuzz_$t.log and $dir/artifacts" >&2
    tail -40 "$dir/fuzz_$t.log" >&2
    return 1
  fi
  echo "fuzz_$t: $((SECONDS - start)) s, $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$dir/fuzz_$t.log" || true)"
}
pids=()
for t in "${targets[@]}"; do
  run_target "$t" &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do
  wait "$p" || status=1
done
exit $status
