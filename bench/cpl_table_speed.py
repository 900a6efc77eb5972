#!/usr/bin/env python3
"""The coupled lines of a random table (or given line decks) run by our batch program and by
Debian's ngspice, deck by deck: the median wall time of each and the ratio ours / ngspice.

The decks are those the table checks (cpl_table --write), with every matrix written out, G
too (ngspice refuses a line without it). The two programs run each deck in turn (ours,
ngspice, ours, ...), so that a change of the machine's load touches both alike. A run that
fails or takes longer than --timeout seconds is named in its row.

    bench/cpl_table_speed.py [--build build] [--seed S] [--count N] [--first I] [--reps 3]
                             [--kind table|fast|long] [--timeout 300] [--limit 10] [DECK ...]

--kind draws the table's fast-edge or long lines (cpl_table --kind) in place of its own.

Where ngspice stops a deck short ("Timestep too small": its time would be that of a run it
gave up), the row is judged against the nearest deck it completes: the same deck with its
largest step (the fourth field of .tran) widened by 1.25 at a time, at most 8 times. A wider
largest step only shortens ngspice's run, so the ratio is if anything too high. The row says
by how much it was widened.

Prints a row per deck and the largest and median ratio; exits 1 when a deck's ratio is above
--limit or a run fails.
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
import wholerun  # noqa: E402


def timed(args, cwd, timeout, env=None):
    # The whole-run bench's blocking wait: a wait with a timeout polls, in steps of up to
    # 50 ms, which would be the measure of the short runs.
    elapsed, rc, _, _ = wholerun.run(args, cwd, env, timeout)
    if rc is None:
        return None, "timed out"
    return elapsed, None if rc == 0 else "exit %d" % rc


def widened(path, factor):
    """The deck at `path` with its .tran's largest step times `factor`, or None where it
    sets none."""
    with open(path) as f:
        lines = f.read().split("\n")
    for i, line in enumerate(lines):
        fields = line.split()
        if fields and fields[0].lower() == ".tran" and len(fields) >= 5:
            try:
                fields[4] = repr(float(fields[4]) * factor)
            except ValueError:
                return None
            lines[i] = " ".join(fields)
            return "\n".join(lines)
    return None


def nearest_completed(ngspice, name, work, timeout, env):
    """The name of the deck ngspice runs for `name`: itself where it completes, else the
    nearest widened one it does, with the factor; (None, None) where none does."""
    _, err = timed([ngspice, "-b", "-r", name + ".ng.raw", name], work, timeout, env)
    if not err:
        return name, 1.0
    for k in range(1, 9):
        factor = 1.25 ** k
        text = widened(os.path.join(work, name), factor)
        if text is None:
            break
        near = name[:-4] + ".near.cir.ng"
        with open(os.path.join(work, near), "w") as f:
            f.write(text)
        _, err = timed([ngspice, "-b", "-r", near + ".ng.raw", near], work, timeout, env)
        if not err:
            return near, factor
    return None, None


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    p.add_argument("--seed", type=int)
    p.add_argument("--count", type=int, default=8)
    p.add_argument("--first", type=int, default=0)
    p.add_argument("--reps", type=int, default=3)
    p.add_argument("--timeout", type=float, default=300)
    p.add_argument("--limit", type=float, default=10.0)
    p.add_argument("--kind", default="table", choices=("table", "fast", "long"))
    p.add_argument("decks", nargs="*")
    a = p.parse_args()
    corvena = os.path.join(a.build, "src", "app", "corvena")
    table = os.path.join(a.build, "tests", "cpl_table")
    ngspice = shutil.which("ngspice") or "/usr/bin/ngspice"
    for prog in (corvena, table, ngspice):
        if not os.access(prog, os.X_OK):
            sys.exit("cpl_table_speed: %s is not there (build the corvena and cpl_table targets)" % prog)
    work = tempfile.mkdtemp(prefix="cpl_speed")
    try:
        if a.decks:
            for d in a.decks:
                shutil.copy(d, work)
        else:
            args = [table, "--write", work, "--count", str(a.count), "--first", str(a.first),
                    "--kind", a.kind]
            if a.seed is not None:
                args += ["--seed", str(a.seed)]
            subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, HOME=work)
        ratios, failed = [], 0
        print("%-32s %10s %10s %8s" % ("deck", "ours s", "ngspice s", "ratio"))
        for name in sorted(f for f in os.listdir(work) if f.endswith(".cir")):
            ours, theirs, why, note = [], [], None, ""
            theirs_deck, factor = nearest_completed(ngspice, name, work, a.timeout, env)
            if theirs_deck is None:
                theirs_deck = name
            elif factor != 1.0:
                note = " (ngspice stops this deck short: against the deck it completes with its largest step x%.3g)" % factor
            for _ in range(a.reps):
                t, err = timed([corvena, "-b", name], work, a.timeout)
                why = why or (err and "ours: " + err)
                ours.append(t or a.timeout)
                t, err = timed([ngspice, "-b", "-r", theirs_deck + ".ng.raw", theirs_deck], work, a.timeout, env)
                why = why or (err and "ngspice: " + err)
                theirs.append(t or a.timeout)
            mo, mt = statistics.median(ours), statistics.median(theirs)
            ratio = mo / mt
            ratios.append(ratio)
            bad = why or (ratio > a.limit and "above %g" % a.limit)
            failed += bool(bad)
            print("%-32s %10.3f %10.3f %8.2f %s%s" % (name[:-4], mo, mt, ratio, bad or "", note))
        if ratios:
            print("largest ratio %.2f, median %.2f over %d decks" %
                  (max(ratios), statistics.median(ratios), len(ratios)))
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
