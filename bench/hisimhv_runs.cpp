// The HiSIM-HV load: evaluations per second of one instance of an LDMOS-like card on one
// thread (bias, limiting, the dual-number evaluation, linearisation, stamps), in a DC
// iteration and in a transient step, with and without self-heating; and whole batch runs of
// a boost converter switched by that device at 500 kHz (40 µs at the defaults, 400 µs with the
// truncation tolerance and the step cap set alike on both sides), ours and the reference
// simulator's (Debian's ngspice, when installed) on the same machine in the same run.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/hisimhv/hsmhvdefs.h"
#include "one_mosfet.h"
#include "whole_run.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

using namespace SPICE_NS;

namespace {

// The second line holds our defaults where the reference's later release of the model (which
// it runs when asked for 1.20) has others, so that both run the same card.
const char kCard[] =
    ".model nch nmos level=73 tox=3e-8 nsubc=1e17 lp=1e-7 nsubp=2e17 sc1=2 sc2=0.5 pgd1=0.01\n"
    "+ xld=3e-8 rdslp1=0 ddltmax=1 xqy2=2 scp2=0.1 muetmp=1.7 sub1=0.05 sub2=100 qme2=1\n"
    "+ gidl4=0.9 ovslp=2e-8 ovmag=500\n"
    "+ clm1=0.3 rd=0.02 rs=0.002 rd23=0.1 rd20=2 rd24=0.01 rd25=1 rd21=0.8 rd22=-0.1\n"
    "+ coovlp=0 coadov=0\n";

OneMosfet& Instance(bool heated) {
    static OneMosfet* cold = nullptr;
    static OneMosfet* hot = nullptr;
    OneMosfet*& one = heated ? hot : cold;
    if (!one) {
        std::string card = kCard;
        if (heated) card += "+ coselfheat=1 rth0=2\n";
        one = new OneMosfet(DEV_HISIMHV, HSMHVinfo, card, ".model nch ",
                            {{HV_L, 2e-6}, {HV_W, 10e-6}, {HV_AD, 2e-11}, {HV_PD, 3e-5}}, 10.0,
                            5.0, 0.0);
    }
    return *one;
}

void BM_HVLoadDc(benchmark::State& s) { Instance(false).Loads(s, MODEDCOP | INITFLOAT); }
void BM_HVLoadTransient(benchmark::State& s) { Instance(false).Loads(s, MODETRAN | INITFLOAT); }
void BM_HVLoadDcSelfHeating(benchmark::State& s) { Instance(true).Loads(s, MODEDCOP | INITFLOAT); }

// The converter over `stop` µs; `equal` sets the truncation tolerance to 7 and the step cap to
// the stop time over 1024 (on both sides).
std::string Boost(bool peer, int stop = 40, bool equal = false) {
    std::ostringstream o;
    std::string card = kCard;
    if (peer) card.replace(card.find("level=73"), 8, "level=73 version=1.20");
    o << "boost\n" << card << "+ cj=1e-3 cjsw=1e-9\n"
      << ".model dsch d is=1e-9 rs=0.05 cjo=50p\n"
      << "vin in 0 12\nl1 in sw 22u\nm1 sw g 0 0 nch l=2u w=20000u ad=2e-8 pd=4e-2\n"
      << "d1 sw out dsch\ncout out 0 10u\nrload out 0 50\n"
      << "vg g 0 pulse(0 8 0 10n 10n 1u 2u)\n";
    if (equal)
        o << ".options trtol=7\n.tran 10n " << stop << "u 0 " << stop * 1000.0 / 1024.0 << "n\n";
    else
        o << ".tran 10n " << stop << "u\n";
    o << ".end\n";
    return o.str();
}

void BM_Boost_Ours(benchmark::State& s) { bench::Run(s, "boost", Boost(false), false); }
void BM_Boost_Ngspice(benchmark::State& s) { bench::Run(s, "boost", Boost(true), true); }
void BM_BoostEqual_Ours(benchmark::State& s) {
    bench::Run(s, "boost", Boost(false, 400, true), false);
}
void BM_BoostEqual_Ngspice(benchmark::State& s) {
    bench::Run(s, "boost", Boost(true, 400, true), true);
}

}  // namespace

BENCHMARK(BM_HVLoadDc)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_HVLoadTransient)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_HVLoadDcSelfHeating)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Boost_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Boost_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BoostEqual_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BoostEqual_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
