// Helpers shared by the fixtures that build circuits in memory: names as the parser hands
// them over, fatal errors caught as text, the log captured into memory, and the services of
// two-terminal test families.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace circuittest {

using namespace SPICE_NS;

// A name as the parser hands it to the circuit: a heap copy the step's trash list owns.
inline char* Name(const char* s) { return static_cast<char*>(AddTrash(strdup(s))); }

// Runs fn with the unwind target armed; returns the fatal-error text, or "" when fn returned.
inline std::string FatalText(const std::function<void()>& fn) {
    ArmJmpBuf();
    try {
        fn();
    } catch (const SpiceUnwind&) {
        ClearJmpBuf();
        return SpiceErrMessage;
    }
    ClearJmpBuf();
    return "";
}

// The log of one test, in a temporary file for the life of the object.
class LogCapture {
public:
    LogCapture() : saved_(cp_out), file_(std::tmpfile()) { cp_out = file_; }
    ~LogCapture() {
        cp_out = saved_;
        std::fclose(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() {
        std::fflush(file_);
        long end = std::ftell(file_);
        std::string s(size_t(end), '\0');
        std::rewind(file_);
        size_t got = std::fread(s.data(), 1, s.size(), file_);
        s.resize(got);
        std::fseek(file_, 0, SEEK_END);
        return s;
    }

private:
    FILE* saved_;
    FILE* file_;
};

// The node of that name in ckt, made on first use; "0" is ground.
inline sCKTnode* FindOrMakeNode(sCKTcircuit* ckt, const char* name) {
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
        if (n->name && std::strcmp(n->name, name) == 0) return n;
    return CKTnewNode(ckt, Name(name));
}

// The temperature (27 C), tolerances and integration method (trapezoidal) the in-memory
// circuits are solved with.
inline void SetTestTolerances(sCKTcircuit* ckt) {
    ckt->CKTtemp = ckt->CKTnomTemp = 300.15;
    ckt->CKTreltol = 1e-3;
    ckt->CKTvoltTol = 1e-6;
    ckt->CKTabstol = 1e-12;
    ckt->CKTpivotRelTol = 1e-3;
    ckt->CKTpivotAbsTol = 1e-13;
    ckt->CKTintegrateMethod = 1;
}

// Setup of a two-terminal family whose instances (type T) keep the four matrix elements
// pp, nn, pn and np between terminals 1 and 2.
template <typename T>
void SetupTwoTerminal(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit*, int*) {
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
            auto* i = static_cast<T*>(g);
            const int p = i->GENnode[0], n = i->GENnode[1];
            i->pp = spGetElement(matrix, p, p);
            i->nn = spGetElement(matrix, n, n);
            i->pn = spGetElement(matrix, p, n);
            i->np = spGetElement(matrix, n, p);
        }
}

// Destroy of a two-terminal family: the instances, their two terminal names and the models.
inline void DestroyTwoTerminal(sGENmodel** models) {
    for (sGENmodel* m = *models; m;) {
        sGENmodel* nextModel = m->GENnextModel;
        for (sGENinstance* i = m->GENinstances; i;) {
            sGENinstance* next = i->GENnextInstance;
            i->GENnodeName.Free(2);
            std::free(i->GENpwr);
            std::free(i);
            i = next;
        }
        std::free(m);
        m = nextModel;
    }
    *models = nullptr;
}

// A two-terminal test family with instances of type T: its setup and destroy above, no
// parameters, and nothing to do for temperature, truncation, branches, accept, initial
// conditions and energy. The caller adds the services that make the family what it is.
template <typename T>
sDeviceInfo TwoTerminalFamily() {
    sDeviceInfo d{};
    d.terminals = 2;
    d.instanceSize = int(sizeof(T));
    d.modelSize = int(sizeof(sGENmodel));
    d.param = [](int, uIFvalue*, sGENinstance*) { return int(E_BADPARM); };
    d.mParam = [](int, uIFvalue*, sGENmodel*) { return int(E_BADPARM); };
    d.setup = SetupTwoTerminal<T>;
    d.destroy = DestroyTwoTerminal;
    d.temp = [](sGENmodel*, sCKTcircuit*) {};
    d.trunc = [](sGENmodel*, sCKTcircuit*, sQZthreadState*) {};
    d.findBr = [](sCKTcircuit*, sGENmodel*, const char*) { return 0; };
    d.accept = [](sCKTcircuit*, sGENmodel*) {};
    d.getic = [](sGENmodel*, sCKTcircuit*) {};
    d.energy = [](sCKTcircuit*, sGENinstance*) { return Real(0.0); };
    return d;
}

}  // namespace circuittest
