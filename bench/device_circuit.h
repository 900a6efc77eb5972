// Circuits made in memory as the parser makes them, for the benchmarks of the device passes:
// a circuit with the settings every such benchmark starts from, the RC ladder of resistor
// and capacitor records after each other, the setup and temperature passes of every family,
// and the one circuit kept made between benchmarks.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/mtstate.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace benchdevices {

using namespace SPICE_NS;

// The id of a family's instance parameter; a keyword the family lacks ends the program.
inline int ParamId(int type, const char* keyword) {
    const sDeviceInfo* d = DEVices[type];
    for (int i = 0; i < d->numInstanceParms; i++)
        if (std::strcmp(d->instanceParms[i].keyword, keyword) == 0) return d->instanceParms[i].id;
    std::abort();
}

// A new circuit (the families registered) at 300.15 K with a run's tolerances and its ground.
inline sCKTcircuit* NewCircuit(sCKTnode** ground) {
    DEVregister();
    sCKTcircuit* ckt = new sCKTcircuit();
    ckt->CKTmaxEqNum = 1;
    ckt->CKTsrcFact = ckt->CKTgainFact = 1.0;
    ckt->CKTtemp = ckt->CKTnomTemp = 300.15;
    ckt->CKTabstol = 1e-12;
    ckt->CKTreltol = 1e-3;
    CKTground(ckt, ground, nullptr);
    return ckt;
}

// Nodes n1 to n(sections + 1) and each section a 1k resistor rk from nk to n(k+1) followed
// by a 1n capacitor ck from n(k+1) to ground (models rmod and cmod).
inline void AddRcLadder(sCKTcircuit* ckt, sCKTnode* ground, int sections) {
    std::vector<sCKTnode*> nodes{ground};
    for (int k = 1; k <= sections + 1; k++)
        nodes.push_back(CKTnewNode(ckt, strdup(("n" + std::to_string(k)).c_str())));
    sGENmodel* rmod = CKTmodCrt(ckt, DEV_RES, strdup("rmod"));
    sGENmodel* cmod = CKTmodCrt(ckt, DEV_CAP, strdup("cmod"));
    const int rId = ParamId(DEV_RES, "resistance"), cId = ParamId(DEV_CAP, "capacitance");
    for (int k = 1; k <= sections; k++) {
        sGENinstance* r = CKTcrtElt(ckt, rmod, strdup(("r" + std::to_string(k)).c_str()));
        CKTbindNode(r, 1, nodes[size_t(k)], nullptr);
        CKTbindNode(r, 2, nodes[size_t(k + 1)], nullptr);
        uIFvalue v{};
        v.rValue = 1e3;
        DEVices[DEV_RES]->param(rId, &v, r);
        sGENinstance* c = CKTcrtElt(ckt, cmod, strdup(("c" + std::to_string(k)).c_str()));
        CKTbindNode(c, 1, nodes[size_t(k + 1)], nullptr);
        CKTbindNode(c, 2, ground, nullptr);
        v.rValue = 1e-9;
        DEVices[DEV_CAP]->param(cId, &v, c);
    }
}

// The setup of every family in the circuit; gives the number of states they took.
inline int SetupFamilies(sCKTcircuit* ckt) {
    int numStates = 0;
    for (int t = 0; t < DEVmaxnum; t++)
        if (ckt->CKThead[t]) DEVices[t]->setup(ckt->CKTmatrix, ckt->CKThead[t], ckt, &numStates);
    return numStates;
}

// The temperature pass of every family in the circuit.
inline void TempFamilies(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (ckt->CKThead[t]) DEVices[t]->temp(ckt->CKThead[t], ckt);
}

// The circuit C(args...), made on first use. One circuit is kept at a time, since the
// thread slots and the instance index are global: asking for another drops the one before,
// and the one kept is indexed again (for one thread, stamping straight into the matrix)
// when it is asked for again.
template <class C, class... Args>
C& OneCircuit(Args... args) {
    static std::map<std::tuple<Args...>, std::unique_ptr<C>> made;
    const std::tuple<Args...> key{args...};
    auto& c = made[key];
    if (!c) {
        made.clear();
        auto& m = made[key];
        m = std::make_unique<C>(args...);
        return *m;
    }
    QZindexInstances(c->ckt);
    QZthreadState[0].direct = true;
    return *c;
}

}  // namespace benchdevices
