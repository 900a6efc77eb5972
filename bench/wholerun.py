#!/usr/bin/env python3
"""Whole-run benchmark: our batch program against Debian's ngspice on generated netlists.

Each circuit is written once into a scratch folder; the two programs then run it in turn
(ours, ngspice, ours, ngspice, ...) so that a change in the machine's load touches both
alike. Prints the median wall time of each program, the ratio ours / ngspice, for the
transient circuits our time per accepted time point, and the largest resident size of each
program's runs (MB, ours and ngspice's). The transistor circuits run a second time as NAME.eq
with the truncation tolerance and the maximum step written out, the same on both sides, and the
MOSFET rings of levels 1-3 as NAME.t7 with the truncation tolerance alone written out. A run
that takes longer than --timeout seconds is killed and named in its row.

    bench/wholerun.py [--corvena build/src/app/corvena] [--reps 3] [--only NAME ...]
                      [--list] [--keep DIR] [--base OTHER/corvena] [--timeout 300]

With --base a second build of ours runs in the same rotation (ours, base, ngspice, base, ours,
ngspice, ...): its median and the ratio ours / base are printed as well.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def rc_ladder(sections, analysis):
    lines = ["* RC ladder of %d sections" % sections,
             "V1 n0 0 PULSE(0 1 0 10u 10u 200u 400u) AC 1"]
    for i in range(1, sections + 1):
        lines.append("R%d n%d n%d 1k" % (i, i - 1, i))
        lines.append("C%d n%d 0 1n" % (i, i))
    lines += [analysis, ".end", ""]
    return "\n".join(lines)


def rc_two_element():
    # A step response forced to a million time points by its maximum step.
    return "\n".join(["* two-element RC, one million points",
                      "V1 in 0 PULSE(0 1 0 1n 1n 5u 10u)",
                      "R1 in out 1k",
                      "C1 out 0 1n",
                      ".tran 1n 1m 0 1n",
                      ".end", ""])


def resistor_grid(n):
    node = lambda r, c: "g%d_%d" % (r, c)
    lines = ["* %d x %d resistor grid" % (n, n), "V1 %s 0 1" % node(0, 0)]
    k = 0
    for r in range(n):
        for c in range(n):
            if c + 1 < n:
                k += 1
                lines.append("R%d %s %s %d" % (k, node(r, c), node(r, c + 1), 1000 + (7 * k) % 97))
            if r + 1 < n:
                k += 1
                lines.append("R%d %s %s %d" % (k, node(r, c), node(r + 1, c), 1000 + (11 * k) % 89))
    lines.append("Rload %s 0 500" % node(n - 1, n - 1))
    lines += [".op", ".end", ""]
    return "\n".join(lines)


# The device families' benchmark circuits: the netlists of the peer tests (tests/e2e/*_netlists.h)
# and the JFET amplifiers of the peer tests.
def diode_bridge(cycles):
    return "\n".join(["* diode bridge rectifier with a smoothing capacitor",
                      "VIN a 0 SIN(0 10 50)",
                      "D1 a p drect", "D2 0 p drect", "D3 n a drect", "D4 n 0 drect",
                      "RL p n 1k", "CL p n 100u",
                      ".model drect d is=2.5n rs=0.04 n=1.8 cjo=50p tt=5u bv=400 ibv=5u",
                      ".options plotwinsize=0",
                      ".tran 20u %g 0 20u" % (cycles / 50.0), ".end", ""])


def diode_chain(branches):
    lines = ["* chain of resistor-diode-capacitor branches driven by a sine",
             "VIN in 0 SIN(0 2 1Meg)"]
    for k in range(1, branches + 1):
        lines += ["R%d in a%d %d" % (k, k, 1000 + k), "D%d a%d c%d dsw" % (k, k, k),
                  "C%d c%d 0 %dp" % (k, k, 10 + k % 10)]
    lines += [".model dsw d is=1e-14 rs=5 n=1.05 cjo=2p tt=2n bv=75 ibv=1u",
              ".options plotwinsize=0", ".tran 1n 5u 0 1n", ".end", ""]
    return "\n".join(lines)


def bjt_ring(stages, stop, model=".model qn npn is=1e-16 bf=100 br=1 vaf=100 ikf=20m tf=0.1n "
             "tr=5n cje=0.5p cjc=0.5p rb=50 rc=10 re=1"):
    lines = ["* %d-stage resistor-transistor ring oscillator" % stages,
             "vcc vcc 0 5", "ikick 0 c1 pulse(0 1m 0 1n 1n 5n 1)"]
    for i in range(1, stages + 1):
        prev = stages if i == 1 else i - 1
        lines += ["rb%d c%d b%d 10k" % (i, prev, i), "rc%d vcc c%d 1k" % (i, i),
                  "q%d c%d b%d 0 qn" % (i, i, i)]
    lines += [model, ".tran 1n %f uic" % stop, ".end", ""]
    return "\n".join(lines)


VBIC_MODEL = (".model qn npn level=9 is=1e-16 ibei=1e-18 ibci=1e-16 vef=100 ikf=20m tf=0.1n "
              "tr=5n cje=0.5p cjc=0.5p rbx=20 rbi=30 rcx=10 re=1 rci=5")


def mos_ring(level, stages=51):
    extra = {2: " lambda=0.04 nfs=1e11 vmax=5e4 xj=0.3u ucrit=2e4 uexp=0.1 neff=2",
             3: " nfs=1e11 vmax=1.5e5 xj=0.3u theta=0.05 eta=0.5 kappa=0.3 delta=0.5"}.get(
                 level, " lambda=0.04")
    ox = " tox=2e-8 nsub=1e16"
    return inverter_ring(
        "ring oscillator of %d cmos inverters" % stages, stages,
        [".model nch nmos level=%d vto=0.7 kp=60u gamma=0.5 phi=0.7 cgso=0.3n cgdo=0.3n "
         "cgbo=0.2n cj=3e-4 cjsw=2e-10 mj=0.5 mjsw=0.33 pb=0.8%s%s" % (level, ox, extra),
         ".model pch pmos level=%d vto=-0.8 kp=25u gamma=0.45 phi=0.7 cgso=0.3n cgdo=0.3n "
         "cgbo=0.2n cj=3e-4 cjsw=2e-10 mj=0.5 mjsw=0.33 pb=0.8%s%s" % (level, ox, extra)])


def inverter_ring(title, stages, models):
    """A 3.3 V ring of CMOS inverters (1 um long, 4 um and 10 um wide) of the cards nch and
    pch, started from v(n0) = 0, v(n1) = 3.3, over 1 us."""
    lines = [title] + models + ["vdd vdd 0 3.3"]
    for k in range(stages):
        out = (k + 1) % stages
        lines += ["mn%d n%d n%d 0 0 nch w=4u l=1u ad=8p as=8p pd=12u ps=12u" % (k, out, k),
                  "mp%d n%d n%d vdd vdd pch w=10u l=1u ad=20p as=20p pd=24u ps=24u" % (k, out, k)]
    lines += [".ic v(n0)=0 v(n1)=3.3", ".tran 0.1n 1u", ".options plotwinsize=0", ".end", ""]
    return "\n".join(lines)


def jfet_amplifiers():
    return "\n".join([
        "* jfet tran", "VDD vdd 0 dc 15", "VSS vss 0 dc -15",
        "VIN in 0 dc 0 ac 1 sin(0 0.1 1k)", "CIN in g 1u", "RG g 0 1meg", "RD vdd d 2.2k",
        "RS s 0 470", "CS s 0 100u", "J1 d g s jn", "CIP in gp 1u", "RGP gp 0 1meg",
        "RDP vss dp 3.3k", "RSP sp 0 680", "CSP sp 0 100u", "J2 dp gp sp jp",
        ".model jn njf vto=-2 beta=1.3e-3 lambda=0.02 rd=5 rs=5 cgs=3p cgd=1.5p is=1e-14 "
        "kf=1e-16 af=1 b=0.8 pb=0.8",
        ".model jp pjf vto=-1.6 beta=0.9e-3 lambda=0.03 rd=8 rs=8 cgs=4p cgd=2p is=2e-14",
        ".options plotwinsize=0", ".tran 2u 3m 0 2u", ".end", ""])


# The BSIM4 circuits use the 65 nm-like process of the tests; ngspice's copy names the model
# version it implements (see for_peer).
def cmos65():
    with open(os.path.join(HERE, "..", "tests", "fixtures", "bsim4", "cmos65.lib")) as f:
        return f.read()


def for_peer(text):
    return text.replace("version=4.6.1", "version=4.6.5")


def bsim4_ring(stages, stop):
    lines = ["ring", cmos65(), "vdd vdd 0 1.2"]
    for i in range(stages):
        j = (i + 1) % stages
        lines += ["mp%d n%d n%d vdd vdd pch l=60n w=1u ad=1e-13 as=1e-13 pd=1.2u ps=1.2u" % (i, j, i),
                  "mn%d n%d n%d 0 0 nch l=60n w=0.5u ad=5e-14 as=5e-14 pd=0.7u ps=0.7u" % (i, j, i)]
    lines += [".ic v(n0)=0", ".tran 1p %g" % stop, ".end", ""]
    return "\n".join(lines)


# The BSIM2 (level 5) cards of the tests: an old 2 um-class process with every binned group.
BSIM2_MODELS = (
    ".model nch nmos level=5 vfb=-0.8 lvfb=0.04 wvfb=-0.02 phi=0.8 k1=1.0 lk1=-0.08\n"
    "+ k2=0.05 wk2=0.01 eta0=0.002 etab=-0.001 leta0=0.001 dl=0.2 dw=0.3 mu0=500 mu0b=-5\n"
    "+ lmu0b=1 mus0=600 lmus0=-20 musb=-2 mu20=1.5 mu2b=0.1 mu2g=-0.05 mu30=8 mu3b=-1\n"
    "+ mu3g=-0.5 lmu3g=0.1 mu40=-0.5 mu4b=0.05 mu4g=0.02 ua0=0.15 uab=-0.01 ub0=0.01\n"
    "+ ubb=0.002 u10=0.1 lu10=0.05 u1b=-0.005 u1d=0.3 n0=1.4 nb=0.5 nd=0.02 vof0=1.8\n"
    "+ vofb=-0.2 vofd=0.05 ai0=2 aib=0.1 bi0=20 bib=0.5 vghigh=0.2 vglow=-0.15 tox=0.025\n"
    "+ temp=27 vdd=5 vgg=5 vbb=-5 js=1e-4 pb=0.8 mj=0.5 pbsw=0.9 mjsw=0.33 cj=4e-4\n"
    "+ cjsw=4e-10 cgso=2e-10 cgdo=3e-10 cgbo=1.5e-10 rsh=20\n"
    ".model pch pmos level=5 vfb=-0.45 phi=0.75 k1=0.6 k2=0.03 eta0=0.002 etab=-0.001\n"
    "+ dl=0.2 dw=0.3 mu0=200 mu0b=-2 mus0=240 musb=-1 mu20=1.4 mu2b=0.05 mu2g=-0.03\n"
    "+ mu30=4 mu3b=-0.5 mu3g=-0.2 mu40=-0.2 mu4b=0.02 mu4g=0.01 ua0=0.12 uab=-0.005\n"
    "+ ub0=0.005 ubb=0.001 u10=0.05 u1b=-0.002 u1d=0.2 n0=1.4 nb=0.4 nd=0.02 vof0=1.7\n"
    "+ vofb=-0.1 vofd=0.04 vghigh=0.2 vglow=-0.15 tox=0.025 temp=27 vdd=5 vgg=5 vbb=-5\n"
    "+ js=1e-4 pb=0.8 mj=0.5 pbsw=0.9 mjsw=0.33 cj=5e-4 cjsw=4e-10 cgso=2e-10 cgdo=3e-10\n"
    "+ cgbo=1.5e-10 rsh=30\n")


def bsim2_ring(stages, stop):
    lines = ["* bsim2 ring oscillator", BSIM2_MODELS, "vdd vdd 0 5"]
    for k in range(stages):
        out = (k + 1) % stages
        lines += ["mn%d n%d n%d 0 0 nch l=3u w=10u ad=20p as=20p pd=24u ps=24u" % (k, out, k),
                  "mp%d n%d n%d vdd vdd pch l=3u w=30u ad=60p as=60p pd=64u ps=64u" % (k, out, k)]
    lines += [".ic v(n0)=0 v(n1)=5", ".tran 0.1n %g" % stop, ".options plotwinsize=0", ".end", ""]
    return "\n".join(lines)


SOI_MODELS = (".model nsoi nmos level=9 tox=5n tsi=100n tbox=400n nch=6e17 vth0=0.45 u0=0.04 "
              "vsat=9e4 rdsw=300 k1=0.55 k2=0.01 alpha0=2e-8 beta1=0.05 beta2=0.07 isbjt=1e-6 "
              "isdif=1e-7 isrec=1e-5 capmod=2 cgso=2e-10 cgdo=2e-10 cjswg=1e-10\n"
              ".model psoi pmos level=9 tox=5n tsi=100n tbox=400n nch=6e17 vth0=-0.45 u0=0.015 "
              "vsat=7e4 rdsw=600 k1=0.55 k2=0.01 isbjt=1e-6 isdif=1e-7 isrec=1e-5 capmod=2 "
              "cgso=2e-10 cgdo=2e-10 cjswg=1e-10")


def soi_ring(stages, stop):
    """A ring of floating-body silicon-on-insulator inverters (the reference runs the later
    release of the model at its level 10)."""
    lines = ["soi ring", SOI_MODELS, "vdd vdd 0 2.5", "ve e 0 0"]
    for i in range(stages):
        j = (i + 1) % stages
        lines += ["mp%d n%d n%d vdd e psoi l=0.35u w=4u as=2p ad=2p pd=6u ps=6u" % (i, j, i),
                  "mn%d n%d n%d 0 e nsoi l=0.35u w=2u as=1p ad=1p pd=4u ps=4u" % (i, j, i)]
    lines += [".ic v(n0)=0 v(n1)=2.5", ".tran 5p %g" % stop, ".end", ""]
    return "\n".join(lines)


def soi_for_peer(text):
    return text.replace("nmos level=9", "nmos level=10").replace("pmos level=9", "pmos level=10")


def opamp_chain(amps, analysis):
    """A chain of two-stage Miller opamps, each a unity-gain buffer with its own bias branch
    (resistor and n-channel diode), compensation (Miller capacitor and nulling resistor) and
    load; the input steps from 0.8 V to 1.0 V at 20 ns and back at 1.02 us."""
    lines = ["* %d two-stage Miller opamps as unity-gain buffers in a chain" % amps, cmos65(),
             "vdd vdd 0 1.8", "vin in 0 dc 0.8 ac 1 pulse(0.8 1.0 20n 2n 2n 1u 2u)"]
    for k in range(amps):
        inp, out = "in" if k == 0 else "o%d" % (k - 1), "o%d" % k
        nb, t, d, e, z = ("%s%d" % (n, k) for n in ("nb", "t", "d", "e", "z"))
        lines += ["rb%d vdd %s 60k" % (k, nb),
                  "mb%d %s %s 0 0 nch l=1u w=2u" % (k, nb, nb),
                  "m5_%d %s %s 0 0 nch l=1u w=4u" % (k, t, nb),
                  "m1_%d %s %s %s 0 nch l=0.5u w=4u" % (k, d, out, t),
                  "m2_%d %s %s %s 0 nch l=0.5u w=4u" % (k, e, inp, t),
                  "m3_%d %s %s vdd vdd pch l=0.5u w=4u" % (k, d, d),
                  "m4_%d %s %s vdd vdd pch l=0.5u w=4u" % (k, e, d),
                  "m6_%d %s %s vdd vdd pch l=0.5u w=16u" % (k, out, e),
                  "m7_%d %s %s 0 0 nch l=1u w=8u" % (k, out, nb),
                  "rz%d %s %s 2k" % (k, e, z), "cc%d %s %s 0.5p" % (k, z, out),
                  "cl%d %s 0 0.2p" % (k, out)]
    lines += [analysis, ".end", ""]
    return "\n".join(lines)


def buck_converter(cycles, period=2e-6):
    """A buck converter from 12 V to about 3 V into 2 ohms: the vertical MOSFET switched at
    30 % duty by a floating gate drive, the freewheeling diode, the inductor with its winding
    resistance and the output capacitor charged from zero."""
    return "\n".join([
        "* buck converter, %d switching cycles" % cycles, "vin in 0 12",
        "vgs gs sw pulse(0 10 0 10n 10n %g %g)" % (0.3 * period - 10e-9, period), "rg gs g 3",
        "m1 in g sw pw", "d1 0 sw dfw", "l1 sw x 10u", "rl1 x out 20m", "c1 out 0 47u ic=0",
        "rload out 0 2",
        ".model dfw d is=1e-9 n=1.3 rs=0.02 cjo=400p tt=20n bv=40",
        ".model pw vdmos vto=3 kp=10 ksubthres=0.1 rd=0.01 rs=0.005 cgdmin=50p cgdmax=1n a=1 "
        "cgs=1n is=1e-12 n=1.2 cjo=500p rb=0.01",
        ".tran 10n %g" % (cycles * period), ".end", ""])


# The power and power-law devices' circuits, the MOS inverter with a large drain junction and
# the lossy lines.
def level6_ring(stages):
    lines = ["* level-6 ring oscillator", "vdd vdd 0 3.3"]
    for k in range(stages):
        out = (k + 1) % stages
        lines += ["mp%d n%d n%d vdd vdd p6 l=1u w=4u" % (k, out, k),
                  "mn%d n%d n%d 0 0 n6 l=1u w=2u" % (k, out, k), "c%d n%d 0 20f" % (k, out)]
    lines += [".model n6 nmos level=6 vto=0.6 kc=6e-5 nc=1.2 kv=1.2 nv=0.8 lambda=0.05 gamma=0.4 "
              "tox=2e-8 cgso=2e-10 cgdo=2e-10 cj=3e-4",
              ".model p6 pmos level=6 vto=-0.7 kc=2.5e-5 nc=1.2 kv=1.2 nv=0.8 lambda=0.05 "
              "gamma=0.4 tox=2e-8 cgso=2e-10 cgdo=2e-10 cj=3e-4",
              ".ic v(n0)=0", ".tran 0.1n 200n", ".end", ""]
    return "\n".join(lines)


def vdmos_buck():
    return "\n".join([
        "* buck converter", "vin in 0 24", "vgs gs sw pulse(0 10 1u 20n 20n 2u 5u)", "rg gs g 2",
        "m1 in g sw pw", "d1 0 sw dfw", "l1 sw out 22u", "c1 out 0 47u", "rl out 0 5",
        ".model dfw d is=1e-12 n=1.5 rs=0.01 cjo=300p",
        ".model pw vdmos vto=3 kp=10 ksubthres=0.1 rd=0.01 rs=0.005 cgdmin=50p cgdmax=1n a=1 "
        "cgs=1n is=1e-12 n=1.2 cjo=500p rb=0.01", ".tran 10n 500u", ".end", ""])


def igbt_chopper():
    return "\n".join([
        "* igbt chopper", "vcc vcc 0 300", "rl vcc l 10", "ll l c 100u", "df c vcc dfw",
        ".model dfw d is=1e-12 n=1.5 rs=0.01 cjo=300p",
        "vg g0 0 pulse(0 15 1u 100n 100n 10u 20u)", "rg g0 g 10", "z1 c g 0 nig",
        ".model nig nigbt", ".tran 10n 200u", ".end", ""])


def mos_inverter(level):
    return "\n".join([
        "inverter with a large drain junction", "Vdd vdd 0 3.3",
        "Vin in 0 PULSE(0 3.3 1n 1n 1n 10n 20n)",
        "M1 out in 0 0 nm l=1u w=2u ad=4p as=4p pd=6u ps=6u", "M2 out in vdd vdd pm l=1u w=4u",
        ".model nm nmos level=%d vto=0.7 gamma=0.4 phi=0.7 tox=50n cbd=1n cbs=10f cgso=1p "
        "cgdo=1p" % level,
        ".model pm pmos level=%d vto=-0.7 gamma=0.5 phi=0.7 tox=50n" % level,
        ".tran 0.1n 40n", ".end", ""])


def lossy_line(points, bus):
    """A pulse train through a 1 ns single lossy line, or a four-conductor coupled bus, with
    the step held at 10 ps for `points` steps."""
    src = "V1 src 0 pulse(0 1 0.2n 100p 100p 2n 5n)"
    if bus:
        body = ["coupled bus", src, "R1 src a1 50", "R2 a2 0 50", "R3 a3 0 50", "R4 a4 0 50",
                "P1 a1 a2 a3 a4 0 b1 b2 b3 b4 0 pmod",
                "R5 b1 0 50", "R6 b2 0 50", "R7 b3 0 50", "R8 b4 0 50",
                ".model pmod cpl r=2 0.5 0 0 2 0.5 0 2 0.5 2",
                "+ l=300n 60n 10n 0 300n 60n 10n 300n 60n 300n",
                "+ g=0 0 0 0 0 0 0 0 0 0",
                "+ c=100p -10p -1p 0 100p -10p -1p 100p -10p 100p length=0.2"]
    else:
        body = ["single lossy line", src, "R1 src in 50", "Y1 in 0 out 0 ymod", "R2 out 0 100",
                ".model ymod txl r=50 l=250n c=100p g=1m length=0.2"]
    return "\n".join(body + [".tran 10p %dn 0 10p" % (points // 100), ".end", ""])


# The many-lines deck's model: an 8-conductor lossy line of 4.03 m.
MANY_LINES_MODEL = (
    ".model lm cpl\n"
    "+R = 38.19557941 1.242290487 1.169943926 2.715161052 2.121807561 0.1010687335 1.523002886\n"
    "+ 0.3249063439 26.62736837 1.632582087 1.948940592 1.694310159 2.168050332 2.202594857\n"
    "+ 1.171906898 51.00080372 1.213227272 3.414185499 0.8404353477 4.107478711 4.796321405\n"
    "+ 28.62149764 1.984900779 2.095523171 0.8636365286 2.189165445 62.38034245 1.038238552\n"
    "+ 4.497192664 0.3937542098 25.79510217 1.258279621 0.3030444549 62.58202329 1.400465474\n"
    "+ 52.03423893\n"
    "+L = 1.071697408e-07 2.089229665e-09 1.114110865e-08 1.246321913e-10 4.39723542e-09\n"
    "+ 1.142237381e-08 4.387477158e-09 7.275824998e-09 1.148241153e-07 4.062392707e-10\n"
    "+ 1.039137524e-08 6.66029037e-09 7.998309478e-09 4.029089408e-09 9.539485537e-09\n"
    "+ 1.297547544e-07 1.021983968e-08 7.538792581e-09 8.776497221e-10 4.733207972e-10\n"
    "+ 5.455038625e-09 1.368281812e-07 1.125431545e-08 9.688985622e-09 1.02771594e-08\n"
    "+ 1.200216477e-08 1.027650328e-07 1.688354413e-09 9.72073936e-10 1.005929801e-08\n"
    "+ 1.227058223e-07 9.661697052e-09 6.823910674e-09 1.151697656e-07 1.04411694e-08\n"
    "+ 1.128985172e-07\n"
    "+C = 9.179087672e-11 -5.85808875e-12 -6.818003024e-12 -6.745272192e-14 -2.175877478e-12\n"
    "+ -2.659186884e-13 -2.10222023e-12 -1.643455192e-12 8.534237877e-11 -4.291136092e-12\n"
    "+ -5.965644057e-12 -6.999285434e-13 -3.338873081e-13 -6.297548513e-13 -1.322689157e-12\n"
    "+ 9.165017078e-11 -9.695209699e-12 -2.036419337e-12 -3.098725745e-12 -3.692796536e-12\n"
    "+ -6.079197169e-13 1.008221471e-10 -5.694499918e-12 -2.79563271e-12 -3.5130481e-12\n"
    "+ -3.769111824e-12 1.026704927e-10 -5.426688339e-12 -4.316108736e-12 -5.025186757e-12\n"
    "+ 7.393385594e-11 -5.258743144e-12 -4.503030451e-13 8.404377849e-11 -4.753349694e-12\n"
    "+ 9.915989622e-11\n"
    "+G = 0.003145053565 -6.045651642e-05 -0.0003368064574 -0.0004186384795 -0.0001809740245\n"
    "+ -6.765384738e-05 -0.0002713532609 -0.0001415306483 0.00324217881 -0.0002597162214\n"
    "+ -0.0002822980057 -0.0001033030691 -0.000341451313 -0.0001886058305 -0.0003387075235\n"
    "+ 0.003701269957 -0.0004895488834 -0.0002699639908 -0.0003444592674 -5.741505974e-06\n"
    "+ -0.0003273933008 0.003627650603 -0.000216305949 -0.0002784104218 -4.160871386e-07\n"
    "+ -0.000274392446 0.003124956859 -0.0004305726168 -2.32140439e-05 -0.0002329828347\n"
    "+ 0.003596134741 -0.0001377042385 -0.0003282427055 0.002560841339 -0.0002661660417\n"
    "+ 0.003577055831\n"
    "+length = 4.028549068\n"
)


def many_lines(count):
    """`count` identical 8-conductor lossy coupled lines, each driven on its first conductor
    by one pulse through 50 ohm and ended in 100 ohm everywhere else, over 100 ns: the lines
    of one model share its set-up and step factors, and the run's time grows with the lines."""
    body = ["%d identical coupled lines" % count, "V1 s 0 DC 0 PULSE(0 1 1n 0.5n 0.5n 1 2)"]
    for k in range(count):
        near = " ".join("n%d_%d" % (k, c) for c in range(1, 9))
        far = " ".join("f%d_%d" % (k, c) for c in range(1, 9))
        body += ["R%d s n%d_1 50" % (k, k), "P%d %s 0 %s 0 lm" % (k, near, far)]
        body += ["Rf%d_%d f%d_%d 0 100" % (k, c, k, c) for c in range(1, 9)]
        body += ["Rn%d_%d n%d_%d 0 100" % (k, c, k, c) for c in range(2, 9)]
    return "\n".join(body + [MANY_LINES_MODEL.rstrip("\n"), ".tran 1n 100n", ".end", ""])


