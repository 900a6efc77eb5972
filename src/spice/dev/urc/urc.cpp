// Uniform RC line: parameter tables, the expansion at setup, destroy, descriptor and
// registration.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/ckt/devfamily.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/urc/urcdefs.h"
#include "spice/inp/inp2.h"
#include "spice/shared/log/spiceerror.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sURCinstance>;
using M = sDEVparmDef<sURCmodel>;

// The most sections a line may have, given or computed. A line of n sections is 2n
// resistors and 2n - 1 shunts whose values grow by k from both ends to the middle; at the
// default k of 1.5 the computed count reaches 1000 only for 2 pi fmax R C near 1e177, and
// 1000 sections already span values k^1000 apart, so more resolve nothing and only cost
// memory and time (a count near the int range would never finish building).
constexpr int kURCmaxSections = 1000;

// A real truncated toward zero into an int; values beyond the int range stop at its ends
// and a NaN gives 0.
int Truncated(Real x) {
    if (!(x == x)) return 0;
    if (x >= Real(INT_MAX)) return INT_MAX;
    if (x <= Real(INT_MIN)) return INT_MIN;
    return int(x);
}

// "n" is read as a real and truncated toward zero.
int SetLumps(sURCinstance* u, uIFvalue* v) {
    u->URClumps = Truncated(v->rValue);
    u->URCsections = v->rValue;
    return OK;
}

constexpr P kInstanceDefs[] = {
    P::R("l", 1, &sURCinstance::URClength, URC_LEN_GIVEN),
    P::Sp("n", 2, IF_REAL, URC_N_GIVEN, SetLumps),
};

constexpr M kModelDefs[] = {
    M::R("k", 101, &sURCmodel::URCk, URC_K_GIVEN),
    M::R("fmax", 102, &sURCmodel::URCfmax, URC_FMAX_GIVEN),
    M::R("rperl", 103, &sURCmodel::URCrperl, URC_RPERL_GIVEN),
    M::R("cperl", 104, &sURCmodel::URCcperl, URC_CPERL_GIVEN),
    M::R("isperl", 105, &sURCmodel::URCisperl, URC_ISPERL_GIVEN),
    M::R("rsperl", 106, &sURCmodel::URCrsperl, URC_RSPERL_GIVEN),
    M::Ign("urc", 107, IF_FLAG),
};

static_assert(std::size(kInstanceDefs) == kURCnumParms);
static_assert(std::size(kModelDefs) == kURCnumModelParms);

const sDEVparmTable<sURCinstance, uint8_t> kParms{kInstanceDefs, kURCnumParms,
                                                  &sURCinstance::URCgivenFlags};
const sDEVparmTable<sURCmodel, uint8_t> kModelParms{kModelDefs, kURCnumModelParms,
                                                    &sURCmodel::URCgivenFlags};

// "<name>#<suffix>" with the section number written into the suffix.
const char* Suffix(char* buffer, size_t size, const char* format, int section) {
    std::snprintf(buffer, size, format, section);
    return buffer;
}

// A generated model of the line, or null after the run was stopped.
sGENmodel* MakeModel(sCKTcircuit* ckt, int type, const char* lineName, const char* suffix) {
    sGENmodel* model = CKTmodCrt(ckt, type, IFnewUid(lineName, suffix, 8, nullptr));
    if (!model) QuitUrc(-1);
    return model;
}

bool SetModelReal(sCKTcircuit* ckt, sGENmodel* model, int type, const char* keyword,
                  Real value) {
    uIFvalue v;
    v.rValue = value;
    const int code = CKTpModName(keyword, &v, ckt, type, &model);
    if (code) QuitUrc(code);
    return code == 0;
}

