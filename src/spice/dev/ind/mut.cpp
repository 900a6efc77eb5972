// Mutual inductance (K cards): parameters, setup, energy and destroy. The transient stamps
// are made by INDpreLoad, the AC stamps by MUTacLoad (indac.cpp).
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/ind/inddefs.h"
#include "spice/fte/power.h"
#include "spice/inp/inp2.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace SPICE_NS {

// "k" and "coefficient" are two names for id 401. The inductors arrive as names and are looked up
// later.
const std::array<sIFparm, kMUTnumParms> MUTpTable = {{
    {"k", 401, IF_REAL},
    {"coefficient", 401, IF_REAL},
    {"inductor1", 402, IF_INSTANCE},
    {"inductor2", 403, IF_INSTANCE},
}};

int MUTparam(int id, uIFvalue* value, sGENinstance* inst) {
    auto* k = static_cast<sMUTinstance*>(inst);
    switch (id) {
        case 401: {
            const Real given = value->rValue;
            // The slack of 1e-15 keeps a value that misses 1 by rounding from being reported.
            if (given < -1.0 - 1e-15)
                SpiceLog("Changing mutual coupling coefficient from %g to -1.\n", double(given));
            else if (given > 1.0 + 1e-15)
                SpiceLog("Reducing mutual coupling coefficient from %g to 1.\n", double(given));
            // The stored magnitude is capped at kMUTmaxCoupling and the sign is kept: -1.5 is
            // logged and stored as -kMUTmaxCoupling.
            k->MUTcoupling = std::fabs(given) > kMUTmaxCoupling
                                 ? std::copysign(kMUTmaxCoupling, given)
                                 : given;
            k->MUTflags |= MUT_K_GIVEN;
            return OK;
        }
        case 402:
            // Only the name is stored here. The lookup waits for MUTsetup1, so a K card may come
            // before the inductors it couples.
            k->MUTindName1 = value->sValue;
            k->MUTflags |= MUT_IND1_GIVEN;
            return OK;
        case 403:
            k->MUTindName2 = value->sValue;
            k->MUTflags |= MUT_IND2_GIVEN;
            return OK;
        default: return E_BADPARM;
    }
}

namespace {

// The inductor of that name, or null after the message (when no run is armed).
sINDinstance* Resolve(sCKTcircuit* ckt, const sMUTinstance* k, const char* name) {
    int type = DEV_IND;
    sGENinstance* found = nullptr;
    // The type is checked again after the lookup, because the cast is right only for an inductor.
    if (name && CKTfndDev(ckt, &type, &found, name, nullptr, nullptr) == 0 && found &&
        type == DEV_IND)
        return static_cast<sINDinstance*>(found);
    const char* kName = Cap(k->GENname);
    const char* lName = Cap(name ? name : "");
    if (name && IsOnIgnoredDeviceList(name))
        SpiceError("%s: coupling to shorted-out(ignored) inductor %s.", kName, lName);
    else
        SpiceError("%s: coupling to non-existent inductor %s.", kName, lName);
    return nullptr;
}

bool SameName(const char* a, const char* b) {
    // Null names match nothing, so two cards with missing names do not count as the same pair.
    return a && b && (a == b || strcasecmp(a, b) == 0);
}

bool SamePair(const sMUTinstance* a, const sMUTinstance* b) {
    // The order of the inductors does not matter: a card for L1 and L2 duplicates one for L2 and
    // L1.
    return (SameName(a->MUTindName1, b->MUTindName1) &&
            SameName(a->MUTindName2, b->MUTindName2)) ||
           (SameName(a->MUTindName1, b->MUTindName2) &&
            SameName(a->MUTindName2, b->MUTindName1));
}

// These two split a name for the "%c%s" message, so "lout" prints as "Lout". The cast keeps
// characters above 127 from reaching toupper as negative numbers, and a null or empty name gives a
// blank.
int Upper(const char* s) { return s && *s ? std::toupper(static_cast<unsigned char>(*s)) : ' '; }
const char* Rest(const char* s) { return s && *s ? s + 1 : ""; }

}  // namespace