# The family benchmarks of bench/*.cpp: the 11-stage BSIM1 ring (the cards of the peer tests
# with the subthreshold tail off), the 21-stage BSIM3 ring, the 51-stage EKV rings with either
# interpolation function, the HiSIM-HV boost converter, the special-function block chains on one
# load thread and the lossy transmission line.
BSIM1_MODELS = (
    ".model nch nmos level=4 vfb=-0.9 lvfb=0.05 wvfb=-0.02 phi=0.7 k1=1.0 lk1=-0.1 k2=0.08\n"
    "+ wk2=0.01 eta=0.01 x2e=-0.002 x3e=0.001 dl=0.3 dw=0.4 muz=600 x2mz=8 mus=580 lmus=-20\n"
    "+ x2ms=4 x3ms=5 u0=0.06 x2u0=0.004 u1=0.2 lu1=0.05 x2u1=-0.01 x3u1=0.004 n0=200 nb=0.2\n"
    "+ nd=0.03 tox=0.025 vdd=5 js=1e-4 pb=0.8 mj=0.5 pbsw=0.9 mjsw=0.33 cj=4e-4 cjsw=4e-10\n"
    "+ cgso=2e-10 cgdo=3e-10 cgbo=1.5e-10 xpart=1 rsh=20\n"
    ".model pch pmos level=4 vfb=-0.3 phi=0.7 k1=0.6 k2=0.05 eta=0.01 x2e=-0.002 x3e=0.001\n"
    "+ dl=0.3 dw=0.4 muz=220 x2mz=4 mus=210 x2ms=2 x3ms=2 u0=0.08 x2u0=0.004 u1=0.1\n"
    "+ x2u1=-0.005 x3u1=0.002 n0=200 nb=0.2 nd=0.03 tox=0.025 vdd=5 js=1e-4 pb=0.8 mj=0.5\n"
    "+ pbsw=0.9 mjsw=0.33 cj=5e-4 cjsw=4e-10 cgso=2e-10 cgdo=3e-10 cgbo=1.5e-10 xpart=0\n"
    "+ rsh=30\n")


