// The MOSFET netlists the peer tests share (bench/wholerun.py generates the same ring for the
// whole-run benchmark): the models of levels 1 to 3 (with or without an oxide, that is with
// or without intrinsic charges) and a 51-stage CMOS ring oscillator started from an initial
// condition.
#pragma once

#include <sstream>
#include <string>

namespace corvena_test {

inline const char* MosExtra(int level) {
    switch (level) {
    case 2: return " lambda=0.04 nfs=1e11 vmax=5e4 xj=0.3u ucrit=2e4 uexp=0.1 neff=2";
    case 3: return " nfs=1e11 vmax=1.5e5 xj=0.3u theta=0.05 eta=0.5 kappa=0.3 delta=0.5";
    default: return " lambda=0.04";
    }
}

inline std::string MosModels(int level, bool oxide) {
    std::ostringstream s;
    const char* ox = oxide ? " tox=2e-8 nsub=1e16" : "";
    s << ".model nch nmos level=" << level
      << " vto=0.7 kp=60u gamma=0.5 phi=0.7 cgso=0.3n cgdo=0.3n cgbo=0.2n cj=3e-4 cjsw=2e-10"
         " mj=0.5 mjsw=0.33 pb=0.8"
      << ox << MosExtra(level) << "\n";
    s << ".model pch pmos level=" << level
      << " vto=-0.8 kp=25u gamma=0.45 phi=0.7 cgso=0.3n cgdo=0.3n cgbo=0.2n cj=3e-4"
         " cjsw=2e-10 mj=0.5 mjsw=0.33 pb=0.8"
      << ox << MosExtra(level) << "\n";
    return s.str();
}

inline std::string RingOscillator(int level, bool oxide, const std::string& tran) {
    std::ostringstream s;
    s << "ring oscillator of 51 cmos inverters\n" << MosModels(level, oxide) << "vdd vdd 0 3.3\n";
    for (int k = 0; k < 51; k++) {
        const int out = (k + 1) % 51;
        s << "mn" << k << " n" << out << " n" << k << " 0 0 nch w=4u l=1u ad=8p as=8p pd=12u ps=12u\n";
        s << "mp" << k << " n" << out << " n" << k
          << " vdd vdd pch w=10u l=1u ad=20p as=20p pd=24u ps=24u\n";
    }
    s << ".ic v(n0)=0 v(n1)=3.3\n.tran " << tran << "\n.options plotwinsize=0\n.end\n";
    return s.str();
}

}  // namespace corvena_test
