// Netlists of VBIC circuits shared by the end-to-end tests (bench/wholerun.py generates the
// same ring for the whole-run benchmark).
#pragma once

#include "bjt_netlists.h"

#include <string>

namespace e2e {

// A model card with every element of the VBIC model: epi region, avalanche, breakdown,
// parasitic substrate transistor, split base-emitter junction, Early effect and knees,
// transit time, flicker noise. type is "npn" or "pnp".
inline std::string VbicModel(const std::string& name, const std::string& type) {
    return ".model " + name + " " + type +
           " level=9 is=2e-17 ibei=1e-19 iben=1e-15 nen=1.8 ibci=5e-18 ibcn=1e-15 rcx=15"
           " rbx=40 re=3 rci=80 vo=2 gamm=1e-11 hrcf=2 rbi=60 rbp=30 rs=20\n"
           "+ vef=60 ver=4 ikf=3e-3 ikr=1e-4 avc1=2.5 avc2=12 cje=1e-13 cjc=5e-14 cjep=2e-14"
           " cjcp=4e-14 tf=2e-11 qtf=0.1 xtf=5 vtf=2 itf=5e-3 tr=1e-9\n"
           "+ isp=1e-18 wsp=0.8 ibeip=1e-20 ibcip=1e-19 ikp=1e-4 qco=1e-15 wbe=0.8 vbbe=4"
           " nbbe=1.2 ibbe=1e-7 kfn=1e-12 afn=1 bfn=1\n";
}

// A biased common-emitter stage with a bypassed emitter resistor, input "vin" (ac 1),
// output node "c"; the analysis card and ".end" follow.
inline std::string VbicCommonEmitter() {
    return "* vbic common-emitter amplifier\n"
           "vcc vcc 0 5\nvin in 0 dc 0 ac 1\nrs in b1 1k\ncin b1 b 1u\n"
           "rb1 vcc b 47k\nrb2 b 0 10k\nrc vcc c 2.2k\nre e 0 470\nce e 0 100u\n"
           "q1 c b e 0 qv\n" +
           VbicModel("qv", "npn");
}

// The resistor-transistor ring oscillator of VBIC transistors, kicked at its first stage,
// running to `stop` seconds.
inline std::string VbicRing(int stages, double stop) {
    return RingOscillator(stages, stop,
                          ".model qn npn level=9 is=1e-16 ibei=1e-18 ibci=1e-16 vef=100 "
                          "ikf=20m tf=0.1n tr=5n cje=0.5p cjc=0.5p rbx=20 rbi=30 rcx=10 re=1 "
                          "rci=5\n");
}

}  // namespace e2e