def bsim1_ring():
    lines = ["bsim1 ring oscillator", BSIM1_MODELS + "vdd vdd 0 5"]
    for k in range(11):
        out = (k + 1) % 11
        lines += ["mn%d n%d n%d 0 0 nch l=3u w=10u ad=20p as=20p pd=24u ps=24u" % (k, out, k),
                  "mp%d n%d n%d vdd vdd pch l=3u w=30u ad=60p as=60p pd=64u ps=64u" % (k, out, k)]
    lines += [".ic v(n0)=0 v(n1)=5", ".tran 0.1n 1u", ".options plotwinsize=0", ".end", ""]
    return "\n".join(lines)


def bsim_chain(models, stages, stop):
    """A chain of CMOS inverters of the BSIM rings' sizes driven by a 5 V pulse train."""
    lines = ["* chain of %d bsim inverters" % stages, models, "vdd vdd 0 5",
             "vin n0 0 pulse(0 5 2n 1n 1n 50n 100n)"]
    for k in range(stages):
        lines += ["mn%d n%d n%d 0 0 nch l=3u w=10u ad=20p as=20p pd=24u ps=24u" % (k, k + 1, k),
                  "mp%d n%d n%d vdd vdd pch l=3u w=30u ad=60p as=60p pd=64u ps=64u"
                  % (k, k + 1, k)]
    lines += [".tran 0.1n %g" % stop, ".options plotwinsize=0", ".end", ""]
    return "\n".join(lines)


