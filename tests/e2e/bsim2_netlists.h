// The BSIM2 (level 5) cards and the ring oscillator that the peer tests, the batch tests and
// the benchmarks share: an n- and a p-channel card of an old 2 um-class process with every
// binned group, the n-channel one with the hot-electron factor.
#pragma once

#include "bsim1_netlists.h"

#include <string>

namespace corvena_test {

inline const char* const kBsim2Models =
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
    "+ cgbo=1.5e-10 rsh=30\n";

// The 11-stage CMOS ring oscillator of the cards.
inline std::string Bsim2Ring(const std::string& tran) {
    return BsimRing11("bsim2 ring oscillator", kBsim2Models, tran);
}

}  // namespace corvena_test
