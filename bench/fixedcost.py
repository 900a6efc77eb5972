#!/usr/bin/env python3
"""Fixed costs of a batch run: the start of the program, and its end after the raw file.

Each run of `corvena -b` is traced with perf (an uprobe on main and a few system-call
tracepoints; needs perf and the right to trace, as root) and cut into phases:

    start   exec of the program to main() (the loader, relocations, static set-up)
    run     main() to the close of the last raw file (netlist, set-up, analysis, output)
    end     that close to the moment the waiting parent gets the exit status (run
            summary, log, the freeing of the run, the process's exit and its unmapping)

The circuits are written once into a scratch folder per build; with --base a second build
runs in the same rotation (ours, base, ours, base, ...). Each build finds the files of its
own previous run in place, as a user's repeated runs do (a build that truncates a file whose
writing-out another build started would wait for it). Prints medians.

    bench/fixedcost.py [--corvena build/src/app/corvena] [--base OTHER/corvena]
                       [--reps 5] [--only NAME ...]
"""
import argparse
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
    ("divider", lambda: "* divider\nV1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n.op\n.end\n"),
    ("ladder1k", lambda: rc_ladder(1000, ".tran 1u 1m")),
    ("ladder10k", lambda: rc_ladder(10000, ".tran 1u 1m")),
    ("ladder30k", lambda: rc_ladder(30000, ".tran 1u 1m")),
    ("ac10k", lambda: rc_ladder(10000, ".ac lin 1000 1k 1meg")),
]

EVENTS = ["sched:sched_process_exec", "syscalls:sys_enter_ftruncate", "syscalls:sys_exit_close",
          "syscalls:sys_enter_exit_group", "syscalls:sys_exit_wait4"]


def add_probe(program, name):
    """An uprobe on the program's main(); returns its event name."""
    out = subprocess.run(["perf", "probe", "-q", "-x", program, "-a", "%s=main" % name],
                         capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit("perf probe failed on %s: %s" % (program, out.stderr.strip()))
    listed = subprocess.run(["perf", "probe", "-l"], capture_output=True, text=True).stdout
    for line in listed.splitlines():
        event = line.split()[0] if line.split() else ""
        if event.endswith(":" + name):
            return event
    raise SystemExit("the probe on %s is not listed" % program)


def phases(program, probe, folder, netlist, trace):
    """One traced run: (start, run, end) in seconds, or None when a mark is missing."""
    events = sum((["-e", e] for e in EVENTS + [probe]), [])
    command = "'%s' -b '%s' >/dev/null 2>&1; true" % (program, netlist)
    subprocess.run(["perf", "record", "-q", "-o", trace] + events + ["--", "sh", "-c", command],
                   cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    text = subprocess.run(["perf", "script", "-i", trace, "-F", "pid,tid,time,event,trace"],
                          capture_output=True, text=True).stdout
    child = None
    exec_t = main_t = last_truncate = raw_closed = exit_t = reaped = None
    for line in text.splitlines():
        parts = line.split(None, 4)
        if len(parts) < 4:
            continue
        pid, tid = (int(x) for x in parts[0].split("/")) if "/" in parts[0] else (int(parts[0]),) * 2
        t = float(parts[1].rstrip(":"))
        event = parts[2].rstrip(":")
        rest = parts[3] if len(parts) > 3 else ""
        if event.endswith(":" + probe.split(":")[1]):
            child, main_t = pid, t
        elif event.endswith("sched_process_exec") and os.path.basename(program) in line:
            exec_t = t
        elif child is not None and pid == child and tid == child:
            if event.endswith("sys_enter_ftruncate"):
                last_truncate, raw_closed = t, None
            elif event.endswith("sys_exit_close") and last_truncate is not None and raw_closed is None:
                raw_closed = t
            elif event.endswith("sys_enter_exit_group"):
                exit_t = t
        elif child is not None and event.endswith("sys_exit_wait4"):
            try:
                if int(line.rsplit("0x", 1)[1], 16) == child:
                    reaped = t
            except (IndexError, ValueError):
                pass
    if None in (exec_t, main_t, raw_closed, exit_t, reaped):
        return None
    return main_t - exec_t, raw_closed - main_t, reaped - raw_closed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corvena", default=os.path.join(HERE, "..", "build", "src", "app", "corvena"))
    parser.add_argument("--base", default=None, help="another build of ours, run alternately")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--only", nargs="*", default=None)
    args = parser.parse_args()
    if not shutil.which("perf"):
        raise SystemExit("perf is not installed")

    programs = [("ours", os.path.abspath(args.corvena))]
    if args.base:
        programs.append(("base", os.path.abspath(args.base)))
    root = tempfile.mkdtemp(prefix="corvena-fixed")
    probes = []
    try:
        for k, (_, program) in enumerate(programs):
            probes.append(add_probe(program, "fixedcost%d_%d" % (os.getpid(), k)))
        trace = os.path.join(root, "trace.data")
        print("%-10s %-5s %9s %9s %9s" % ("circuit", "build", "start ms", "run s", "end ms"))
        for name, make in CIRCUITS:
            if args.only and name not in args.only:
                continue
            text = make()
            folders = {}
            for label, _ in programs:
                folders[label] = os.path.join(root, name, label)
                os.makedirs(folders[label])
                with open(os.path.join(folders[label], name + ".cir"), "w") as f:
                    f.write(text)
            results = {label: [] for label, _ in programs}
            for _ in range(args.reps):
                for (label, program), probe in zip(programs, probes):
                    p = phases(program, probe, folders[label], name + ".cir", trace)
                    if p:
                        results[label].append(p)
            for label, _ in programs:
                got = results[label]
                if not got:
                    print("%-10s %-5s   (no complete trace)" % (name, label))
                    continue
                med = [statistics.median(x[i] for x in got) for i in range(3)]
                print("%-10s %-5s %9.2f %9.3f %9.1f" % (name, label, med[0] * 1e3, med[1], med[2] * 1e3))
        with open("/proc/loadavg") as f:
            print("load average: %s" % " ".join(f.read().split()[:3]))
    finally:
        for probe in probes:
            subprocess.run(["perf", "probe", "-q", "-d", probe], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