def bsim3_ring(stages=21):
    with open(os.path.join(HERE, "..", "tests", "fixtures", "bsim3", "cmos180.lib")) as f:
        lines = ["ring", f.read() + "vdd vdd 0 1.8"]
    for i in range(stages):
        j = (i + 1) % stages
        lines += ["mp%d n%d n%d vdd vdd pch l=0.18u w=2u ad=1e-12 as=1e-12 pd=3u ps=3u nrd=1 nrs=1"
                  % (i, j, i),
                  "mn%d n%d n%d 0 0 nch l=0.18u w=1u ad=5e-13 as=5e-13 pd=2u ps=2u nrd=1 nrs=1"
                  % (i, j, i)]
    lines += [".ic v(n0)=0", ".tran 2p 8n", ".end", ""]
    return "\n".join(lines)


def ekv_ring(ekvint, stages=51):
    return inverter_ring(
        "ring oscillator of %d ekv inverters" % stages, stages,
        [".model nch nmos level=12 ekvint=%d vto=0.6 kp=150u gamma=0.6 phi=0.8 cox=3.45m "
         "xj=0.15u ucrit=2e6 lambda=0.4 leta=0.2 weta=0.1 cj=8e-4 cjsw=3e-10 cgso=3e-10 "
         "cgdo=3e-10" % ekvint,
         ".model pch pmos level=12 ekvint=%d vto=-0.65 kp=40u gamma=0.5 phi=0.8 cox=3.45m "
         "xj=0.15u ucrit=1.2e7 lambda=0.4 leta=0.2 weta=0.1 cj=8e-4 cjsw=3e-10 cgso=3e-10 "
         "cgdo=3e-10" % ekvint])


