#!/usr/bin/env python3
"""Compressed raw files of two builds compared byte for byte.

Runs each fixture netlist (stepped, anti-ringing, parabolic, double-column and many-column
transients, and an AC sweep) through two batch programs, with one and with eight threads, and compares the
raw files they write. The "Date:" line is the only one allowed to differ. Where bytes
differ the report says whether the records and markers still match and the values lie
within one unit of the last place of their column type.

    bench/compress_identity.py --before OLD/corvena --after build/src/app/corvena
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def ladder(sections, tail):
    lines = ["* RC ladder of %d sections" % sections,
             "V1 n0 0 PULSE(0 1 0 10u 10u 200u 400u)"]
    for i in range(1, sections + 1):
        lines.append("R%d n%d n%d 1k" % (i, i - 1, i))
        lines.append("C%d n%d 0 1n" % (i, i))
    return "\n".join(lines + tail + [".end", ""])


FIXTURES = {
    # Trapezoidal integration: the ringing filter and its breakpoint test, small windows.
    "antiring": "\n".join([
        "* pulse-driven RLC, trapezoidal, small windows",
        "V1 in 0 PULSE(0 1 0 1n 1n 2u 5u)",
        "V2 b 0 PULSE(0 2 1u 10n 10n 300n 1.3u)",
        "R1 in a 50", "L1 a out 10u", "C1 out 0 1n", "R2 out 0 1k",
        "R3 b c 2k", "C2 c 0 100p", "G1 out 0 c 0 1m",
        ".options plotwinsize=64",
        ".tran 10n 40u", ".end", ""]),
    # Gear integration: no ringing filter, parabolic segments of a sine.
    "parabola": "\n".join([
        "* sines through an RC, gear",
        "V1 in 0 SIN(0 1 10k)", "V2 x 0 SIN(0.5 2 33k 10u)",
        "R1 in out 1k", "C1 out 0 10n", "R2 x y 3k", "C2 y 0 1n",
        ".options method=gear plotwinsize=300",
        ".tran 100n 400u", ".end", ""]),
    # Double columns.
    "double": "\n".join([
        "* RC with double columns",
        "V1 in 0 PULSE(0 1 0 1u 1u 20u 50u)", "R1 in out 1k", "C1 out 0 10n",
        ".options numdgt=15",
        ".tran 100n 300u", ".end", ""]),
    # A stepped transient: linear segments only, one file for all steps.
    "stepped": "\n".join([
        "* stepped RC",
        ".param rr=1k",
        ".step param rr list 500 1k 2k",
        "V1 in 0 PULSE(0 1 0 1u 1u 20u 50u)", "R1 in out {rr}", "C1 out 0 10n",
        ".tran 100n 200u", ".end", ""]),
    # Many columns: node voltages and device currents of a long ladder.
    "many": ladder(1500, [".tran 1u 600u"]),
    "manygear": ladder(800, [".options method=gear", ".tran 1u 600u"]),
    # Many columns of a sine ladder: columns from far inside their tolerances (left out of
    # the searches) through the front of the wave to parabolas of large values.
    "manysine": ladder(600, [".options method=gear", ".tran 1u 800u"]).replace(
        "PULSE(0 1 0 10u 10u 200u 400u)", "SIN(0 100 5k)"),
    # A million time points of a two-element RC: long parabolic and linear segments.
    "million": "\n".join([
        "* two-element RC, one million points",
        "V1 in 0 PULSE(0 1 0 1n 1n 5u 10u)", "R1 in out 1k", "C1 out 0 1n",
        ".tran 1n 1m 0 1n", ".end", ""]),
    # An AC sweep (never compressed): the complex refactorisations of the sweep.
    "ac": ladder(300, [".ac dec 50 1k 100meg"]).replace("PULSE(0 1 0 10u 10u 200u 400u)",
                                                        "0 AC 1"),
    # Stepped AC sweeps that change a resistor and a capacitor between the runs, and a noise
    # sweep: the AC loads that keep the resistors' sums and those that may not.
    "acstep": "\n".join([
        "* stepped AC", ".param rr=1k cc=1n", ".step param rr list 500 1k 2k",
        "V1 in 0 AC 1", "R1 in a {rr}", "C1 a 0 {cc}", "R2 a b 3.3k ac=2k", "C2 a b 470p",
        "R3 b 0 10k", "C3 b 0 1n rser=5", ".ac dec 20 1k 100meg", ".end", ""]),
    "acnoise": "\n".join([
        "* noise of an RC network", "V1 in 0 DC 0 AC 1", "R1 in a 1k", "C1 a 0 1n",
        "R2 a b 2k", "C2 a b 100p", "R3 b 0 10k", ".noise v(b) V1 dec 20 1k 100meg", ".end", ""]),
    # An AC sweep of records above 4096 columns: gathered on the output thread.
    "acwide": ladder(1400, [".ac dec 20 1k 100meg"]).replace("PULSE(0 1 0 10u 10u 200u 400u)",
                                                             "0 AC 1"),
}


def run(program, folder, name, text):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".cir"), "w") as f:
        f.write(text)
    rc = subprocess.run([program, "-b", name + ".cir"], cwd=folder, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode
    path = os.path.join(folder, name + ".raw")
    data = open(path, "rb").read() if os.path.exists(path) else b""
    return rc, data


def strip_date(data):
    out = []
    for line in data.split(b"\n"):
        out.append(b"Date:" if line.startswith(b"Date:") else line)
    return b"\n".join(out)


def header_of(data):
    cut = data.find(b"Binary:\n")
    return (data[:cut], data[cut + 8:]) if cut >= 0 else (data, b"")


def close_enough(a, b):
    """Same header and record count; every scale value equal (markers included) and every
    other value within one unit of its last place."""
    ha, ba = header_of(strip_date(a))
    hb, bb = header_of(strip_date(b))
    if ha != hb or len(ba) != len(bb):
        return False
    text = ha.decode("latin-1")
    nvars = int(text.split("No. Variables:")[1].split()[0])
    wide = " double" in text.split("Flags:")[1].split("\n")[0]
    w = 8 if wide else 4
    rec = 8 + w * (nvars - 1)
    if rec <= 0 or len(ba) % rec:
        return False
    fmt = "<d" + ("d" if wide else "f") * (nvars - 1)
    ia = 0
    for off in range(0, len(ba), rec):
        ra = struct.unpack_from(fmt, ba, off)
        rb = struct.unpack_from(fmt, bb, off)
        if ra[0] != rb[0]:
            return False
        for x, y in zip(ra[1:], rb[1:]):
            if x == y:
                continue
            bx = struct.unpack("<q" if wide else "<i", struct.pack("<d" if wide else "<f", x))[0]
            by = struct.unpack("<q" if wide else "<i", struct.pack("<d" if wide else "<f", y))[0]
            if abs(bx - by) > 1:
                return False
        ia += 1
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--keep", default=None)
    parser.add_argument("--only", nargs="*", default=None)
    opts = parser.parse_args()
    root = opts.keep or tempfile.mkdtemp(prefix="corvena-compress-")
    bad = 0
    for name, text in FIXTURES.items():
        if opts.only and name not in opts.only:
            continue
        for threads in (1, 8):
            # The solver's forms are pinned: the timing-driven choice between the loops and
            # the generated code may change the last bit of a solution from run to run.
            deck = text.replace(".end\n", ".options threads=%d compilematrix1=2 compilematrix2=2\n.end\n"
                                % threads)
            rb, a = run(os.path.abspath(opts.before), os.path.join(root, name, "t%d" % threads, "before"), name, deck)
            ra, b = run(os.path.abspath(opts.after), os.path.join(root, name, "t%d" % threads, "after"), name, deck)
            if rb != 0 or ra != 0 or not a:
                verdict = "RUN FAILED (exit %d / %d)" % (rb, ra)
                bad += 1
            elif strip_date(a) == strip_date(b):
                verdict = "identical (%d bytes)" % len(a)
            elif close_enough(a, b):
                verdict = "same records, values within the last bit"
            else:
                verdict = "DIFFERENT"
                bad += 1
            print("%-10s threads %d: %s" % (name, threads, verdict))
            sys.stdout.flush()
    if not opts.keep:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
