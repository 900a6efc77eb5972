// Diode netlists in plain SPICE that both simulators run unchanged: the reference-comparison
// tests use these texts, and bench/wholerun.py generates the same ones for the whole-run
// benchmark.
#pragma once

#include <cstdio>
#include <string>

namespace corvena_test {

// A bridge rectifier on 10 V at 50 Hz with a 1 kOhm load and 100 uF, for `cycles` cycles.
inline std::string BridgeRectifier(int cycles) {
    char tran[64];
    std::snprintf(tran, sizeof tran, ".tran 20u %g 0 20u\n", cycles / 50.0);
    return std::string("* diode bridge rectifier with a smoothing capacitor\n"
                       "VIN a 0 SIN(0 10 50)\n"
                       "D1 a p drect\n"
                       "D2 0 p drect\n"
                       "D3 n a drect\n"
                       "D4 n 0 drect\n"
                       "RL p n 1k\n"
                       "CL p n 100u\n"
                       ".model drect d is=2.5n rs=0.04 n=1.8 cjo=50p tt=5u bv=400 ibv=5u\n"
                       ".options plotwinsize=0\n") +
           tran + ".end\n";
}

// `branches` peak detectors on one 2 V, 1 MHz sine: R (1 kOhm and up), a small-signal diode
// and C (10 to 19 pF) to ground, over 5 us.
inline std::string DiodeChain(int branches) {
    std::string t = "* chain of resistor-diode-capacitor branches driven by a sine\n"
                    "VIN in 0 SIN(0 2 1Meg)\n";
    for (int k = 1; k <= branches; k++) {
        const std::string n = std::to_string(k);
        t += "R" + n + " in a" + n + " " + std::to_string(1000 + k) + "\n";
        t += "D" + n + " a" + n + " c" + n + " dsw\n";
        t += "C" + n + " c" + n + " 0 " + std::to_string(10 + k % 10) + "p\n";
    }
    return t + ".model dsw d is=1e-14 rs=5 n=1.05 cjo=2p tt=2n bv=75 ibv=1u\n"
               ".options plotwinsize=0\n"
               ".tran 1n 5u 0 1n\n"
               ".end\n";
}

}  // namespace corvena_test
