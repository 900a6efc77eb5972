// Netlists of bipolar circuits shared by the peer tests (bench/wholerun.py generates the same
// ring for the whole-run benchmark).
#pragma once

#include <string>

namespace e2e {

// A ring of `stages` (odd) resistor-transistor inverters, started from zero with uic and a
// current kick into the first collector; plain Gummel-Poon parameters, where the two
// programs' forms coincide, unless `model` gives another card for the transistors "qn".
inline std::string RingOscillator(int stages, double stop, const std::string& model = "") {
    std::string s = "* " + std::to_string(stages) + "-stage resistor-transistor ring oscillator\n"
                    "vcc vcc 0 5\nikick 0 c1 pulse(0 1m 0 1n 1n 5n 1)\n";
    for (int i = 1; i <= stages; i++) {
        const std::string n = std::to_string(i), prev = std::to_string(i == 1 ? stages : i - 1);
        s += "rb" + n + " c" + prev + " b" + n + " 10k\n";
        s += "rc" + n + " vcc c" + n + " 1k\n";
        s += "q" + n + " c" + n + " b" + n + " 0 qn\n";
    }
    s += model.empty() ? ".model qn npn is=1e-16 bf=100 br=1 vaf=100 ikf=20m tf=0.1n tr=5n "
                         "cje=0.5p cjc=0.5p rb=50 rc=10 re=1\n"
                       : model;
    s += ".tran 1n " + std::to_string(stop) + " uic\n.end\n";
    return s;
}

}  // namespace e2e
