// Single lossy line: parameter tables and setters.
#include "spice/precision.h"

#include "spice/dev/txl/txldefs.h"

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sTXLinstance>;
using M = sDEVparmDef<sTXLmodel>;

// No given flag is recorded: TXLsetup takes node 0 as unset and puts GENnode[0] there, or
// GENnode[1] for the negative node.
int SetPos(sTXLinstance* t, uIFvalue* v) {
    t->TXLposNode = v->iValue;
    return OK;
}
int SetNeg(sTXLinstance* t, uIFvalue* v) {
    t->TXLnegNode = v->iValue;
    return OK;
}

// TXLsetup tests TXL_LENGTH_GIVEN to let this length win over the model's.
constexpr P kInstanceDefs[] = {
    P::Sp("pos_node", 1, IF_INTEGER, 0, SetPos),
    P::Sp("neg_node", 2, IF_INTEGER, 0, SetNeg),
    P::R("length", 3, &sTXLinstance::TXLlength, TXL_LENGTH_GIVEN),
};

// "len" and "length" share id 105, field and flag, so either spelling sets the same value;
// TXLsetup replaces a missing or non-positive one by 1.0.
constexpr M kModelDefs[] = {
    M::R("r", 101, &sTXLmodel::TXLr, TXL_R_GIVEN),
    M::R("l", 104, &sTXLmodel::TXLl, TXL_L_GIVEN),
    M::R("c", 102, &sTXLmodel::TXLc, TXL_C_GIVEN),
    M::R("g", 103, &sTXLmodel::TXLg, TXL_G_GIVEN),
    M::R("len", 105, &sTXLmodel::TXLlength, TXL_LEN_GIVEN),
    M::R("length", 105, &sTXLmodel::TXLlength, TXL_LEN_GIVEN),
    M::Ign("txl", 106, IF_FLAG),
};

// The counts size the public tables below and count rows, not ids: the model's seven rows carry
// six ids.
static_assert(std::size(kInstanceDefs) == kTXLnumParms);
static_assert(std::size(kModelDefs) == kTXLnumModelParms);

// TXLflags also holds TXL_HISTORY_STARTED, so a new flag needs a free bit of these eight.
const sDEVparmTable<sTXLinstance, uint8_t> kParms{kInstanceDefs, kTXLnumParms,
                                                  &sTXLinstance::TXLflags};
const sDEVparmTable<sTXLmodel, uint8_t> kModelParms{kModelDefs, kTXLnumModelParms,
                                                    &sTXLmodel::TXLgivenFlags};

}  // namespace

const std::array<sIFparm, kTXLnumParms> TXLpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kTXLnumModelParms> TXLmPTable = DEVparserTable(kModelDefs);

// The cast is unchecked, so inst must be a sTXLinstance.
int TXLparam(int id, uIFvalue* value, sGENinstance* inst) {
    return kParms.Set(static_cast<sTXLinstance*>(inst), id, value);
}

int TXLmParam(int id, uIFvalue* value, sGENmodel* model) {
    return kModelParms.Set(static_cast<sTXLmodel*>(model), id, value);
}

}  // namespace SPICE_NS