// A generated element between nodes a and b with one real parameter; false after the run
// was stopped.
bool MakeElement(sCKTcircuit* ckt, sGENmodel* model, const char* lineName, const char* suffix,
                 sCKTnode* a, sCKTnode* b, const char* keyword, Real value) {
    sGENinstance* inst = CKTcrtElt(ckt, model, IFnewUid(lineName, suffix, 1, nullptr));
    if (!inst) {
        QuitUrc(-1);
        return false;
    }
    CKTbindNode(inst, 1, a, nullptr);
    CKTbindNode(inst, 2, b, nullptr);
    uIFvalue v;
    v.rValue = value;
    const int code = CKTpName(keyword, &v, ckt, model->GENmodType, &inst);
    if (code) QuitUrc(code);
    return code == 0;
}

// Expands one line of model m; false after the run was stopped.
bool Expand(sCKTcircuit* ckt, sURCmodel* m, sURCinstance* u) {
    const char* name = u->GENname;
    if (u->URClength <= 0.0) {
        SpiceError("URC instance %s: Lenght must be positive definite.", Cap(name));
        return false;
    }
    const Real k = m->URCk;
    const Real R = m->URCrperl * u->URClength;
    const Real C = m->URCcperl * u->URClength;
    const Real IS = m->URCisperl * u->URClength;
    if (!(u->URCgivenFlags & URC_N_GIVEN)) {
        const Real w = 2.0 * M_PI * m->URCfmax * R * C;
        const Real x = std::log((k - 1.0) / k * ((k - 1.0) / k) * w) / std::log(k);
        int n = x < 3.0 ? 3 : Truncated(x);
        if (w < 35.0) n = 3;
        u->URClumps = n;
        u->URCsections = n == 3 ? Real(3) : x;
    }
    const int n = u->URClumps;
    if (n <= 0) return true;  // no sections: the terminals stay apart
    if (n > kURCmaxSections) {
        // The count named is the one asked for, not its value clamped to the int range.
        SpiceError("URC instance %s: %.15g sections are more than the limit of %d.", Cap(name),
                   double(std::trunc(u->URCsections)), kURCmaxSections);
        return false;
    }

    const Real kn = std::pow(k, Real(n));
    const Real r0 = R * (k - 1.0) / (2.0 * kn - 2.0);
    const Real shuntDenominator = (k + 1.0) * std::pow(k, Real(n - 1)) - 2.0;
    const Real c0 = C * (k - 1.0) / shuntDenominator;
    const Real i0 = IS * (k - 1.0) / shuntDenominator;

    const bool diodes = m->URCgivenFlags & URC_ISPERL_GIVEN;
    sGENmodel* shuntModel;
    if (diodes) {
        shuntModel = MakeModel(ckt, DEV_DIO, name, "diodemod");
        if (!shuntModel) return false;
        if (!SetModelReal(ckt, shuntModel, DEV_DIO, "cjo", c0) ||
            !SetModelReal(ckt, shuntModel, DEV_DIO, "rs", Real(n) * u->URClength *
                                                              m->URCrsperl) ||
            !SetModelReal(ckt, shuntModel, DEV_DIO, "is", i0))
            return false;
    } else {
        shuntModel = MakeModel(ckt, DEV_CAP, name, "capmod");
        if (!shuntModel) return false;
    }
    sGENmodel* resModel = MakeModel(ckt, DEV_RES, name, "resmod");
    if (!resModel) return false;

    sCKTnode* reference = CKTnum2nod(ckt, u->GENnode[2]);
    sCKTnode* prevLow = CKTnum2nod(ckt, u->GENnode[0]);
    sCKTnode* prevHigh = CKTnum2nod(ckt, u->GENnode[1]);
    char buffer[32];
    Real p = 1.0;
    for (int i = 1; i <= n; i++, p *= k) {
        sCKTnode* high = CKTmkVolt(ckt, name, Suffix(buffer, sizeof buffer, "hi%d", i));
        sCKTnode* low = i < n ? CKTmkVolt(ckt, name, Suffix(buffer, sizeof buffer, "lo%d", i))
                              : high;
        if (!MakeElement(ckt, resModel, name, Suffix(buffer, sizeof buffer, "rlo%d", i),
                         prevLow, low, "resistance", r0 * p) ||
            !MakeElement(ckt, resModel, name, Suffix(buffer, sizeof buffer, "rhi%d", i), high,
                         prevHigh, "resistance", r0 * p))
            return false;
        const char* keyword = diodes ? "area" : "capacitance";
        const Real value = diodes ? p : c0 * p;
        if (!MakeElement(ckt, shuntModel, name,
                         Suffix(buffer, sizeof buffer, diodes ? "dlo%d" : "clo%d", i), low,
                         reference, keyword, value))
            return false;
        if (i < n &&
            !MakeElement(ckt, shuntModel, name,
                         Suffix(buffer, sizeof buffer, diodes ? "dhi%d" : "chi%d", i), high,
                         reference, keyword, value))
            return false;
        prevLow = low;
        prevHigh = high;
    }
    return true;
}

}  // namespace

