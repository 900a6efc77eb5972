// One MOSFET instance of a family's process card for the load benchmarks: evaluations per
// second on one thread (bias, limiting, currents, charges, stamps into the cache and its
// flush).
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/sparse/spmatrix.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace SPICE_NS {

// One n-channel MOSFET of a family on d, g, s = ground, b: the parameters of the card named
// `modelLine` (its first line up to the model name) in the process text, the instance
// parameters by id, the terminal voltages, and the states of a backward-Euler step of 10 ps.
class OneMosfet {
public:
    OneMosfet(int type, sDeviceInfo& info, const std::string& process, const std::string& modelLine,
              const std::vector<std::pair<int, Real>>& instance, Real vd, Real vg, Real vb)
        : type(type), info(info) {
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
        sGENmodel* model = CKTmodCrt(ckt, type, strdup("nch"));
        // The card's parameters, read from the process file.
        std::istringstream lines(process);
        std::string line, card;
        bool inside = false;
        while (std::getline(lines, line)) {
            if (line.rfind(".model ", 0) == 0) inside = line.rfind(modelLine, 0) == 0;
            if (inside) card += (line[0] == '+' ? line.substr(1) : line) + " ";
        }
        std::istringstream words(card);
        for (std::string w; words >> w;) {
            const size_t eq = w.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = w.substr(0, eq);
            for (int i = 0; i < info.numModelParms; i++)
                if (key == info.modelParms[i].keyword && key != "version" && key != "level") {
                    uIFvalue v{};
                    if (info.modelParms[i].dataType == IF_INTEGER)
                        v.iValue = std::stoi(w.substr(eq + 1));
                    else
                        v.rValue = std::stod(w.substr(eq + 1));
                    info.mParam(info.modelParms[i].id, &v, model);
                    break;
                }
        }
        sGENinstance* m1 = CKTcrtElt(ckt, model, strdup("m1"));
        for (int t = 0; t < 4; t++) CKTbindNode(m1, t + 1, nodes[t], nullptr);
        for (const auto& [id, x] : instance) {
            uIFvalue v{};
            v.rValue = x;
            info.param(id, &v, m1);
        }
        int numStates = 0;
        info.setup(ckt->CKTmatrix, ckt->CKThead[type], ckt, &numStates);
        const size_t n = size_t(ckt->CKTmaxEqNum) + 2;
        rhs.assign(n, 0.0);
        rhsOld.assign(n, 0.0);
        rhsOld[1] = vd;
        rhsOld[2] = vg;
        rhsOld[3] = vb;
        ckt->CKTrhs = rhs.data();
        ckt->CKTrhsOld = rhsOld.data();
        for (int i = 0; i < 3; i++) {
            states[i].assign(size_t(numStates) + 1, 0.0);
            ckt->CKTstates[i] = states[i].data();
        }
        info.temp(ckt->CKThead[type], ckt);
        ckt->CKTintegrateMethod = 1;
        ckt->CKTorder = 1;
        ckt->CKTdelta = 1e-11;
        ckt->CKTdeltaOld[1] = 1e-11;
        ckt->CKTag[0] = 1e11;
        ckt->CKTag[1] = -1e11;
    }
    // Loads in the mode once to settle the limiting, then once per iteration of the state,
    // flushing the stamp cache each time.
    void Loads(benchmark::State& state, long mode) {
        ckt->CKTmode = mode;
        info.load(ckt->CKThead[type], ckt, &QZthreadState[0]);
        for (auto _ : state) {
            info.load(ckt->CKThead[type], ckt, &QZthreadState[0]);
            HandleCritialStamp(&QZthreadState[0]);
            benchmark::DoNotOptimize(rhs.data());
        }
        state.SetItemsProcessed(state.iterations());
    }

    int type;
    sDeviceInfo& info;
    sCKTcircuit* ckt;
    std::vector<Real> rhs, rhsOld, states[3];
};

// A transient point's four port currents of the instance, asked column by column (drain, gate,
// bulk, source) or in the family's one call that fills all four.
template <bool kAtOnce, auto kAll, auto kId, auto kIg, auto kIb, auto kIs>
void PortCurrentsRun(OneMosfet& one, benchmark::State& state) {
    one.ckt->CKTmode = MODETRAN | INITFLOAT;
    one.info.load(one.ckt->CKThead[one.type], one.ckt, &QZthreadState[0]);
    HandleCritialStamp(&QZthreadState[0]);
    one.ckt->CKTcurrentAnalysis = 8;
    sGENinstance* h = one.ckt->CKThead[one.type]->GENinstances;
    Real v[4];
    for (auto _ : state) {
        if constexpr (kAtOnce) {
            kAll(one.ckt, h, v);
        } else {
            v[0] = kId(one.ckt, h);
            v[1] = kIg(one.ckt, h);
            v[2] = kIb(one.ckt, h);
            v[3] = kIs(one.ckt, h);
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace SPICE_NS
