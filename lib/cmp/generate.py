#!/usr/bin/env python3
"""Writes the shipped component databases standard.cap, standard.ind, standard.bead and
standard.res: generic parts of the project's own choosing (standard value series, round
ratings), in the binary record format the component database reader takes."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
E12 = [1.0, 1.2, 1.5, 1.8, 2.2, 2.7, 3.3, 3.9, 4.7, 5.6, 6.8, 8.2]
E6 = [1.0, 1.5, 2.2, 3.3, 4.7, 6.8]


def text(s):
    b = s.encode("latin-1")
    assert len(b) < 255
    return bytes([len(b)]) + b


def f32(*values):
    return b"".join(struct.pack("<f", v) for v in values)


def stream(class_name, records):
    out = struct.pack("<H", len(records))
    out += struct.pack("<HHH", 0xFFFF, 0, len(class_name)) + class_name.encode()
    for k, r in enumerate(records):
        if k:
            out += struct.pack("<H", 0x8001)
        out += r
    return out


def code(value, unit):
    """A value in a part number: 4R7, 470, 4K7, 1M0 style."""
    for scale, letter in ((1e6, "M"), (1e3, "K"), (1.0, unit)):
        if value >= scale:
            v = value / scale
            if v < 10:
                return f"{v:.1f}".replace(".", letter)
            return f"{v:.0f}{letter}"
    return f"{value:g}"


def capacitors():
    recs = []
    # Ceramic chips: 10 pF .. 10 uF, E6.
    for decade in range(-11, -5):
        for m in E6:
            c = m * 10.0 ** decade
            if c > 10e-6 * 1.01:
                continue
            for volts, size, rser, lser in ((16.0, "0603", 0.02, 0.6e-9), (50.0, "0805", 0.015, 0.8e-9)):
                kind = "C0G" if c < 1.1e-9 else ("X7R" if c < 1.1e-6 else "X5R")
                pf = c / 1e-12
                recs.append(text("Generic") + text(f"CC{size}-{code(pf, 'P')}-{int(volts)}V") + text(kind)
                            + f32(c, volts, 2.0 if c > 1e-7 else 0.5, rser, 0, lser, 0))
    # Aluminium electrolytics and tantalums: 1 uF .. 1000 uF.
    for decade in range(-6, -3):
        for m in E6:
            c = m * 10.0 ** decade
            for volts in (10.0, 25.0, 63.0):
                esr = round(0.5 / (c / 1e-6) ** 0.5 + 0.02, 4)
                irms = round(min(0.05 * (c / 1e-6) ** 0.5 * (volts / 25.0) ** 0.3, 3.0), 3)
                recs.append(text("Generic") + text(f"AE-{code(c / 1e-6, 'U')}-{int(volts)}V")
                            + text("Al electrolytic") + f32(c, volts, irms, esr, 0, 10e-9, 0))
            if c <= 220e-6:
                recs.append(text("Generic") + text(f"TA-{code(c / 1e-6, 'U')}-16V") + text("Tantalum")
                            + f32(c, 16.0, round(0.1 * (c / 1e-6) ** 0.3, 3), round(1.0 / (c / 1e-6) ** 0.4 + 0.05, 4),
                                  0, 2e-9, 0))
    return recs


def inductors():
    recs = []
    # Shielded power inductors: 1 uH .. 1 mH, E6.
    for decade in range(-6, -2):
        for m in E6:
            l = m * 10.0 ** decade
            if l > 1.01e-3:
                continue
            uh = l / 1e-6
            for size, scale in (("4040", 1.0), ("6060", 2.2), ("1010", 4.5)):
                ipk = round(scale * 3.0 / uh ** 0.5, 3)
                rser = round(0.012 * uh ** 0.9 / scale, 4) + 0.002
                rpar = round(2000.0 * uh ** 0.5, 0)
                cpar = round(2.0 + 0.5 * uh ** 0.3, 2) * 1e-12
                recs.append(text("Generic") + text(f"PL{size}-{code(uh, 'R')}")
                            + f32(l, ipk, rser, rpar, cpar))
    return recs


def beads():
    recs = []
    # Chip ferrite beads: impedance at 100 MHz from 30 to 2200 ohm.
    for z100, l_uh, rser, rpar, cpar_pf, ipk in (
            (30, 0.06, 0.02, 40, 0.6, 3.0), (60, 0.12, 0.03, 80, 0.7, 2.5),
            (120, 0.25, 0.05, 160, 0.8, 2.0), (220, 0.5, 0.08, 300, 0.9, 1.5),
            (330, 0.8, 0.12, 450, 1.0, 1.2), (600, 1.5, 0.2, 800, 1.1, 1.0),
            (1000, 2.6, 0.3, 1300, 1.2, 0.6), (2200, 6.0, 0.5, 2800, 1.3, 0.3)):
        for size, derate in (("0603", 1.0), ("0805", 1.6)):
            recs.append(text("Generic") + text(f"FB{size}-{z100}")
                        + f32(l_uh * 1e-6, round(ipk * derate, 3), rser / derate, rpar, cpar_pf * 1e-12))
    return recs


def resistors():
    recs = []
    # Thick-film chips, 1 %: 1 ohm .. 10 Meg, E12; and 5 % power resistors.
    for decade in range(0, 7):
        for m in E12:
            r = m * 10.0 ** decade
            recs.append(text("Generic") + text(f"RC0603-{code(r, 'R')}") + f32(r, 0.1, 0.01))
            recs.append(text("Generic") + text(f"RC1206-{code(r, 'R')}") + f32(r, 0.25, 0.01))
    recs.append(text("Generic") + text("RC0603-10M") + f32(10e6, 0.1, 0.01))
    # The list shows resistances to 0.1 ohm, so the power resistors start at 1 ohm.
    for decade in range(0, 4):
        for m in E6:
            r = m * 10.0 ** decade
            recs.append(text("Generic") + text(f"RW2W-{code(r, 'R')}") + f32(r, 2.0, 0.05))
    return recs


def main():
    for name, cls, recs in (("standard.cap", "CCapacitorRec", capacitors()),
                            ("standard.ind", "CInductorRec", inductors()),
                            ("standard.bead", "CInductorRec", beads()),
                            ("standard.res", "CResistorRec", resistors())):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(stream(cls, recs))
        print(name, len(recs))


if __name__ == "__main__":
    main()
