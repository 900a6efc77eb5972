// The destroy walk every family shares: each model's instances, then the model, until the
// family's list is empty.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/gendefs.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

// Frees the list at *models: of each instance what freeOwn frees of the family's own, its
// first numNodes node names, its power-report fields and the record; then the model record.
// The instance and model names belong to the parser's name table and go to the trash list
// instead. The list is empty afterwards.
template <class Inst, class FreeOwn, class FreeModel>
void DEVdestroyModels(sGENmodel** models, int numNodes, FreeOwn freeOwn, FreeModel freeModel) {
    if (!models) return;
    for (sGENmodel* m = *models; m;) {
        sGENmodel* nextModel = m->GENnextModel;
        for (sGENinstance* gi = m->GENinstances; gi;) {
            sGENinstance* next = gi->GENnextInstance;
            freeOwn(static_cast<Inst*>(gi));
            AddTrash(gi->GENname);
            gi->GENnodeName.Free(numNodes);
            std::free(gi->GENpwr);
            std::free(gi);
            gi = next;
        }
        freeModel(m);
        AddTrash(m->GENmodName);
        std::free(m);
        m = nextModel;
    }
    *models = nullptr;
}

// The same for models that hold nothing of their own.
template <class Inst, class FreeOwn>
void DEVdestroyModels(sGENmodel** models, int numNodes, FreeOwn freeOwn) {
    DEVdestroyModels<Inst>(models, numNodes, freeOwn, [](sGENmodel*) {});
}

// For families whose instances hold nothing of their own.
inline void DEVdestroyModels(sGENmodel** models, int numNodes) {
    DEVdestroyModels<sGENinstance>(models, numNodes, [](sGENinstance*) {});
}

}  // namespace SPICE_NS