# The second line of parameters holds our defaults where the reference's later release of the
# model (it runs its 1.2.4 when asked for 1.20) has others, so that both run the same card.
HISIMHV_CARD = (
    ".model nch nmos level=73 tox=3e-8 nsubc=1e17 lp=1e-7 nsubp=2e17 sc1=2 sc2=0.5 pgd1=0.01\n"
    "+ xld=3e-8 rdslp1=0 ddltmax=1 xqy2=2 scp2=0.1 muetmp=1.7 sub1=0.05 sub2=100 qme2=1\n"
    "+ gidl4=0.9 ovslp=2e-8 ovmag=500\n"
    "+ clm1=0.3 rd=0.02 rs=0.002 rd23=0.1 rd20=2 rd24=0.01 rd25=1 rd21=0.8 rd22=-0.1\n"
    "+ coovlp=0 coadov=0\n")


def hisimhv_boost():
    return "\n".join([
        "boost", HISIMHV_CARD + "+ cj=1e-3 cjsw=1e-9", ".model dsch d is=1e-9 rs=0.05 cjo=50p",
        "vin in 0 12", "l1 in sw 22u", "m1 sw g 0 0 nch l=2u w=20000u ad=2e-8 pd=4e-2",
        "d1 sw out dsch", "cout out 0 10u", "rload out 0 50", "vg g 0 pulse(0 8 0 10n 10n 1u 2u)",
        ".tran 10n 40u", ".end", ""])


def hisimhv_for_peer(text):
    # The reference implements more than one release of the model: name the family we build
    # (without a version it runs a later major release).
    return text.replace("level=73", "level=73 version=1.20", 1)


def qz_chain(gates):
    lines = ["* chain", "V1 n0 0 pulse(0 1 0 1n 1n 50n 100n)"]
    for k in range(1, gates + 1):
        lines += ["A%d n%d 0 0 0 0 0 n%d 0 buf td=1n" % (k, k - 1, k), "R%d n%d 0 1k" % (k, k)]
    lines += [".options threads=1", ".tran 1n 500n", ".end", ""]
    return "\n".join(lines)


