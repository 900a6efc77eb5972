// The BSIM1 (level 4) cards and the ring oscillator that the peer tests and the benchmarks
// share: an n- and a p-channel card of an old 2 um-class process with every binned group.
#pragma once

#include <sstream>
#include <string>

namespace corvena_test {

inline const char* const kBsim1Models =
    ".model nch nmos level=4 vfb=-0.9 lvfb=0.05 wvfb=-0.02 phi=0.7 k1=1.0 lk1=-0.1 k2=0.08\n"
    "+ wk2=0.01 eta=0.01 x2e=-0.002 x3e=0.001 dl=0.3 dw=0.4 muz=600 x2mz=8 mus=580 lmus=-20\n"
    "+ x2ms=4 x3ms=5 u0=0.06 x2u0=0.004 u1=0.2 lu1=0.05 x2u1=-0.01 x3u1=0.004 n0=1.3 nb=0.2\n"
    "+ nd=0.03 tox=0.025 vdd=5 js=1e-4 pb=0.8 mj=0.5 pbsw=0.9 mjsw=0.33 cj=4e-4 cjsw=4e-10\n"
    "+ cgso=2e-10 cgdo=3e-10 cgbo=1.5e-10 xpart=1 rsh=20\n"
    ".model pch pmos level=4 vfb=-0.3 phi=0.7 k1=0.6 k2=0.05 eta=0.01 x2e=-0.002 x3e=0.001\n"
    "+ dl=0.3 dw=0.4 muz=220 x2mz=4 mus=210 x2ms=2 x3ms=2 u0=0.08 x2u0=0.004 u1=0.1\n"
    "+ x2u1=-0.005 x3u1=0.002 n0=1.4 nb=0.2 nd=0.03 tox=0.025 vdd=5 js=1e-4 pb=0.8 mj=0.5\n"
    "+ pbsw=0.9 mjsw=0.33 cj=5e-4 cjsw=4e-10 cgso=2e-10 cgdo=3e-10 cgbo=1.5e-10 xpart=0\n"
    "+ rsh=30\n";

// The cards with the subthreshold tail off (n0 of 200). In strong inversion the tail adds its
// limit, some 1e-6 A here, as soon as vds leaves 0 by a few 1e-15 V: a conducting device that
// has to carry almost nothing (the loads of a CMOS gate at rest) has no operating point in
// floating point, and neither program settles such a gate.
inline std::string Bsim1CircuitModels() {
    std::string s = kBsim1Models;
    for (const char* n0 : {"n0=1.3", "n0=1.4"}) s.replace(s.find(n0), 6, "n0=200");
    return s;
}

// An 11-stage CMOS ring oscillator of cards named nch and pch (l = 3 um, the p-channel devices
// three times as wide), started from v(n0) = 0, v(n1) = 5.
inline std::string BsimRing11(const std::string& title, const std::string& models,
                              const std::string& tran) {
    std::ostringstream n;
    n << title << "\n" << models << "vdd vdd 0 5\n";
    for (int k = 0; k < 11; k++) {
        const int out = (k + 1) % 11;
        n << "mn" << k << " n" << out << " n" << k
          << " 0 0 nch l=3u w=10u ad=20p as=20p pd=24u ps=24u\n"
          << "mp" << k << " n" << out << " n" << k
          << " vdd vdd pch l=3u w=30u ad=60p as=60p pd=64u ps=64u\n";
    }
    n << ".ic v(n0)=0 v(n1)=5\n.tran " << tran << "\n.options plotwinsize=0\n.end\n";
    return n.str();
}

// The ring of the circuit cards.
inline std::string Bsim1Ring(const std::string& tran) {
    return BsimRing11("bsim1 ring oscillator", Bsim1CircuitModels(), tran);
}

}  // namespace corvena_test
