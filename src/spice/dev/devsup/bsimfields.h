// The field of every real and integer model parameter of a BSIM family by id, and the
// storing of a value through it, shared by the BSIM3 and BSIM4 setters.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/ifsim.h"

#include <array>
#include <cstddef>

namespace SPICE_NS {

template <class Model, size_t N>
struct sBSIMfieldMap {
    std::array<Real Model::*, N> real;
    std::array<int Model::*, N> integer;
    // Filled explicitly: a null pointer to member is not the zero bit pattern, and a
    // value-initialised array of them has been seen to hold offset 0 instead.
    sBSIMfieldMap() {
        real.fill(nullptr);
        integer.fill(nullptr);
    }

    // Stores the value of slot k in the model and sets the id's given flag: the stored real
    // field through *stored (null for an integer). False when the slot has no field.
    bool Store(Model* m, size_t k, int id, const uIFvalue* value, Real** stored) const {
        *stored = nullptr;
        if (integer[k]) {
            m->*(integer[k]) = value->iValue;
        } else if (real[k]) {
            *stored = &(m->*(real[k]));
            **stored = value->rValue;
        } else {
            return false;
        }
        m->setGiven(id);
        return true;
    }
};

}  // namespace SPICE_NS
