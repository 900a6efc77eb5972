// The random small circuits of the operating-point tables: the kinds whose weakly held nodes
// once passed the convergence test by the rounding of their solve (transistors `off`,
// reverse-biased junction chains, floating gates and nodes held by 1e9 to 1e13 ohm), and the
// tolerances drawn with each.
#pragma once

#include "spice/precision.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>

namespace SPICE_NS {

// One random small circuit: up to six nodes, each held to ground by an ordinary resistor or
// by 1e9 to 1e13 ohm, one or two sources behind resistors, and two to four devices of the
// families below on random nodes. `mos` tells whether a MOSFET is among them.
struct RandomCircuit {
    std::string body;
    bool mos = false;
};

inline RandomCircuit MakeCircuit(std::mt19937& random) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    auto logUniform = [&](double lo, double hi) {
        return std::pow(10.0, std::log10(lo) + (std::log10(hi) - std::log10(lo)) * uniform(random));
    };
    auto pick = [&](int n) { return int(uniform(random) * n) % n; };
    const int nodes = 3 + pick(4);
    auto node = [&](bool ground) {
        const int n = pick(nodes + (ground ? 1 : 0));
        return n == nodes ? std::string("0") : "n" + std::to_string(n + 1);
    };
    std::ostringstream deck;
    RandomCircuit circuit;
    char line[256];
    for (int n = 1; n <= nodes; n++) {
        const double r = uniform(random) < 0.4 ? logUniform(1e9, 1e13) : logUniform(100, 1e5);
        std::snprintf(line, sizeof line, "rg%d n%d 0 %.6g\n", n, n, r);
        deck << line;
    }
    const int sources = 1 + pick(2);
    for (int s = 1; s <= sources; s++) {
        const double v = (uniform(random) < 0.5 ? -1 : 1) * logUniform(0.3, 15);
        std::snprintf(line, sizeof line, "v%d s%d 0 %.6g\nrs%d s%d %s %.6g\n", s, s, v, s, s,
                      node(false).c_str(), logUniform(10, 1e4));
        deck << line;
    }
    const int devices = 2 + pick(3);
    for (int d = 1; d <= devices; d++) {
        const std::string a = node(true), b = node(true), c = node(true);
        switch (pick(8)) {
            case 0:  // a diode
                deck << "d" << d << " " << a << " " << b << " dd\n";
                break;
            case 1:  // a reverse-biased chain of two diodes behind 1e12 ohm
                deck << "d" << d << "a " << a << " c" << d << " dd\nd" << d << "b c" << d << " "
                     << b << " dd\nrc" << d << " c" << d << " 0 1e12\n";
                break;
            case 2:
            case 3: {  // a bipolar transistor, sometimes off
                const bool pnp = uniform(random) < 0.5;
                deck << "q" << d << " " << a << " " << b << " " << c << (pnp ? " qp" : " qn")
                     << (uniform(random) < 0.4 ? " off\n" : "\n");
                break;
            }
            case 4:
            case 5: {  // a MOSFET of level 1, 2 or 3, its gate floating behind 1e12 ohm or not
                const int level = 1 + pick(3);
                const bool pmos = uniform(random) < 0.5;
                std::string gate = b;
                if (uniform(random) < 0.3) {
                    gate = "g" + std::to_string(d);
                    deck << "rgate" << d << " " << gate << " " << b << " 1e12\n";
                }
                deck << "m" << d << " " << a << " " << gate << " " << c << " " << c << " m"
                     << (pmos ? "p" : "n") << level << " w=10u l=2u\n";
                circuit.mos = true;
                break;
            }
            default:  // a JFET
                deck << "j" << d << " " << a << " " << b << " " << c
                     << (uniform(random) < 0.5 ? " jp\n" : " jn\n");
                break;
        }
    }
    deck << ".model dd d is=1e-14 n=1.05 rs=0.5\n"
            ".model qn npn is=1e-16 bf=100 br=2 vaf=50 rb=50 re=0.5 rc=10\n"
            ".model qp pnp is=6.6e-16 bf=52 br=4 vaf=34 rb=86 re=0.51 rc=14\n"
            ".model jn njf vto=-2 beta=1e-3 lambda=0.01\n"
            ".model jp pjf vto=-2 beta=1e-3 lambda=0.01\n";
    for (int level = 1; level <= 3; level++)
        for (const char* type : {"n", "p"}) {
            std::snprintf(line, sizeof line,
                          ".model m%s%d %smos level=%d vto=%s0.7 kp=5e-5 gamma=0.4 phi=0.65 "
                          "tox=2e-8 lambda=0.02\n",
                          type, level, type, level, type[0] == 'p' ? "-" : "");
            deck << line;
        }
    circuit.body = deck.str();
    return circuit;
}

struct Tolerances {
    double reltol, vntol, abstol;
};

// The deck's own tolerances, drawn with the circuit.
inline Tolerances DrawTolerances(std::mt19937& random) {
    switch (random() % 3) {
        case 0: return {1e-3, 1e-6, 1e-12};
        case 1: return {1e-4, 1e-7, 1e-12};
        default: return {1e-7, 1e-10, 1e-14};
    }
}

inline int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// The seeds that the variable `name` asks for, <first>[-<last>]; the arguments are left as
// they are when it is not set.
inline void SeedRange(const char* name, int* first, int* last) {
    const char* seeds = std::getenv(name);
    if (!seeds || !*seeds) return;
    *first = *last = std::atoi(seeds);
    if (const char* dash = std::strchr(seeds, '-')) *last = std::atoi(dash + 1);
}

// The node voltages a run's log says its arithmetic resolves only so far (the note of an
// operating point held by conductances whose rounding moves it), by node name.
inline std::map<std::string, double> StatedResolution(const std::string& log) {
    std::map<std::string, double> resolution;
    const size_t at = log.find("resolved only as far");
    if (at == std::string::npos) return resolution;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    static const std::regex node(R"( node (\S+) to (\S+) V)");
    for (std::sregex_iterator m(line.begin(), line.end(), node), end; m != end; ++m)
        resolution[(*m)[1].str()] = std::stod((*m)[2].str());
    return resolution;
}

}  // namespace SPICE_NS