def qz_sections(sections):
    lines = ["* sections", "Vclk clk 0 pulse(0 1 0 5n 5n 100n 200n)"]
    for k in range(1, sections + 1):
        lines += ["R%d clk i%d %d" % (k, k, 100 + k % 50), "C%d i%d 0 1p" % (k, k),
                  "Ad%d qb%d 0 i%d 0 0 qb%d q%d 0 dflop" % (k, k, k, k, k),
                  "Ac%d i%d 0 0 0 0 c6%d c7%d 0 counter cycles=4" % (k, k, k, k),
                  "Ao%d 0 i%d 0 0 0 0 o%d 0 ota g=1m iout=1m vlow=-2" % (k, k, k),
                  "Ro%d o%d 0 10k" % (k, k), "Rq%d q%d 0 1k" % (k, k), "Rc%d c7%d 0 1k" % (k, k)]
    lines += [".options threads=1", ".tran 1n 2u", ".end", ""]
    return "\n".join(lines)


def ltra_line(stop_ns):
    """A pulse train on a 1 ns lossy line (10 ohm) between a matched source and a 200 ohm
    load, the history kept whole."""
    return "\n".join(["lossy line history", ".options trytocompact=0",
                      "V1 src 0 pulse(0 1 5n 1n 1n 8n 20n)", "R1 src a 50", "O1 a 0 b 0 line",
                      "R2 b 0 200", ".model line ltra r=10 l=50n c=20p len=1",
                      ".tran 0.1n %dn" % stop_ns, ".end", ""])


def ltra_rc_line(stop_us):
    """A pulse train through a short RC lossy line (r c len^2 = 1.8 ps) into an RC load: the
    line's responses die away within about 57 us, so the convolution stops reaching further
    back than that."""
    return "\n".join(["lossy RC line, bounded convolution", ".options trytocompact=0",
                      "V1 src 0 pulse(0 1 0 50n 50n 1u 2u)", "R1 src a 100", "O1 a 0 b 0 wire",
                      "R2 b 0 10k", "C2 b 0 1p", ".model wire ltra r=1e5 c=2e-10 len=3e-4",
                      ".tran 10n %du" % stop_us, ".end", ""])


def rlgc_ladder(sections):
    """The RLGC ladder of a three-conductor line: each section's series resistance, the
    couplings through current-controlled sources and the coupled inductances, then the
    shunt capacitances and (partly negative) conductances; the inductors without damping
    (Rpar=1e30; ngspice's inductors have none)."""
    r = {1: 0.0001357587397, 2: 0.0001595191541, 3: 0.007927789122}
    l = {1: 6.242145637e-10, 2: 4.849669685e-10, 3: 1.046819518e-09}
    k = {(1, 2): 0.119509172903, (1, 3): 0.0965163898163, (2, 3): 0.175680430501}
    shunt = [("C1", "1", "0", 5.448064898e-14), ("RG1", "1", "0", -253291897.679),
             ("Cm12", "1", "2", 2.016298107e-14), ("RGm12", "1", "2", 42387667.0287),
             ("Cm13", "1", "3", 3.882848526e-15), ("RGm13", "1", "3", 289522495.841),
             ("C2", "2", "0", 7.423232108e-14), ("RG2", "2", "0", 9199574.84923),
             ("Cm23", "2", "3", 1.537063795e-14), ("RGm23", "2", "3", 34267194.0475),
             ("C3", "3", "0", 3.441698327e-14), ("RG3", "3", "0", 9063908.32508)]
    lines = ["* RLGC ladder of a 3-conductor line, %d sections, undamped inductors" % sections,
             "V1 s1 0 pulse(0 -3.29767222 1.0465e-09 1.22585e-09 1.22585e-09 4.71012e-09 1)",
             "Rs1 s1 n1 269.536355", "Rf1 f1 0 16607.9315", "V2 s2 0 0", "Rs2 s2 n2 5.64594654",
             "Rf2 f2 0 195129.116", "V3 s3 0 0.269661184", "Rs3 s3 n3 96629.9578",
             "Rf3 f3 0 11.7295457"]

    def node(c, s):
        return "n%d" % c if s == 0 else "f%d" % c if s == sections else "a%d_%d" % (c, s)
    for s in range(1, sections + 1):
        for c in (1, 2, 3):
            others = [o for o in (1, 2, 3) if o != c]
            lines += ["VS%d_%d %s y%d_%d 0" % (c, s, node(c, s - 1), c, s),
                      "R%d_%d y%d_%d x%d_%d %.10g" % (c, s, c, s, c, s, r[c])]
            at = "x%d_%d" % (c, s)
            for o in others:
                lines.append("H%d_%d_%d %s h%d_%d_%d VS%d_%d 1.326217648e-07"
                             % (c, o, s, at, c, o, s, o, s))
                at = "h%d_%d_%d" % (c, o, s)
            lines.append("L%d_%d %s %s %.10g Rser=0 Rpar=1e30" % (c, s, at, node(c, s), l[c]))
        for (a, b), kk in k.items():
            lines.append("K%d%d_%d L%d_%d L%d_%d %.12g" % (a, b, s, a, s, b, s, kk))
    for s in range(sections + 1):
        end = s in (0, sections)
        for name, a, b, v in shunt:
            value = v * (0.5 if name.startswith("C") else 2.0) if end else v
            lines.append("%s_%d %s %s %.12g" % (name, s, node(int(a), s),
                                                "0" if b == "0" else node(int(b), s), value))
    lines += [".options gfarad=0 numdgt=15 plotwinsize=0",
              ".save v(n1) v(f1) v(n2) v(f2) v(n3) v(f3)",
              ".tran 4.44916e-12 1.77975e-08 0 6.12926e-11", ".end", ""]
    return "\n".join(lines)


def rlgc_for_peer(text):
    return text.replace(" Rser=0 Rpar=1e30", "")


