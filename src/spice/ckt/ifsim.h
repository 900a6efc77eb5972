// Parameter descriptors and the value record handed to every parameter setter.
//
// Device families and analyses describe their parameters as static tables of sIFparm rows;
// the card parser reads a value of the row's data type into a uIFvalue and hands it, with the
// row's id, to the family's param / mParam slot or the analysis' set-parameter function.
#pragma once

#include "spice/precision.h"

#include <cstdint>

namespace SPICE_NS {

struct sCKTnode;
struct sINPparseTree;

// Data types of a parameter row (sIFparm::dataType).
enum : int32_t {
    IF_FLAG = 0x1,         // nothing is read; the value is the integer 1
    IF_INTEGER = 0x2,      // one number, truncated toward zero
    IF_REAL = 0x4,         // one number
    IF_NODE = 0x10,        // one token entered as a node
    IF_STRING = 0x20,      // one string (quoted or plain)
    IF_INSTANCE = 0x40,    // one token interned as a device name
    IF_PARSETREE = 0x80,   // an expression tree
    IF_PARSETREE2 = 0x4080,// an expression tree (read as IF_PARSETREE)
    IF_CPLXTREE = 0x88,    // an expression tree with Laplace syntax allowed
    IF_INTVEC = 0x8002,    // integers until the first non-number
    IF_REALVEC = 0x8004,   // reals until the first non-number
    IF_PWLLIST = 0x10004,  // (time, value) pairs with repeat blocks and value files
    IF_VECTOR = 0x8000,    // the vector bit of IF_INTVEC / IF_REALVEC
};

// One row of a parameter table.
struct sIFparm {
    const char* keyword;
    int32_t id;        // what the setter switches on (instances from 1, models from 101)
    int32_t dataType;  // one of the IF_ values above
};

// A complex value handed out by the AC current functions of the device descriptors.
struct sIFcomplex {
    Real real;
    Real imag;
};

// The value of one parameter. The vector's count shares the storage of iValue, so a setter
// of a vector parameter reads v.numValue and v.vec.
union uIFvalue {
    int32_t iValue;
    Real rValue;
    char* sValue;
    sCKTnode* nValue;
    sINPparseTree* tValue;
    struct {
        int32_t numValue;
        union {
            int32_t* iVec;
            Real* rVec;
            char** sVec;
            sIFcomplex* cVec;
        } vec;
    } v;
};

}  // namespace SPICE_NS
