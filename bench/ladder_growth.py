#!/usr/bin/env python3
"""How the time of a run grows with the circuit's size, for two builds run in turn.

The circuits (--circuit, one or more, generated as in wholerun.py): RC ladders of so many
sections (`.tran 1u 1m`, the default), level-1 CMOS ring oscillators of so many stages (`.tran
0.1n 1u`), sine-driven chains of so many resistor-diode-capacitor branches (`.tran 1n 5u`), and
the same branches as so many instances of one subcircuit (subckt).
With --setup each runs a tiny analysis instead (`.tran 1p 2p`: about a thousand points of the
ring and twenty of the others, whatever the size), so that reading, expansion, setup, model
binding, matrix building, the save list and the raw header make most of the time.
Each circuit is written once into a scratch folder; every
repetition then runs each size with both builds in turn (ours, base; then base, ours; ...),
so that a change of the machine's load touches both builds and all sizes alike. Prints, per
circuit, build and size, the median whole-run wall time and, with --threads, the median CPU
seconds of the simulation thread (cpu-clock samples of the process's first thread taken by
`perf record`, in runs of their own; the files are synced to the disk after each run, outside
the timing), each with its ratio to the first size's figure (the median
of each repetition's own ratio), the time per unit of size, and the exponent of a power law fitted
to all sizes (1 is linear growth; the median of each repetition's own fit).

    bench/ladder_growth.py [--corvena build/src/app/corvena] [--base OTHER/corvena]
                           [--circuit ladder | mosring | diodes | subckt ...] [--setup]
                           [--sizes 10000 30000 | --sizes 1000 3000 10000 30000]
                           [--reps 5] [--threads] [--keep DIR]

    bench/ladder_growth.py --circuit mosring diodes [--setup]   # both families
"""
import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wholerun  # noqa: E402

# cpu-clock samples every this many nanoseconds of a thread's CPU time.
PERIOD_NS = 250000

def subckt_cells(cells):
    """The diode chain's branches as instances of one subcircuit, all on the input node."""
    lines = ["* %d subcircuit instances of a resistor-diode-capacitor cell" % cells,
             "VIN in 0 SIN(0 2 1Meg)", ".subckt cell a b", "R1 a m 1k", "D1 m b dsw",
             "C1 b 0 10p", ".ends", ".model dsw d is=1e-14 rs=5 n=1.05 cjo=2p tt=2n bv=75 ibv=1u"]
    lines += ["X%d in c%d cell" % (k, k) for k in range(1, cells + 1)]
    lines += [".options plotwinsize=0", ".tran 1n 5u 0 1n", ".end", ""]
    return "\n".join(lines)


# Each circuit's generator of a given size, its default sizes and the name of its unit.
CIRCUITS = {
    "ladder": (lambda n: wholerun.rc_ladder(n, ".tran 1u 1m"), [10000, 30000], "section"),
    "mosring": (lambda n: wholerun.mos_ring(1, n), [51, 101, 201, 501], "stage"),
    "diodes": (wholerun.diode_chain, [100, 1000, 3000, 10000], "branch"),
    "subckt": (subckt_cells, [1000, 3000, 10000, 30000], "instance"),
}
# Each circuit's analysis and the tiny one that --setup puts in its place.
TINY = {
    "ladder": (".tran 1u 1m", ".tran 1p 2p"),
    "mosring": (".tran 0.1n 1u", ".tran 1p 2p"),
    "diodes": (".tran 1n 5u 0 1n", ".tran 1p 2p 0 1p"),
    "subckt": (".tran 1n 5u 0 1n", ".tran 1p 2p 0 1p"),
}


def wall(prog, cir, cwd):
    start = time.perf_counter()
    rc = subprocess.run([prog, "-b", cir], cwd=cwd, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode
    seconds = time.perf_counter() - start
    if rc != 0:
        raise SystemExit("%s exited with %d on %s" % (prog, rc, cir))
    # The raw file goes to the disk now rather than during the next run.
    os.sync()
    return seconds


def main_thread_seconds(prog, cir, cwd):
    """The simulation thread's CPU seconds, from cpu-clock samples of a fixed period."""
    data = os.path.join(cwd, "perf.data")
    subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-c", str(PERIOD_NS), "-o", data,
                    "--", prog, "-b", cir], cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    out = subprocess.run(["perf", "report", "-i", data, "--stdio", "-n", "--sort", "pid"],
                         cwd=cwd, capture_output=True, text=True, check=True).stdout
    os.remove(data)
    os.sync()
    # Lines: "  overhead  samples  tid:name"; the simulation thread is the process's first.
    threads = {}
    for line in out.splitlines():
        m = re.match(r"\s*[\d.]+%\s+(\d+)\s+(\d+):", line)
        if m:
            threads[int(m.group(2))] = int(m.group(1))
    if not threads:
        raise SystemExit("no samples in the perf record of %s" % cir)
    return threads[min(threads)] * PERIOD_NS * 1e-9


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corvena", default=os.path.join(HERE, "..", "build", "src", "app", "corvena"))
    parser.add_argument("--base", default=None, help="another build, run alternately")
    parser.add_argument("--circuit", choices=sorted(CIRCUITS), nargs="+", default=["ladder"])
    parser.add_argument("--setup", action="store_true",
                        help="a tiny analysis in place of each circuit's own")
    parser.add_argument("--sizes", type=int, nargs="+", default=None)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--threads", action="store_true",
                        help="also the simulation thread's CPU time (perf record runs)")
    parser.add_argument("--keep", default=None, help="write the netlists and outputs here")
    opts = parser.parse_args()
    if len(opts.circuit) > 1 and opts.sizes:
        print("--sizes goes with one circuit only", file=sys.stderr)
        return 1
    for circuit in opts.circuit:
        rc = measure(opts, circuit)
        if rc:
            return rc
    return 0


