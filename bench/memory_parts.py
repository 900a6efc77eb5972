#!/usr/bin/env python3
"""What holds the memory of large linear circuits, and how it grows with their size.

Runs our batch program (and ngspice, when installed) on RC ladders, RC meshes (a resistor
between neighbours of an n x n grid of nodes, a capacitor from each node to ground, `.tran 1u
1m`) and resistor grids (`.op`, as in wholerun.py) of several sizes. Each program runs under
GNU time for its peak resident size; ours runs once more while its memory map is read every
few milliseconds, and the reading with the largest resident total is broken down:

  heap      the C library's heap (the netlist, the circuit, devices, node tables, ...)
  blocks    the anonymous mappings of 4 MB and more, largest first: the factorisation's
            recorded forms (op-code list, interpreter stream, generated code), the matrix
            arena, the segment scan's column copy of a window processed in the raw file and
            the raw writer's window buffer of a window held in memory (each size over the
            record size R is shown as a number of whole records)
  rest      everything else (program image, libraries, stacks, small mappings)

The last line of each family fits a power law to the peak sizes (1 is linear growth).

With --parts (and heaptrack installed) ours runs once more under heaptrack, and the bytes
that were allocated at the heap's peak are printed by part, from the functions on their
allocation's call stack (the first part in PARTS whose pattern matches any frame):

  column copy     the segment scan's column-major copy of a window
  scan sums       the midpoint rewrite's per-column sums
  scan state      the scan's and the ringing filter's per-column and per-record scratch
  window buffers  the raw writer's gathered records and chunks
  record copies   the copies of the solution that the output thread gathers records from
  column plan     the raw writer's per-column sources and runs
  vectors         the plot's per-vector descriptions
  factorisation   the sparse matrix and its recorded forms
  device arrays   the resistors' and capacitors' load and output arrays
  resistor sums   the load's kept sums of the resistors (see CKTload)
  circuit         the circuit, its nodes, instances and state vectors
  netlist         the deck's cards, names and tables
  other           the rest

    bench/memory_parts.py [--corvena build/src/app/corvena] [--family ladder mesh grid]
                          [--sizes N ...] [--parts] [--no-peer] [--keep DIR]
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wholerun  # noqa: E402


def rc_mesh(n):
    node = lambda r, c: "m%d_%d" % (r, c)
    lines = ["* %d x %d RC mesh" % (n, n), "V1 %s 0 PULSE(0 1 0 10u 10u 200u 400u)" % node(0, 0)]
    k = 0
    for r in range(n):
        for c in range(n):
            if c + 1 < n:
                k += 1
                lines.append("R%d %s %s 1k" % (k, node(r, c), node(r, c + 1)))
            if r + 1 < n:
                k += 1
                lines.append("R%d %s %s 1k" % (k, node(r, c), node(r + 1, c)))
            lines.append("C%d %s 0 1n" % (r * n + c, node(r, c)))
    lines += [".tran 1u 1m", ".end", ""]
    return "\n".join(lines)


FAMILIES = {
    "ladder": [(n, lambda n=n: wholerun.rc_ladder(n, ".tran 1u 1m")) for n in (3000, 10000, 30000)],
    "mesh": [(n, lambda n=n: rc_mesh(n)) for n in (50, 100, 141)],
    "grid": [(n, lambda n=n: wholerun.resistor_grid(n)) for n in (30, 50, 100)],
}


# The parts of --parts: a name and a pattern of the functions or files on the call stack.
PARTS = [
    ("column copy", r"ColumnsOf"),
    ("scan sums", r"RewriteInFile|SegmentScan<.*>::Rewrite|\bRewrite \("),
    ("scan state", r"SegmentScan|\bFill\b|PlotTolerances|ScanWindow|StreamedStep|FilterRinging|"
                   r"ReserveKeep|Relinearize"),
    ("window buffers", r"DeferredRecord|DeferredAppend"),
    ("record copies", r"CopyForTasks|CopyOf|recordjob"),
    ("column plan", r"PlanOf|MakeRuns"),
    ("vectors", r"BeginPlot|addDataDesc"),
    ("factorisation", r"\((spcompile|spbuild|spalloc|spfactor|spsolve|sputils)\.cpp\)"),
    ("device arrays", r"\((resload|capload)\.cpp\)"),
    ("resistor sums", r"KeepBase|ResistorElements"),
    ("circuit", r"CKTsetup|CKTcrtElt|CKTnewNode|CKTmkNode|NIreinit|NIiter|cktalloc"),
    ("netlist", r"\((reader|inptables|inp2elem|inp2pass|inptok|trash)\.cpp\)"),
]


def heap_parts(args, cwd):
    """Bytes live at the heap's peak by part (see PARTS), from a run under heaptrack."""
    data = os.path.join(cwd, "parts")
    subprocess.run(["heaptrack", "-o", data] + args, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    found = [n for n in os.listdir(cwd) if n.startswith("parts.")]
    if not found:
        return None
    trace = os.path.join(cwd, found[0])
    stacks = os.path.join(cwd, "parts.stacks")
    subprocess.run(["heaptrack_print", "-f", trace, "--flamegraph-cost-type", "peak", "-F", stacks],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    parts = {name: 0 for name, _ in PARTS}
    parts["other"] = 0
    patterns = [(name, re.compile(pattern)) for name, pattern in PARTS]
    with open(stacks) as f:
        for line in f:
            frames, _, count = line.rstrip("\n").rpartition(" ")
            if not count.isdigit():
                continue
            name = next((name for name, pattern in patterns if pattern.search(frames)), "other")
            parts[name] += int(count)
    os.remove(trace)
    os.remove(stacks)
    return parts


def peak_rss(args, cwd, env=None):
    fd, report = tempfile.mkstemp(prefix="rss-")
    os.close(fd)
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + args, cwd=cwd, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        kb = int(f.read().split()[-1])
    os.unlink(report)
    return kb / 1024.0


def sampled_parts(args, cwd):
    """The mappings (start line, resident KB) of the reading with the largest resident total."""
    proc = subprocess.Popen(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    best, bestTotal = [], 0
    while proc.poll() is None:
        try:
            with open("/proc/%d/smaps" % proc.pid) as f:
                text = f.read()
        except OSError:
            break
        maps = []
        for line in text.split("\n"):
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                maps.append([line, 0])
            elif line.startswith("Rss:") and maps:
                maps[-1][1] = int(line.split()[1])
        total = sum(m[1] for m in maps)
        if total > bestTotal:
            best, bestTotal = maps, total
        time.sleep(0.01)
    proc.wait()
    return best


def record_size(path):
    try:
        with open(path, "rb") as f:
            head = f.read(1 << 16).decode("latin-1")
        v = int(re.search(r"No\. Variables:\s*(\d+)", head).group(1))
        return 8 + 4 * (v - 1)
    except (OSError, AttributeError):
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corvena", default=os.path.join(HERE, "..", "build", "src", "app", "corvena"))
    parser.add_argument("--family", nargs="*", default=list(FAMILIES))
    parser.add_argument("--sizes", type=int, nargs="*", default=None,
                        help="sizes of the chosen families (sections, or nodes per side)")
    parser.add_argument("--parts", action="store_true",
                        help="the heap at its peak by part, under heaptrack")
    parser.add_argument("--keep", default=None)
    parser.add_argument("--no-peer", action="store_true",
                        help="leave ngspice out (its runs of the large meshes take minutes)")
    opts = parser.parse_args()
    if opts.parts and not shutil.which("heaptrack"):
        print("--parts needs heaptrack", file=sys.stderr)
        return 1
    makers = {"ladder": lambda n: wholerun.rc_ladder(n, ".tran 1u 1m"), "mesh": rc_mesh,
              "grid": wholerun.resistor_grid}
    if opts.sizes:
        for family in opts.family:
            FAMILIES[family] = [(n, lambda n=n, f=family: makers[f](n)) for n in opts.sizes]
    ours = os.path.abspath(opts.corvena)
    if not os.access("/usr/bin/time", os.X_OK):
        print("needs GNU time (/usr/bin/time)", file=sys.stderr)
        return 1
    peer = None if opts.no_peer else shutil.which("ngspice")
    root = opts.keep or tempfile.mkdtemp(prefix="corvena-memparts-")
    print("%-8s %6s %9s %9s %8s %8s  %s" % ("family", "size", "ours MB", "peer MB", "heap MB",
                                            "rest MB", "blocks MB (records of R bytes)"))
    for family in opts.family:
        sizes, peaks = [], []
        for size, make in FAMILIES[family]:
            d = os.path.join(root, "%s%d" % (family, size))
            os.makedirs(d, exist_ok=True)
            name = "%s%d.cir" % (family, size)
            with open(os.path.join(d, name), "w") as f:
                f.write(make())
            mb = peak_rss([ours, "-b", name], d)
            pmb = peak_rss([peer, "-b", "-r", "peer.raw", "-o", "peer.log", name], d,
                           dict(os.environ, HOME=d)) if peer else None
            maps = sampled_parts([ours, "-b", name], d)
            R = record_size(os.path.join(d, name[:-4] + ".raw"))
            heap = sum(kb for line, kb in maps if "[heap]" in line) / 1024.0
            blocks = sorted((kb for line, kb in maps
                             if kb >= 4096 and "[heap]" not in line and line.split()[-1][0] != "/"
                             and len(line.split()) == 5), reverse=True)
            rest = sum(kb for _, kb in maps) / 1024.0 - heap - sum(blocks) / 1024.0
            text = ", ".join("%.1f" % (kb / 1024.0) + (" (%d)" % (kb * 1024 // R) if R else "")
                             for kb in blocks[:5])
            print("%-8s %6d %9.1f %9s %8.1f %8.1f  %s" % (family, size, mb,
                                                         "%9.1f" % pmb if pmb else "-", heap,
                                                         rest, text))
            if opts.parts:
                parts = heap_parts([ours, "-b", name], d)
                if parts:
                    print("%-8s %6s  heap at its peak: %s" % (
                        "", "", ", ".join("%s %.1f" % (k, v / 1048576.0)
                                          for k, v in parts.items() if v >= 52429)))
            sys.stdout.flush()
            # The size of the circuit: sections of a ladder, nodes of a mesh or grid.
            sizes.append(size if family == "ladder" else size * size)
            peaks.append(mb)
        if len(sizes) > 1:
            n = len(sizes)
            xs, ys = [math.log(s) for s in sizes], [math.log(p) for p in peaks]
            mx, my = sum(xs) / n, sum(ys) / n
            slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
            print("%-8s growth exponent of the peak with the circuit's size: %.2f" % (family, slope))
    if not opts.keep:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
