#!/usr/bin/env python3
"""What the compression windows cost the simulation thread: per-thread CPU samples of RC ladders.

Runs each ladder (`.tran 1u 1m`, 1e4 and 3e4 sections by default) through our batch program
and a base build in turn, once as it is (for the wall time) and once under
`perf record -e cpu-clock`, and prints the medians of the wall time, of the simulation
thread's samples (the process's first thread), of all other threads' samples, and of the
simulation thread's samples in the functions that the cache misses of its data show most
(the capacitor load, the factorisation, the solve, the matrix clear, the record copies, the
truncation test). With --nowindows each program also runs the ladder with
`.options plotwinsize=0` (no segment scan: only the ringing filter and the writes stream
through the shared cache besides the simulation).

    bench/window_cache.py [--corvena build/src/app/corvena] [--base OTHER/corvena]
                          [--reps 5] [--sizes 10000 30000] [--nowindows] [--freq 4000]
"""
import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wholerun  # noqa: E402

# The simulation thread's functions shown one by one: a name and what its symbol contains.
FUNCTIONS = [("load", "LoadRun4"), ("factor", "spcFactorRecorded"),
             ("solve", "Substitution|spcSolveRecorded"), ("clear", "spClearToValues"),
             ("memmove", "memmove"), ("trunc", "LeastRadicand")]


def sampled_run(program, netlist, cwd, freq):
    """Wall seconds (of a run without perf), the first thread's samples, the other threads'
    samples and the first thread's samples per function."""
    start = time.perf_counter()
    proc = subprocess.run([program, "-b", netlist], cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError("%s exited with %d" % (program, proc.returncode))
    data = os.path.join(cwd, "perf.data")
    proc = subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", str(freq), "-o", data,
                           program, "-b", netlist], cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    if proc.returncode != 0:
        raise RuntimeError("%s exited with %d under perf" % (program, proc.returncode))
    out = subprocess.run(["perf", "script", "-i", data, "-F", "pid,tid,ip,sym"],
                         capture_output=True, text=True).stdout
    per = collections.Counter()
    funcs = collections.Counter()
    pid = None
    for line in out.splitlines():
        parts = line.split()
        if not parts:
            continue
        p, _, t = parts[0].partition("/")
        per[int(t)] += 1
        pid = int(p)
        if int(t) == pid:
            sym = " ".join(parts[2:])
            for name, keys in FUNCTIONS:
                if any(k in sym for k in keys.split("|")):
                    funcs[name] += 1
                    break
    os.remove(data)
    main = per.get(pid, 0)
    return wall, main, sum(per.values()) - main, funcs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corvena", default=os.path.join(HERE, "..", "build", "src", "app", "corvena"))
    parser.add_argument("--base", default=None)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--sizes", type=int, nargs="*", default=[10000, 30000])
    parser.add_argument("--nowindows", action="store_true")
    parser.add_argument("--freq", type=int, default=4000)
    opts = parser.parse_args()
    if not shutil.which("perf"):
        print("perf is not installed", file=sys.stderr)
        return 1
    programs = [("ours", os.path.abspath(opts.corvena))]
    if opts.base:
        programs.append(("base", os.path.abspath(opts.base)))
    root = tempfile.mkdtemp(prefix="corvena-windowcache-")
    try:
        print("%-8s %-6s %-7s %7s %7s %7s" % ("size", "build", "windows", "wall s", "main", "others")
              + "".join(" %7s" % name for name, _ in FUNCTIONS))
        for size in opts.sizes:
            variants = [("on", "")]
            if opts.nowindows:
                variants.append(("off", ".options plotwinsize=0"))
            runs = []
            for vname, extra in variants:
                for pname, program in programs:
                    d = os.path.join(root, "%d-%s-%s" % (size, pname, vname))
                    os.makedirs(d)
                    text = wholerun.rc_ladder(size, ".tran 1u 1m")
                    if extra:
                        text = text.replace(".end\n", extra + "\n.end\n")
                    with open(os.path.join(d, "lad.cir"), "w") as f:
                        f.write(text)
                    runs.append((pname, vname, program, d, []))
            for rep in range(opts.reps):
                # The order turns every repetition, so that no build always follows another.
                order = runs[rep % len(runs):] + runs[:rep % len(runs)]
                for pname, vname, program, d, results in order:
                    results.append(sampled_run(program, "lad.cir", d, opts.freq))
                    for name in os.listdir(d):
                        if name.endswith(".raw"):
                            os.remove(os.path.join(d, name))
            for pname, vname, program, d, results in runs:
                wall = statistics.median(r[0] for r in results)
                main_ = statistics.median(r[1] for r in results)
                others = statistics.median(r[2] for r in results)
                per = [statistics.median(r[3][name] for r in results) for name, _ in FUNCTIONS]
                print("%-8d %-6s %-7s %7.3f %7d %7d" % (size, pname, vname, wall, main_, others)
                      + "".join(" %7d" % v for v in per))
            sys.stdout.flush()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