def measure(opts, circuit):
    make, sizes, unit = CIRCUITS[circuit]
    if opts.setup:
        full, tiny = TINY[circuit]
        make = lambda n, make=make: make(n).replace(full, tiny)
    sizes = opts.sizes or sizes

    progs = [("ours", os.path.abspath(opts.corvena))]
    if opts.base:
        progs.append(("base", os.path.abspath(opts.base)))
    for name, prog in progs:
        if not os.access(prog, os.X_OK):
            print("no program at %s (%s)" % (prog, name), file=sys.stderr)
            return 1
    if opts.threads and not shutil.which("perf"):
        print("perf is not installed: --threads needs it", file=sys.stderr)
        return 1
    root = os.path.join(opts.keep, circuit) if opts.keep else tempfile.mkdtemp(
        prefix="corvena-growth-")
    os.makedirs(root, exist_ok=True)
    try:
        # Every repetition runs every size, so that each size's runs meet the same loads.
        dirs = {}
        for size in sizes:
            for name, _ in progs:
                dirs[(name, size)] = os.path.join(root, str(size), name)
                os.makedirs(dirs[(name, size)], exist_ok=True)
                with open(os.path.join(dirs[(name, size)], "c%d.cir" % size), "w") as f:
                    f.write(make(size))
        walls = {key: [] for key in dirs}
        threads = {key: [] for key in dirs}
        for rep in range(opts.reps):
            order = progs if rep % 2 == 0 else list(reversed(progs))
            for size in sizes:
                cir = "c%d.cir" % size
                for name, prog in order:
                    walls[(name, size)].append(wall(prog, cir, dirs[(name, size)]))
                if opts.threads:
                    for name, prog in order:
                        threads[(name, size)].append(
                            main_thread_seconds(prog, cir, dirs[(name, size)]))
        def median(values):
            return statistics.median(values) if values else None

        def growth(series, name, size):
            # Each repetition's own ratio to the first size: loads that change between
            # repetitions touch both of its runs alike.
            a, b = series[(name, size)], series[(name, sizes[0])]
            return median([x / y for x, y in zip(a, b)]) if a else None

        def exponent(series, name):
            # Least-squares slope of log time over log size, one fit per repetition.
            xs = [math.log(size) for size in sizes]
            mx = sum(xs) / len(xs)
            fits = []
            for rep in range(opts.reps):
                ys = [math.log(series[(name, size)][rep]) for size in sizes]
                my = sum(ys) / len(ys)
                fits.append(sum((x - mx) * (y - my) for x, y in zip(xs, ys)) /
                            sum((x - mx) ** 2 for x in xs))
            return median(fits)

        with open("/proc/loadavg") as f:
            load = f.read().split()[:3]
        print("%s%s: load average at the end %s; medians of %d" % (
            circuit, " (tiny analysis)" if opts.setup else "", " ".join(load), opts.reps))
        print("%-6s %8s %10s %8s %10s %10s %8s" % ("build", "size", "wall s", "x first",
                                                   "us/" + unit, "thread s", "x first"))
        figures = {}
        for name, _ in progs:
            for size in sizes:
                w, t = median(walls[(name, size)]), median(threads[(name, size)])
                figures[(name, size)] = (w, t)
                row = "%-6s %8d %10.3f %8.2f %10.2f" % (name, size, w, growth(walls, name, size),
                                                        w / size * 1e6)
                if t is not None:
                    row += " %10.3f %8.2f" % (t, growth(threads, name, size))
                print(row)
        if len(sizes) > 2:
            for name, _ in progs:
                row = "%s %s: exponent of the fit, wall %.3f" % (circuit, name,
                                                                 exponent(walls, name))
                if opts.threads:
                    row += ", thread %.3f" % exponent(threads, name)
                print(row)
        if opts.base:
            for size in sizes:
                w, t = figures[("ours", size)]
                bw, bt = figures[("base", size)]
                row = "ours/base at %d: wall %.3f" % (size, w / bw)
                if t is not None:
                    row += ", thread %.3f" % (t / bt)
                print(row)
    finally:
        if not opts.keep:
            shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