const std::array<sIFparm, kURCnumParms> URCpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kURCnumModelParms> URCmPTable = DEVparserTable(kModelDefs);

int URCparam(int id, uIFvalue* value, sGENinstance* inst) {
    return kParms.Set(static_cast<sURCinstance*>(inst), id, value);
}

int URCmParam(int id, uIFvalue* value, sGENmodel* model) {
    return kModelParms.Set(static_cast<sURCmodel*>(model), id, value);
}

void QuitUrc(int code) { SpiceError("Trouble generating uniform RC line.  Error code: %d", code); }

int CKTpName(const char* keyword, uIFvalue* value, sCKTcircuit*, int type,
             sGENinstance** inst) {
    if (type < 0 || type >= DEVmaxnum || !keyword || !inst || !*inst) return E_BADPARM;
    const sDeviceInfo* info = DEVices[type];
    for (int i = 0; i < info->numInstanceParms; i++)
        if (std::strcmp(info->instanceParms[i].keyword, keyword) == 0)
            return CKTparam(*inst, info->instanceParms[i].id, value);
    return E_BADPARM;
}

void URCsetup(MatrixFrame*, sGENmodel* models, sCKTcircuit* ckt, int*) {
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        auto* m = static_cast<sURCmodel*>(gm);
        if (!(m->URCgivenFlags & URC_K_GIVEN)) m->URCk = 1.5;
        if (!(m->URCgivenFlags & URC_FMAX_GIVEN)) m->URCfmax = 1e9;
        if (!(m->URCgivenFlags & URC_RPERL_GIVEN)) m->URCrperl = 1000.0;
        if (!(m->URCgivenFlags & URC_CPERL_GIVEN)) m->URCcperl = 1e-12;
        if (m->URCrperl <= 0.0) {
            SpiceError("URC model %s: RperL must be positive definite.", Cap(m->GENmodName));
            return;
        }
        if (m->URCk <= 1.0) {
            SpiceError("URC model %s: K must be greater than 1.", Cap(m->GENmodName));
            return;
        }
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance)
            if (!Expand(ckt, m, static_cast<sURCinstance*>(gi))) return;
    }
}

void URCdestroy(sGENmodel** models) { DEVdestroyModels(models, 3); }

sDeviceInfo URCinfo = {
    .terminals = 3,
    .numInstanceParms = kURCnumParms,
    .instanceParms = URCpTable.data(),
    .numModelParms = kURCnumModelParms,
    .modelParms = URCmPTable.data(),
    .nonlinear = nullptr,
    .param = URCparam,
    .mParam = URCmParam,
    .load = nullptr,
    .setup = URCsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = nullptr,
    .acLoad = nullptr,
    .accept = nullptr,
    .destroy = URCdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {},
    .ports = {},
    .power = {},
    .instanceSize = int(sizeof(sURCinstance)),
    .modelSize = int(sizeof(sURCmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily URCfamily = {
    .name = "URC",
    .letters = "U",
    .terminals = 3,
    .load = kDEVloadNone,
    .cardNoun = "uniform RC line",
    .info = &URCinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        return INP2U(ckt, tab, card);
    },
};

}  // namespace SPICE_NS
