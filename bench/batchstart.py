#!/usr/bin/env python3
"""The start of a batch run, phase by phase, up to its first matrix ordering.

Each run of `corvena -b` is traced with perf through uprobes on main and on the functions
that bound the phases of the start (entry and return), and cut into:

    to first ordering  main() to the first spOrderAndFactor (the first time point's work)
    reading            InputDeck: the netlist read, conditioned and rewritten
    deck to parser     InputDeck's return to inp_dodeck (parameters, subcircuits, control cards)
    pass 2             INPpas2: the element cards parsed into instances and nodes
    setup              CKTsetup: matrix, device setups, topology checks
    plots              every BeginPlot (raw file, descriptions, header)

Builds given together run in rotation (a, b, a, b, ...), each in a folder of its own, so that
each finds the files of its own previous run as a user's repeated runs do. Prints medians and
minima in milliseconds. Needs perf and the right to trace (root).

    bench/batchstart.py [--reps 7] [--only ladder1k ac10k ...] BUILD [BUILD ...]
"""
import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wholerun import rc_ladder  # noqa: E402

CIRCUITS = [
    ("ladder1k", lambda: rc_ladder(1000, ".tran 1u 1m")),
    ("ladder10k", lambda: rc_ladder(10000, ".tran 1u 1m")),
    ("ac10k", lambda: rc_ladder(10000, ".ac lin 1000 1k 1meg")),
]

# Probe name, mangled symbol.
FUNCTIONS = [
    ("main", "main"),
    ("InputDeck", "_ZN6normal9InputDeckEP8_IO_FILEPKcPP5sCardS6_S6_S6_"),
    ("inp_dodeck", "_ZN6normal10inp_dodeckEP5sCardPcP9sWordlistS1_PKc"),
    ("INPpas2", "_ZN6normal7INPpas2EPNS_11sCKTcircuitEP5sCardPNS_10sINPtablesEPNS_8sTSKtaskE"),
    ("CKTsetup", "_ZN6normal8CKTsetupEPNS_11sCKTcircuitE"),
    ("BeginPlot", "_ZN6normal9BeginPlotEPNS_11sCKTcircuitEPKcS3_iPPcja"),
    ("spOrderAndFactor", "_ZN6normal16spOrderAndFactorEPNS_11MatrixFrameEPdddi"),
]

PHASES = ["to first ordering", "reading", "deck to parser", "pass 2", "setup", "plots"]


def add_probes(program, tag):
    """Entry and return probes on the program's phase functions; returns the event names."""
    symbols = {}
    listing = subprocess.run(["nm", program], capture_output=True, text=True).stdout
    for line in listing.splitlines():
        words = line.split()
        if len(words) == 3 and words[1] in "Tt":
            symbols.setdefault(words[2], words[0])
    wanted = []
    for name, symbol in FUNCTIONS:
        if symbol not in symbols:
            raise SystemExit("%s has no symbol %s" % (program, symbol))
        address = "0x" + symbols[symbol].lstrip("0")
        for suffix, spec in (("", address), ("R", address + "%return")):
            event = tag + name + suffix
            out = subprocess.run(["perf", "probe", "-q", "-x", program, "-a", "%s=%s" % (event, spec)],
                                 capture_output=True, text=True)
            if out.returncode != 0:
                raise SystemExit("perf probe failed on %s: %s" % (program, out.stderr.strip()))
            wanted.append(event)
    listed = subprocess.run(["perf", "probe", "-l"], capture_output=True, text=True).stdout
    events = []
    for line in listed.splitlines():
        words = line.split()
        if words and words[0].split(":")[-1].split("__")[0] in wanted:
            events.append(words[0])
    return events


def traced_run(program, events, tag, folder, netlist, trace):
    """One run: the phase times in ms, or None when a mark is missing."""
    args = ["perf", "record", "-q", "-o", trace]
    for e in events:
        args += ["-e", e]
    subprocess.run(args + [program, "-b", netlist], cwd=folder, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    text = subprocess.run(["perf", "script", "-i", trace, "-F", "time,event"],
                          capture_output=True, text=True).stdout
    first = {}
    open_at = {}
    inside = collections.defaultdict(float)
    for line in text.splitlines():
        words = line.split()
        if len(words) < 2:
            continue
        t = float(words[0].rstrip(":"))
        name = words[1].rstrip(":").split(":")[-1].replace("__return", "")[len(tag):]
        first.setdefault(name, t)
        if name.endswith("R"):
            base = name[:-1]
            if base in open_at:
                inside[base] += t - open_at.pop(base)
        else:
            open_at[name] = t
    if not all(k in first for k in ("main", "InputDeckR", "inp_dodeck", "spOrderAndFactor")):
        return None
    return {
        "to first ordering": (first["spOrderAndFactor"] - first["main"]) * 1e3,
        "reading": inside["InputDeck"] * 1e3,
        "deck to parser": (first["inp_dodeck"] - first["InputDeckR"]) * 1e3,
        "pass 2": inside["INPpas2"] * 1e3,
        "setup": inside["CKTsetup"] * 1e3,
        "plots": inside["BeginPlot"] * 1e3,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("builds", nargs="+", help="corvena programs to compare")
    parser.add_argument("--reps", type=int, default=7)
    parser.add_argument("--only", nargs="*", default=None)
    args = parser.parse_args()
    if not shutil.which("perf"):
        raise SystemExit("perf is not installed")
    programs = [os.path.abspath(b) for b in args.builds]
    tags = ["batchstart%d_%d" % (os.getpid(), k) for k in range(len(programs))]
    root = tempfile.mkdtemp(prefix="corvena-batchstart")
    try:
        events = [add_probes(p, t) for p, t in zip(programs, tags)]
        trace = os.path.join(root, "trace.data")
        print("load:", open("/proc/loadavg").read().split()[:3])
        for name, make in CIRCUITS:
            if args.only and name not in args.only:
                continue
            folders = []
            for k in range(len(programs)):
                folder = os.path.join(root, name, str(k))
                os.makedirs(folder)
                with open(os.path.join(folder, name + ".cir"), "w") as f:
                    f.write(make())
                folders.append(folder)
            got = [[] for _ in programs]
            for _ in range(args.reps):
                for k, program in enumerate(programs):
                    p = traced_run(program, events[k], tags[k], folders[k], name + ".cir", trace)
                    if p:
                        got[k].append(p)
            print(name)
            print("  %-20s" % "phase (ms)" + "".join("  %18s" % ("build %d med/min" % k)
                                                      for k in range(len(programs))))
            for phase in PHASES:
                cells = []
                for runs in got:
                    values = [r[phase] for r in runs]
                    cells.append("%9.2f/%-8.2f" % (statistics.median(values), min(values))
                                 if values else "%18s" % "-")
                print("  %-20s" % phase + "".join("  %18s" % c for c in cells))
        for k, program in enumerate(programs):
            print("build %d: %s" % (k, program))
    finally:
        for t in tags:
            subprocess.run(["perf", "probe", "-q", "-d", "probe_corvena:%s*" % t], capture_output=True)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
