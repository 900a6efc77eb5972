// Fowler-Nordheim diode parameter tables and setters.
#include "spice/precision.h"

#include "spice/dev/fnd/fnddefs.h"

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sFNDinstance>;
using M = sDEVparmDef<sFNDmodel>;

// Fields per centimetre on the card, per metre in the record; the oxide in angstroms.
int SetEf(sFNDmodel* m, uIFvalue* v) { m->FNDef = v->rValue * 100.0; return OK; }
// A card value of 1e8 V/cm is stored as 1e10 V/m, the size of the default that FNDsetup writes
// straight into the record without passing through these setters.
int SetEr(sFNDmodel* m, uIFvalue* v) { m->FNDer = v->rValue * 100.0; return OK; }
// An oxide of 100 angstroms becomes 1e-8 m. Zero or negative values are accepted here and rejected
// later by FNDsetup.
int SetTox(sFNDmodel* m, uIFvalue* v) { m->FNDtox = v->rValue * 1e-10; return OK; }
// The Ask functions undo the scaling of their setters, so a query answers in card units; change
// each pair together.
int AskEf(const sFNDmodel* m, uIFvalue* v) { v->rValue = m->FNDef / 100.0; return OK; }
int AskEr(const sFNDmodel* m, uIFvalue* v) { v->rValue = m->FNDer / 100.0; return OK; }
int AskTox(const sFNDmodel* m, uIFvalue* v) { v->rValue = m->FNDtox / 1e-10; return OK; }

// The three spellings of the multiplier share id 6, one field and one given bit, so FNDsetup sees
// the same result whichever is used. The bits tell a value given as zero from one left out.
constexpr P kInstanceDefs[] = {
    P::B("off", 1, FND_OFF),
    P::C("temp", 2, &sFNDinstance::FNDtemp, FND_TEMP_GIVEN),
    P::R("ic", 3, &sFNDinstance::FNDic, FND_IC_GIVEN),
    P::R("w", 4, &sFNDinstance::FNDw, FND_W_GIVEN),
    P::R("l", 5, &sFNDinstance::FNDl, FND_L_GIVEN),
    P::R("m", 6, &sFNDinstance::FNDm, FND_M_GIVEN),
    P::R("mfact", 6, &sFNDinstance::FNDm, FND_M_GIVEN),
    P::R("mfactor", 6, &sFNDinstance::FNDm, FND_M_GIVEN),
    P::R("n", 7, &sFNDinstance::FNDn, FND_N_GIVEN),
};

// "d" has neither a field nor a given bit. The two names of the measurement temperature share id
// 112 and its bit. The given word has 16 bits, of which 14 are taken.
constexpr M kModelDefs[] = {
    M::Ign("d", 101, IF_FLAG),
    M::Sp("ef", 102, IF_REAL, FND_MOD_EF, SetEf, AskEf),
    M::Sp("er", 103, IF_REAL, FND_MOD_ER, SetEr, AskEr),
    M::R("jf", 104, &sFNDmodel::FNDjf, FND_MOD_JF),
    M::R("jr", 105, &sFNDmodel::FNDjr, FND_MOD_JR),
    M::R("l", 106, &sFNDmodel::FNDl, FND_MOD_L),
    M::Sp("tox", 107, IF_REAL, FND_MOD_TOX, SetTox, AskTox),
    M::R("w", 108, &sFNDmodel::FNDw, FND_MOD_W),
    M::R("xw", 109, &sFNDmodel::FNDxw, FND_MOD_XW),
    M::R("kf", 110, &sFNDmodel::FNDkf, FND_MOD_KF),
    M::R("af", 111, &sFNDmodel::FNDaf, FND_MOD_AF),
    M::C("tnom", 112, &sFNDmodel::FNDtnom, FND_MOD_TNOM),
    M::C("t_measured", 112, &sFNDmodel::FNDtnom, FND_MOD_TNOM),
    M::C("t_abs", 113, &sFNDmodel::FNDtabs, FND_MOD_TABS),
    M::R("t_rel_local", 114, &sFNDmodel::FNDtrelLocal, FND_MOD_TRELLOCAL),
    M::R("t_rel_gobal", 115, &sFNDmodel::FNDtrelGlobal, FND_MOD_TRELGLOBAL),
};

// The counts in the header size the public arrays and are copied into FNDinfo, so adding a keyword
// without raising the count stops the build here.
static_assert(std::size(kInstanceDefs) == kFNDnumParms);
static_assert(std::size(kModelDefs) == kFNDnumModParms);

const sDEVparmTable<sFNDinstance, uint32_t> kInstanceParms{kInstanceDefs, kFNDnumParms,
                                                           &sFNDinstance::FNDflags};
const sDEVparmTable<sFNDmodel, uint16_t> kModelParms{kModelDefs, kFNDnumModParms,
                                                     &sFNDmodel::FNDgiven};

}  // namespace

// Built from the same definitions the setters use, which keeps keywords and ids in step. FNDinfo
// holds pointers into both arrays.
const std::array<sIFparm, kFNDnumParms> FNDpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kFNDnumModParms> FNDmPTable = DEVparserTable(kModelDefs);

// The downcast is unchecked: inst must be a record of this family. The same holds for the model in
// FNDmParam.
int FNDparam(int id, uIFvalue* value, sGENinstance* inst) {
    return kInstanceParms.Set(static_cast<sFNDinstance*>(inst), id, value);
}

int FNDmParam(int id, uIFvalue* value, sGENmodel* model) {
    return kModelParms.Set(static_cast<sFNDmodel*>(model), id, value);
}

bool FNDnonlinear(sGENmodel*) { return true; }

}  // namespace SPICE_NS