CIRCUITS = [
    ("ladder1k", lambda: rc_ladder(1000, ".tran 1u 1m")),
    ("ladder10k", lambda: rc_ladder(10000, ".tran 1u 1m")),
    ("ladder30k", lambda: rc_ladder(30000, ".tran 1u 1m")),
    ("rc1e6", rc_two_element),
    ("grid30", lambda: resistor_grid(30)),
    ("grid50", lambda: resistor_grid(50)),
    ("grid100", lambda: resistor_grid(100)),
    ("ac10k", lambda: rc_ladder(10000, ".ac lin 1000 1k 1meg")),
    ("bridge", lambda: diode_bridge(50)),
    ("diodes1k", lambda: diode_chain(1000)),
    ("bjtring", lambda: bjt_ring(101, 30e-6)),
    ("mosring1", lambda: mos_ring(1)),
    ("mosring2", lambda: mos_ring(2)),
    ("mosring3", lambda: mos_ring(3)),
    ("jfetamp", jfet_amplifiers),
    ("vbicring", lambda: bjt_ring(101, 10e-6, VBIC_MODEL)),
    ("b4ring21", lambda: bsim4_ring(21, 3e-9)),
    ("b2ring51", lambda: bsim2_ring(51, 2e-6)),
    ("soiring51", lambda: soi_ring(51, 20e-9)),
    ("mosring6", lambda: level6_ring(51)),
    ("inverter1", lambda: mos_inverter(1)),
    ("inverter6", lambda: mos_inverter(6)),
    ("vdmosbuck", vdmos_buck),
    # Circuits that look like users': 288 BSIM4 transistors in 36 opamps, and the buck
    # converter over 3000 cycles.
    ("opamp_ac", lambda: opamp_chain(36, ".ac dec 50 1k 10g")),
    ("opamp_step", lambda: opamp_chain(36, ".tran 1n 2u")),
    ("buck3k", lambda: buck_converter(3000)),
    # Ours only: ngspice has no IGBT.
    ("chopper", igbt_chopper),
    ("b1ring11", bsim1_ring),
    ("b1chain50", lambda: bsim_chain(BSIM1_MODELS, 50, 1e-6)),
    ("b2chain50", lambda: bsim_chain(BSIM2_MODELS, 50, 1e-6)),
    ("b3ring21", bsim3_ring),
    ("hvboost", hisimhv_boost),
    ("ltra1u", lambda: ltra_line(1000)),
    ("ltrarc400u", lambda: ltra_rc_line(400)),
    # The inductors of a line's RLGC ladder without damping (Rpar=1e30).
    ("rlgc160", lambda: rlgc_ladder(160)),
    # Ours only: ngspice has neither the EKV model nor these function blocks.
    ("ekvring51", lambda: ekv_ring(0)),
    ("ekvring51i1", lambda: ekv_ring(1)),
    ("qzchain1k", lambda: qz_chain(1000)),
    ("qzsect500", lambda: qz_sections(500)),
]


def fixture_deck(folder, name):
    with open(os.path.join(HERE, "..", "tests", "fixtures", folder, name)) as f:
        return f.read()


# An open base swept through its floating source at reltol 1e-7: 421 points, each found from
# the one before.
CIRCUITS += [("vbicopenbase", lambda: fixture_deck("bounded", "dc_vbic_open_base.cir"))]
# A 1 ns lossy line held to its delay over 1 ms (a million steps; its responses weigh for
# seconds): ours only, and the same to 20 us beside ngspice, which takes minutes for 50 us.
CIRCUITS += [("ltralong1m", lambda: fixture_deck("bounded", "tran_ltra_long_run.cir")),
             ("ltralong20u", lambda: fixture_deck("bounded", "tran_ltra_long_run.cir")
              .replace(".tran 1n 1m", ".tran 1n 20u"))]
