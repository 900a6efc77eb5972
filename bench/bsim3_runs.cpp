// The BSIM3 load: evaluations per second of one instance of the 0.18 um-like n-channel card
// on one thread (bias, limiting, currents, charges, stamps into the cache and its flush), in
// a DC iteration and in a transient step; and whole batch runs of a 21-stage ring
// oscillator (8 ns), ours and the reference simulator's (Debian's ngspice, when installed) on
// the same machine in the same run.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/bsim3/bsim3defs.h"
#include "spice/dev/mt/mtstate.h"
#include "spice/sparse/spmatrix.h"
#include "whole_run.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace SPICE_NS;

namespace {

std::string Process() {
    std::ifstream in(std::string(CORVENA_FIXTURES) + "/bsim3/cmos180.lib");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One n-channel instance of the card on d, g, s = ground, b.
class OneInstance {
public:
    OneInstance() {
        DEVregister();
        ckt = new sCKTcircuit();
        ckt->CKTmaxEqNum = 1;
        ckt->CKTsrcFact = ckt->CKTgainFact = 1.0;
        ckt->CKTtemp = ckt->CKTnomTemp = 300.15;
        ckt->CKTgmin = 1e-12;
        ckt->CKTzcrit = 1.4142135623730951;
        sCKTnode* ground = nullptr;
        CKTground(ckt, &ground, nullptr);
        ckt->CKTmatrix = spCreate(0, 1);
        CreateThreadState(1);
        sCKTnode* nodes[4] = {CKTnewNode(ckt, strdup("d")), CKTnewNode(ckt, strdup("g")), ground,
                              CKTnewNode(ckt, strdup("b"))};
        sGENmodel* model = CKTmodCrt(ckt, DEV_B3, strdup("nch"));
        // The card's parameters, read from the process file.
        std::istringstream lines(Process());
        std::string line, card;
        bool inside = false;
        while (std::getline(lines, line)) {
            if (line.rfind(".model ", 0) == 0) inside = line.rfind(".model nch ", 0) == 0;
            if (inside) card += (line[0] == '+' ? line.substr(1) : line) + " ";
        }
        std::istringstream words(card);
        for (std::string w; words >> w;) {
            const size_t eq = w.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = w.substr(0, eq);
            for (int i = 0; i < B3info.numModelParms; i++)
                if (key == B3info.modelParms[i].keyword && key != "version" && key != "level") {
                    uIFvalue v{};
                    if (B3info.modelParms[i].dataType == IF_INTEGER)
                        v.iValue = std::stoi(w.substr(eq + 1));
                    else
                        v.rValue = std::stod(w.substr(eq + 1));
                    B3info.mParam(B3info.modelParms[i].id, &v, model);
                    break;
                }
        }
        sGENinstance* m1 = CKTcrtElt(ckt, model, strdup("m1"));
        for (int t = 0; t < 4; t++) CKTbindNode(m1, t + 1, nodes[t], nullptr);
        auto set = [&](int id, Real x) {
            uIFvalue v{};
            v.rValue = x;
            B3info.param(id, &v, m1);
        };
        set(B3_L, 0.18e-6);
        set(B3_W, 2e-6);
        set(B3_AD, 1e-12);
        set(B3_AS, 1e-12);
        set(B3_PD, 3e-6);
        set(B3_PS, 3e-6);
        int numStates = 0;
        B3info.setup(ckt->CKTmatrix, ckt->CKThead[DEV_B3], ckt, &numStates);
        const size_t n = size_t(ckt->CKTmaxEqNum) + 2;
        rhs.assign(n, 0.0);
        rhsOld.assign(n, 0.0);
        rhsOld[1] = 1.2;   // drain
        rhsOld[2] = 1.0;   // gate
        rhsOld[3] = -0.1;  // bulk
        ckt->CKTrhs = rhs.data();
        ckt->CKTrhsOld = rhsOld.data();
        for (int i = 0; i < 3; i++) {
            states[i].assign(size_t(numStates) + 1, 0.0);
            ckt->CKTstates[i] = states[i].data();
        }
        B3info.temp(ckt->CKThead[DEV_B3], ckt);
        ckt->CKTintegrateMethod = 1;
        ckt->CKTorder = 1;
        ckt->CKTdelta = 1e-11;
        ckt->CKTdeltaOld[1] = 1e-11;
        ckt->CKTag[0] = 1e11;
        ckt->CKTag[1] = -1e11;
    }
    sCKTcircuit* ckt;
    std::vector<Real> rhs, rhsOld, states[3];
};

OneInstance& Instance() {
    static OneInstance* one = new OneInstance();
    return *one;
}

void Loads(benchmark::State& state, long mode) {
    OneInstance& c = Instance();
    c.ckt->CKTmode = mode;
    B3info.load(c.ckt->CKThead[DEV_B3], c.ckt, &QZthreadState[0]);  // settles the limiting
    for (auto _ : state) {
        B3info.load(c.ckt->CKThead[DEV_B3], c.ckt, &QZthreadState[0]);
        HandleCritialStamp(&QZthreadState[0]);
        benchmark::DoNotOptimize(c.rhs.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_B3LoadDc(benchmark::State& s) { Loads(s, MODEDCOP | INITFLOAT); }
void BM_B3LoadTransient(benchmark::State& s) { Loads(s, MODETRAN | INITFLOAT); }

std::string Ring() {
    std::ostringstream o;
    o << "ring\n" << Process() << "vdd vdd 0 1.8\n";
    for (int i = 0; i < 21; i++) {
        const int j = (i + 1) % 21;
        o << "mp" << i << " n" << j << " n" << i
          << " vdd vdd pch l=0.18u w=2u ad=1e-12 as=1e-12 pd=3u ps=3u nrd=1 nrs=1\n"
          << "mn" << i << " n" << j << " n" << i
          << " 0 0 nch l=0.18u w=1u ad=5e-13 as=5e-13 pd=2u ps=2u nrd=1 nrs=1\n";
    }
    o << ".ic v(n0)=0\n.tran 2p 8n\n.end\n";
    return o.str();
}

void BM_Ring21_Ours(benchmark::State& s) { bench::Run(s, "ring", Ring(), false); }
void BM_Ring21_Ngspice(benchmark::State& s) { bench::Run(s, "ring", Ring(), true); }

}  // namespace

BENCHMARK(BM_B3LoadDc)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B3LoadTransient)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Ring21_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Ring21_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
