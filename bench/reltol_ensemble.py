#!/usr/bin/env python3
"""Iteration counts of a whole-run row over an ensemble of decks whose reltol differs in its
fifth digit, for our program and a base build side by side.

Some rows (the silicon-on-insulator ring above all) are chaotic in their time steps: a change
in the last bit of one solution sends the run along another path of time points, and the
iteration count of one deck moves by several per cent either way. Their mean over an ensemble
compares two builds where one deck cannot.

    bench/reltol_ensemble.py --row soiring51 --base OTHER/corvena [--count 16] [--jobs 4]
"""
import argparse
import concurrent.futures
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wholerun  # noqa: E402


def counts(program, deck, folder, tag):
    """The run's total iterations and accepted time points."""
    path = os.path.join(folder, tag + ".cir")
    with open(path, "w") as f:
        f.write(deck)
    subprocess.run([program, "-b", path, "-r", os.path.join(folder, tag + ".raw")],
                   cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(folder, tag + ".log"), errors="replace") as f:
        log = f.read()
    found = [re.search(r"^%s\s*=\s*(\d+)" % key, log, re.M) for key in ("totiter", "accept")]
    return tuple(int(m.group(1)) if m else None for m in found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corvena", default=os.path.join(HERE, "..", "build", "src", "app", "corvena"))
    parser.add_argument("--base", required=True)
    parser.add_argument("--row", default="soiring51")
    parser.add_argument("--count", type=int, default=16)
    parser.add_argument("--jobs", type=int, default=4)
    opts = parser.parse_args()
    rows = dict(wholerun.CIRCUITS)
    if opts.row not in rows:
        sys.exit("no row %s" % opts.row)
    text = rows[opts.row]()
    if ".tran" not in text:
        sys.exit("the row %s has no .tran card" % opts.row)
    decks = []
    for k in range(1, opts.count + 1):
        # 1.00001e-3, 1.00002e-3, ...: the fifth digit of the default reltol.
        reltol = "%.8ge-3" % (1.0 + k * 1e-5)
        decks.append(text.replace(".tran ", ".options reltol=%s\n.tran " % reltol, 1))
    with tempfile.TemporaryDirectory(prefix="corvena-ensemble-") as folder:
        jobs = [(name, program, k, deck) for k, deck in enumerate(decks)
                for name, program in (("ours", opts.corvena), ("base", opts.base))]
        with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
            results = list(pool.map(lambda j: (j[0], j[2], counts(j[1], j[3], folder, "%s%d" % (j[0], j[2]))), jobs))
    table = {}
    for name, k, (iterations, accepted) in results:
        table.setdefault(name, {})[k] = (iterations, accepted)
    print("deck   ours iter  ours acc   base iter  base acc")
    for k in range(len(decks)):
        o, b = table["ours"][k], table["base"][k]
        print("%4d %10s %9s %11s %9s" % (k + 1, o[0], o[1], b[0], b[1]))
    for name in ("ours", "base"):
        its = [v[0] for v in table[name].values() if v[0] is not None]
        acc = [v[1] for v in table[name].values() if v[1] is not None]
        if len(its) < 2:
            print("%s: too few runs finished" % name)
            continue
        print("%s: %d decks, iterations %.0f +- %.0f (mean, standard error; sd %.0f), %.3f per "
              "accepted point" % (name, len(its), statistics.mean(its),
                                  statistics.stdev(its) / math.sqrt(len(its)), statistics.stdev(its),
                                  sum(its) / max(1, sum(acc))))


if __name__ == "__main__":
    main()
