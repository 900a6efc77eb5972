// BSIM2 (level 5) in both simulators: an inverter's transfer curve, an output family, AC at
// mid-swing and a switching transient give the same plots within the tolerances below.
#include "twin_harness.h"

#include <string>
#include <vector>

using namespace twintest;

namespace {

// Tolerances. The sweeps stop where the last Newton correction is within reltol, which leaves
// a few 1e-10 of the voltage (the square of the previous step's error) that the builds do not
// share: 1e-9 of the column's range and 1e-9 relative, far below a wrong stamp or a different
// region of the gate drive (these move results in the 4th digit). AC solves at the operating
// point: the same 1e-9 carried through a linear system. The transient takes the same time
// points and carries each build's rounding through the integration history and the Newton
// tolerance of every step: 1e-6 of the range, as the other families' transients.
#define BSIM2_TWIN_MODELS                                                                     \
    ".model nch nmos level=5 vfb=-0.8 lvfb=0.04 wvfb=-0.02 phi=0.8 k1=1.0 lk1=-0.08\n"        \
    "+ k2=0.05 wk2=0.01 eta0=0.002 etab=-0.001 leta0=0.001 dl=0.2 dw=0.3 mu0=500 mu0b=-5\n"   \
    "+ lmu0b=1 mus0=600 lmus0=-20 musb=-2 mu20=1.5 mu2b=0.1 mu2g=-0.05 mu30=8 mu3b=-1\n"      \
    "+ mu3g=-0.5 lmu3g=0.1 mu40=-0.5 mu4b=0.05 mu4g=0.02 ua0=0.15 uab=-0.01 ub0=0.01\n"       \
    "+ ubb=0.002 u10=0.1 lu10=0.05 u1b=-0.005 u1d=0.3 n0=1.4 nb=0.5 nd=0.02 vof0=1.8\n"       \
    "+ vofb=-0.2 vofd=0.05 ai0=2 aib=0.1 bi0=20 bib=0.5 vghigh=0.2 vglow=-0.15 tox=0.025\n"   \
    "+ temp=27 vdd=5 vgg=5 vbb=-5 js=1e-4 pb=0.8 mj=0.5 pbsw=0.9 mjsw=0.33 cj=4e-4\n"         \
    "+ cjsw=4e-10 cgso=2e-10 cgdo=3e-10 cgbo=1.5e-10 rsh=20\n"                                \
    ".model pch pmos level=5 vfb=-0.45 phi=0.75 k1=0.6 k2=0.03 eta0=0.002 etab=-0.001\n"      \
    "+ dl=0.2 dw=0.3 mu0=200 mu0b=-2 mus0=240 musb=-1 mu20=1.4 mu2b=0.05 mu2g=-0.03\n"        \
    "+ mu30=4 mu3b=-0.5 mu3g=-0.2 mu40=-0.2 mu4b=0.02 mu4g=0.01 ua0=0.12 uab=-0.005\n"        \
    "+ ub0=0.005 ubb=0.001 u10=0.05 u1b=-0.002 u1d=0.2 n0=1.4 nb=0.4 nd=0.02 vof0=1.7\n"      \
    "+ vofb=-0.1 vofd=0.04 vghigh=0.2 vglow=-0.15 tox=0.025 temp=27 vdd=5 vgg=5 vbb=-5\n"     \
    "+ js=1e-4 pb=0.8 mj=0.5 pbsw=0.9 mjsw=0.33 cj=5e-4 cjsw=4e-10 cgso=2e-10 cgdo=3e-10\n"   \
    "+ cgbo=1.5e-10 rsh=30\n"
// An inverter of the two cards.
#define BSIM2_INVERTER                                                                        \
    "mn out in 0 0 nch l=3u w=10u ad=20p as=20p pd=24u ps=24u\n"                              \
    "mp out in vdd vdd pch l=3u w=30u ad=60p as=60p pd=64u ps=64u\n"

const Case kCases[] = {
    {"BSIM2 transfer", "* bsim2 dc\nvdd vdd 0 5\nvin in 0 0\n" BSIM2_TWIN_MODELS BSIM2_INVERTER
                       ".dc vin 0 5 0.1\n.end\n", 1e-9, 1e-9},
    {"BSIM2 output family", "* bsim2 family\nvd d 0 0\nvg g 0 0\nvb b 0 -1\n"
                            "m1 d g 0 b nch l=3u w=20u ad=40p as=40p pd=44u ps=44u\n"
                            BSIM2_TWIN_MODELS ".dc vd 0 5 0.25 vg 0.5 4.5 1\n.end\n", 1e-9, 1e-9},
    {"BSIM2 AC", "* bsim2 ac\nvdd vdd 0 5\nvin in 0 dc 2.3 ac 1\n" BSIM2_TWIN_MODELS
                 BSIM2_INVERTER ".ac dec 5 1k 10g\n.end\n", 1e-9, 1e-9},
    {"BSIM2 transient", "* bsim2 switch\nvdd vdd 0 5\nvin in 0 pulse(0 5 1n 2n 2n 20n 50n)\n"
                        BSIM2_TWIN_MODELS BSIM2_INVERTER "cl out 0 50f\n.tran 0.2n 100n\n.end\n",
     1e-6, 1e-6},
};

TEST_F(TwinTest, Bsim2WritesTheSamePlots) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ExpectSamePlots(Run(c.netlist, false), Run(c.netlist, true), c);
    }
}

}  // namespace
