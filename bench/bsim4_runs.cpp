// The BSIM4 load: evaluations per second of one instance of the 65 nm-like n-channel card
// on one thread (bias, limiting, currents, charges, stamps into the cache and its flush), in
// a DC iteration and in a transient step. The whole runs of the card's 21-stage ring
// oscillator against ngspice are bench/wholerun.py's "b4ring21".
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/dev/mt/mtstate.h"
#include "spice/sparse/spmatrix.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace SPICE_NS;

namespace {

std::string Process() {
    std::ifstream in(std::string(CORVENA_FIXTURES) + "/bsim4/cmos65.lib");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One n-channel instance of the card's short-channel bin on d, g, s = ground, b.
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
        sGENmodel* model = CKTmodCrt(ckt, DEV_B4, strdup("nch"));
        // The card's parameters, read from the process file.
        std::istringstream lines(Process());
        std::string line, card;
        bool inside = false;
        while (std::getline(lines, line)) {
            if (line.rfind(".model ", 0) == 0) inside = line.rfind(".model nch.1 ", 0) == 0;
            if (inside) card += (line[0] == '+' ? line.substr(1) : line) + " ";
        }
        std::istringstream words(card);
        for (std::string w; words >> w;) {
            const size_t eq = w.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = w.substr(0, eq);
            for (int i = 0; i < B4info.numModelParms; i++)
                if (key == B4info.modelParms[i].keyword && key != "version" && key != "level") {
                    uIFvalue v{};
                    if (B4info.modelParms[i].dataType == IF_INTEGER)
                        v.iValue = std::stoi(w.substr(eq + 1));
                    else
                        v.rValue = std::stod(w.substr(eq + 1));
                    B4info.mParam(B4info.modelParms[i].id, &v, model);
                    break;
                }
        }
        sGENinstance* m1 = CKTcrtElt(ckt, model, strdup("m1"));
        for (int t = 0; t < 4; t++) CKTbindNode(m1, t + 1, nodes[t], nullptr);
        auto set = [&](int id, Real x) {
            uIFvalue v{};
            v.rValue = x;
            B4info.param(id, &v, m1);
        };
        set(B4_L, 60e-9);
        set(B4_W, 1e-6);
        set(B4_AD, 1e-13);
        set(B4_AS, 1e-13);
        set(B4_PD, 1.2e-6);
        set(B4_PS, 1.2e-6);
        int numStates = 0;
        B4info.setup(ckt->CKTmatrix, ckt->CKThead[DEV_B4], ckt, &numStates);
        const size_t n = size_t(ckt->CKTmaxEqNum) + 2;
        rhs.assign(n, 0.0);
        rhsOld.assign(n, 0.0);
        rhsOld[1] = 0.9;   // drain
        rhsOld[2] = 0.8;   // gate
        rhsOld[3] = -0.1;  // bulk
        ckt->CKTrhs = rhs.data();
        ckt->CKTrhsOld = rhsOld.data();
        for (int i = 0; i < 3; i++) {
            states[i].assign(size_t(numStates) + 1, 0.0);
            ckt->CKTstates[i] = states[i].data();
        }
        B4info.temp(ckt->CKThead[DEV_B4], ckt);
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
    B4info.load(c.ckt->CKThead[DEV_B4], c.ckt, &QZthreadState[0]);  // settles the limiting
    for (auto _ : state) {
        B4info.load(c.ckt->CKThead[DEV_B4], c.ckt, &QZthreadState[0]);
        HandleCritialStamp(&QZthreadState[0]);
        benchmark::DoNotOptimize(c.rhs.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_B4LoadDc(benchmark::State& s) { Loads(s, MODEDCOP | INITFLOAT); }
void BM_B4LoadTransient(benchmark::State& s) { Loads(s, MODETRAN | INITFLOAT); }

}  // namespace

BENCHMARK(BM_B4LoadDc)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B4LoadTransient)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
