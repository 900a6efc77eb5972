// The common heads of every model and instance record.
//
// A family's model record begins with sGENmodel and its instance record with sGENinstance
// (in C++ terms: the family's record derives from the head, or holds it as its first member);
// the core and the output side only ever see the head. Records are allocated zero-filled, at
// the size the family's descriptor gives, by CKTmodCrt and CKTcrtElt.
#pragma once

#include <cstdlib>
#include <cstring>

#include "foundation/missinglink.h"
#include "spice/precision.h"
#include "spice/shared/run/pwrresults.h"

namespace SPICE_NS {

struct sGENinstance;

// The power report's statistics records, shared by both solvers.
using ::sPwrCalcPair;
using ::sPwrCalcPort;
using ::sPwrCalcStats;

// The power-report fields of one instance. They live out of line, so that the records the
// load walks stay compact: the output side allocates them (zero-filled) when a power report
// first needs them, and the shared destroy walk frees them with the instance.
struct sPwrCalcInst {
    double storedEnergy;  // at the window start the stored energy; after it, the change
    double avgPower;
    sPwrCalcPair pair[4];
    sPwrCalcPort port[5];
};

// Head of every model record.
struct sGENmodel {
    int GENmodType;             // device type: index into DEVices
    sGENmodel* GENnextModel;    // next model of the same type
    sGENinstance* GENinstances; // first instance (instances run in reverse card order)
    char* GENmodName;
};

constexpr int kGENmaxTerminals = 8;

// The terminal node names of an instance as written on the card (subcircuit-level names,
// owned by the instance), read as names[k] for terminal k + 1. Only the cards of expanded
// subcircuits give them, so the array of kGENmaxTerminals names lives out of line and is
// made when the first name is bound; until then every name reads null. Records are made
// zero-filled, which is the state without names.
struct sGENnodeNames {
    char** names;

    char* operator[](int k) const { return names ? names[k] : nullptr; }
    // Binds the name of terminal k + 1 (null binds none).
    void Set(int k, char* name) {
        if (!names) {
            if (!name) return;
            names = static_cast<char**>(std::calloc(kGENmaxTerminals, sizeof(char*)));
            if (!names) OutOfMemory(kGENmaxTerminals * sizeof(char*));
        }
        names[k] = name;
    }
    // Frees the first count names and the array.
    void Free(int count) {
        if (!names) return;
        for (int k = 0; k < count && k < kGENmaxTerminals; k++) std::free(names[k]);
        std::free(names);
        names = nullptr;
    }
};

// Head of every instance record.
struct sGENinstance {
    sGENmodel* GENmodPtr;
    sGENinstance* GENnextInstance;
    char* GENname;
    int GENstate;                          // index of its first state in the state vectors
    int GENnode[kGENmaxTerminals];         // terminal equation numbers, terminal 1 at [0]
    sGENnodeNames GENnodeName;             // terminal node names as written on the card
    sPwrCalcInst* GENpwr;                  // power report, null until one needs it (PwrCalcOf)
};

// Calls fn with every instance of every model of the list: models in list order, each
// model's instances in its order, each as the family's instance record Inst.
template <class Inst = sGENinstance, class Fn>
inline void DEVforEach(sGENmodel* models, Fn&& fn) {
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance)
            fn(static_cast<Inst*>(i));
}

// The walk of DEVforEach that stops at the first instance for which pred returns true and
// gives it (null when there is none).
template <class Inst = sGENinstance, class Pred>
inline Inst* DEVfind(sGENmodel* models, Pred&& pred) {
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance)
            if (pred(static_cast<Inst*>(i))) return static_cast<Inst*>(i);
    return nullptr;
}

// The first instance of the list named exactly name (null when there is none).
template <class Inst = sGENinstance>
inline Inst* DEVfindNamed(sGENmodel* models, const char* name) {
    return DEVfind<Inst>(models, [name](sGENinstance* i) {
        return i->GENname && std::strcmp(i->GENname, name) == 0;
    });
}

}  // namespace SPICE_NS