# The lines keep about one delay of history: their time grows linearly with the points, and
# our peak memory (the MB column) hardly at all.
CIRCUITS += [("%s%dk" % (kind, points // 1000), lambda points=points, bus=bus: lossy_line(points, bus))
             for kind, bus in (("yline", False), ("pbus", True))
             for points in (10000, 40000, 160000)]
# Many lines of one model: at most twice ngspice's time at 8 and at 50 lines.
CIRCUITS += [("cplmany%d" % count, lambda count=count: many_lines(count)) for count in (8, 50)]


SCALE = {"f": 1e-15, "p": 1e-12, "n": 1e-9, "u": 1e-6, "m": 1e-3, "k": 1e3, "meg": 1e6,
         "g": 1e9, "t": 1e12}


def spice_number(token):
    m = re.match(r"([-+]?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?)(meg|[fpnumkgt])?", token.lower())
    return float(m.group(1)) * SCALE.get(m.group(2), 1.0)


# Equal settings: both programs run the transistor circuits with ngspice's truncation tolerance
# (ours defaults to 2) and with our default maximum step (the final time over 1024; ngspice's
# default cap is the smaller of the print step and a fiftieth of the interval) written out.
EQUAL_TRTOL = 7


def with_trtol(text, tran=None):
    """The deck with trtol 7 written out before its .tran line, which `tran` (given the line's
    words) may rewrite."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        words = line.split()
        if not words or words[0].lower() != ".tran":
            continue
        if tran:
            lines[i] = tran(words)
        lines.insert(i, ".options trtol=%g" % EQUAL_TRTOL)
        return "\n".join(lines)
    raise ValueError("no .tran line")


def equal_settings(text):
    def tran(words):
        numbers = [w for w in words[1:] if w.lower() != "uic"]
        step, stop = numbers[0], numbers[1]
        start = numbers[2] if len(numbers) > 2 else "0"
        tmax = numbers[3] if len(numbers) > 3 else "%.12g" % (spice_number(stop) / 1024.0)
        return " ".join([".tran", step, stop, start, tmax]
                        + (["uic"] if "uic" in (w.lower() for w in words) else []))
    return with_trtol(text, tran)


EQUAL_ROWS = ["bjtring", "mosring1", "mosring2", "mosring3", "jfetamp", "vbicring", "b4ring21",
              "b2ring51", "soiring51", "mosring6", "inverter1", "inverter6", "vdmosbuck",
              "opamp_step", "buck3k", "b1ring11", "b3ring21", "hvboost",
              "b1chain50", "b2chain50"]
# The truncation tolerance alone (NAME.t7): trtol 7 written out on both sides, each program
# with its own default maximum step.
TRTOL_ROWS = ["mosring1", "mosring2", "mosring3"]
CIRCUITS = [row for name, make in CIRCUITS
            for row in ([(name, make)]
                        + ([(name + ".eq", lambda make=make: equal_settings(make()))]
                           if name in EQUAL_ROWS else [])
                        + ([(name + ".t7", lambda make=make: with_trtol(make()))]
                           if name in TRTOL_ROWS else []))]

PEERLESS = {"chopper", "ekvring51", "ekvring51i1", "qzchain1k", "qzsect500", "ltralong1m"}
# Circuits whose reference deck differs from ours (the model's level there).
PEER_EDITS = {"soiring51": soi_for_peer, "hvboost": hisimhv_for_peer, "rlgc160": rlgc_for_peer}


# The peak resident size of a child that this harness starts itself is at least the harness's
# own (the kernel carries the size of the image a process replaces into its peak), so each
# program runs under GNU time, whose own child starts small, and its figure is read back.
GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run(args, cwd, env, limit):
    """Wall seconds, exit status (None when killed after `limit` seconds), peak resident MB and
    processor seconds (user and system, over every thread)."""
    report = None
    if GNU_TIME:
        fd, report = tempfile.mkstemp(prefix="rss-")
        os.close(fd)
        args = [GNU_TIME, "-f", "%M %U %S", "-o", report] + args
    start = time.perf_counter()
    proc = subprocess.Popen(args, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)

    def kill():
        try:
            os.killpg(proc.pid, 9)
        except ProcessLookupError:
            pass

    timer = threading.Timer(limit, kill)
    timer.start()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    killed = not timer.is_alive()
    timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    mb = usage.ru_maxrss / 1024.0
    cpu = usage.ru_utime + usage.ru_stime
    if report:
        try:
            with open(report) as f:
                fields = f.read().split()[-3:]
            mb = int(fields[0]) / 1024.0
            cpu = float(fields[1]) + float(fields[2])
        except (OSError, ValueError, IndexError):
            mb = float("nan")
        os.unlink(report)
    return elapsed, None if killed else proc.returncode, mb, cpu


def raw_points(path):
    """The point count of the last plot in a raw file's text header (None when unreadable)."""
    try:
        with open(path, "rb") as f:
            head = f.read(1 << 16).decode("latin-1")
    except OSError:
        return None
    found = re.findall(r"No\. Points:\s*(\d+)", head)
    return int(found[-1]) if found else None


def accepted_points(log_path):
    """Our log's count of accepted transient time points, when it reports one ("tranpoints"
    counts every attempted point, the rejected ones too)."""
    try:
        with open(log_path, "rb") as f:
            text = f.read().decode("latin-1")
    except OSError:
        return None
    m = re.search(r"^accept\s*=\s*(\d+)", text, re.M)
    return int(m.group(1)) if m else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corvena", default=os.path.join(HERE, "..", "build", "src", "app", "corvena"))
    parser.add_argument("--ngspice", default=shutil.which("ngspice") or "/usr/bin/ngspice")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--only", nargs="*", default=None)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--keep", default=None, help="write the netlists and outputs here")
    parser.add_argument("--base", default=None, help="another build of ours, run alternately")
    parser.add_argument("--timeout", type=float, default=300, help="seconds a run may take")
    opts = parser.parse_args()

    if opts.list:
        for name, _ in CIRCUITS:
            print(name)
        return 0
    ours = os.path.abspath(opts.corvena)
    if not os.access(ours, os.X_OK):
        print("no corvena program at %s (build it first)" % ours, file=sys.stderr)
        return 1
    peer = opts.ngspice if os.access(opts.ngspice, os.X_OK) else None
    if not peer:
        print("ngspice is not installed: only our times are shown", file=sys.stderr)

    root = opts.keep or tempfile.mkdtemp(prefix="corvena-wholerun-")
    os.makedirs(root, exist_ok=True)
    base = os.path.abspath(opts.base) if opts.base else None
    if base and not os.access(base, os.X_OK):
        print("no base program at %s" % base, file=sys.stderr)
        return 1
    if not GNU_TIME:
        print("no /usr/bin/time: the MB columns include this harness's own size", file=sys.stderr)
    # ngspice may load its devices on several threads (its processor seconds then exceed its
    # wall seconds); "peer cpu" shows that beside the wall times the ratio is taken from.
    print("%-13s %10s %10s %8s %10s %8s %8s %9s" % ("circuit", "ours s", "ngspice s", "ratio",
                                                    "us/point", "MB", "peer MB", "peer cpu")
          + ("%10s %8s" % ("base s", "/base") if base else ""))
    for name, make in CIRCUITS:
        if opts.only and name not in opts.only:
            continue
        ourDir = os.path.join(root, name, "ours")
        peerDir = os.path.join(root, name, "peer")
        baseDir = os.path.join(root, name, "base")
        os.makedirs(ourDir, exist_ok=True)
        os.makedirs(peerDir, exist_ok=True)
        os.makedirs(baseDir, exist_ok=True)
        text = make()
        for d in (ourDir, peerDir, baseDir):
            with open(os.path.join(d, name + ".cir"), "w") as f:
                f.write(PEER_EDITS.get(name.split(".")[0], for_peer)(text) if d == peerDir
                        else text)
        # ngspice reads no start-up file of the user's: its home is its own folder.
        peerEnv = dict(os.environ, HOME=peerDir)
        ourTimes, peerTimes, baseTimes, ourMemory, peerMemory, peerCpu = [], [], [], [], [], []
        failed = []

        def check(who, rc):
            if rc is None:
                failed.append("%s killed after %g s" % (who, opts.timeout))
            elif rc != 0:
                failed.append("%s exit %d" % (who, rc))

        def run_ours():
            t, rc, mb, _ = run([ours, "-b", name + ".cir"], ourDir, os.environ, opts.timeout)
            ourTimes.append(t)
            ourMemory.append(mb)
            check("ours", rc)

        def run_base():
            t, rc, _, _ = run([base, "-b", name + ".cir"], baseDir, os.environ, opts.timeout)
            baseTimes.append(t)
            check("base", rc)

        for rep in range(opts.reps):
            # The program that runs right after ngspice finds the disk still busy with its raw
            # file: ours and the base take that place in turn.
            if base and rep % 2:
                run_base()
                run_ours()
            else:
                run_ours()
                if base:
                    run_base()
            if peer and name not in PEERLESS:
                t, rc, mb, cpu = run([peer, "-b", "-r", name + ".raw", "-o", name + ".log",
                                      name + ".cir"], peerDir, peerEnv, opts.timeout)
                peerTimes.append(t)
                peerMemory.append(mb)
                peerCpu.append(cpu)
                check("ngspice", rc)
        mo = statistics.median(ourTimes)
        mp = statistics.median(peerTimes) if peerTimes else None
        ratio = "%8.2f" % (mo / mp) if mp else "%8s" % "-"
        per = ""
        if name not in ("ac10k", "opamp_ac") and not name.startswith("grid"):
            n = accepted_points(os.path.join(ourDir, name + ".log"))
            if n:
                per = "%10.2f" % (mo / n * 1e6)
        against = ""
        if baseTimes:
            mb = statistics.median(baseTimes)
            against = "%10.3f %8.2f" % (mb, mo / mb)
        peerMB = "%8.1f" % max(peerMemory) if peerMemory else "%8s" % "-"
        peerCPU = " %9.3f" % statistics.median(peerCpu) if peerCpu else " %9s" % "-"
        print("%-13s %10.3f %10s %s %10s %8.1f %s%s%s%s" % (name, mo, "%10.3f" % mp if mp else "-",
                                                         ratio, per, max(ourMemory), peerMB, peerCPU, against,
                                                ("  (" + ", ".join(sorted(set(failed))) + ")") if failed else ""))
        sys.stdout.flush()
    if not opts.keep:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