void MUTsetup1(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sMUTinstance>(models, [&](sMUTinstance* k) {
        k->MUTind1 = Resolve(ckt, k, k->MUTindName1);
        if (!k->MUTind1) return;
        k->MUTind2 = Resolve(ckt, k, k->MUTindName2);
        if (!k->MUTind2) return;
        if (!(k->MUTflags & MUT_K_GIVEN)) {
            SpiceError("%s: Missing mutual inductance value", Cap(k->GENname));
            return;
        }
        // The coupling terms lie in the branch rows and columns, so both inductors need a branch.
        // This must run after INDsetup1, which would set the flag again, and before INDsetup,
        // which acts on it. A card that fails above leaves both inductors unchanged.
        k->MUTind1->INDflags &= ~IND_NOBRANCH;
        k->MUTind2->INDflags &= ~IND_NOBRANCH;
    });
}

void MUTsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int*) {
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* k = static_cast<sMUTinstance*>(gi);
            // Every other K after this one, in this model and the later ones.
            bool duplicate = false;
            for (sGENmodel* m2 = m; m2 && !duplicate; m2 = m2->GENnextModel)
                for (sGENinstance* o = m2 == m ? gi->GENnextInstance : m2->GENinstances; o;
                     o = o->GENnextInstance)
                    if (SamePair(k, static_cast<sMUTinstance*>(o))) {
                        duplicate = true;
                        break;
                    }
            if (duplicate) {
                SpiceError(
                    "Mutual inductance between Inductors \"%c%s\" and \"%c%s\" is multiply "
                    "defined.",
                    Upper(k->MUTindName1), Rest(k->MUTindName1), Upper(k->MUTindName2),
                    Rest(k->MUTindName2));
                continue;
            }
            sINDinstance* l1 = Resolve(ckt, k, k->MUTindName1);
            if (!l1) continue;
            sINDinstance* l2 = Resolve(ckt, k, k->MUTindName2);
            if (!l2) continue;
            k->MUTind1 = l1;
            k->MUTind2 = l2;
            bool bad = false;
            for (sINDinstance* l : {l1, l2}) {
                if (bad) break;
                const char* kName = Cap(k->GENname);
                const char* lName = Cap(l->GENname);
                // This test also protects the divisions by INDm in the coupling factor below.
                if (l->INDm == 0.0) {
                    SpiceError("%s: Coupled to inductor %s with zero mfactor.", kName, lName);
                    bad = true;
                } else if (l->INDflags & IND_FLUX_GIVEN) {
                    SpiceError(
                        "%s: Mutual inductance statements aren't supported between arbitrary "
                        "inductors: %s",
                        kName, lName);
                    bad = true;
                } else if (l->INDflags & IND_CORE) {
                    SpiceError(
                        "%s: Mutual inductance statements aren't supported between "
                        "non-linear inductors: %s",
                        kName, lName);
                    bad = true;
                }
            }
            if (bad) continue;
            // The factor is k times the root of the product of both inductances, each divided by
            // its multiplier. With k = 0.5, inductances 4 and 1 and multipliers of 1 it is 0.5 * 2
            // = 1. The absolute value keeps the root real when one inductance is negative.
            k->MUTfactor = k->MUTcoupling *
                           std::sqrt(std::fabs(l1->INDinduct / l1->INDm * l2->INDinduct / l2->INDm));
            // INDsetup has to run first, since it makes sure that both inductors have their branch
            // numbers. The two elements mirror each other across the diagonal.
            k->MUTbr1br2Ptr = spGetElement(matrix, l1->branch(), l2->branch());
            k->MUTbr2br1Ptr = spGetElement(matrix, l2->branch(), l1->branch());
        }
}

Real MUTenergy(sCKTcircuit* ckt, sGENinstance* inst) {
    auto* k = static_cast<sMUTinstance*>(inst);
    for (sINDinstance* l : {k->MUTind1, k->MUTind2}) {
        // A pointer is null when setup could not resolve its inductor.
        if (!l || l->INDm == 0.0) continue;
        const Real i = ckt->CKTrhsOld[l->branch()];
        PwrCalcOf(l).storedEnergy += k->MUTcoupling / 2.0 * (l->INDinduct / l->INDm) * i * i;
    }
    // The energy has been added to the records of the two inductors, so the K card itself reports
    // none.
    return 0.0;
}

void MUTdestroy(sGENmodel** models) { DEVdestroyModels(models, 0); }

}  // namespace SPICE_NS
