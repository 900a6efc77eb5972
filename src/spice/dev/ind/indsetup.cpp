// Inductor setup passes, temperature, branch equations and the services the core's setup
// and the .ic parser call.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/ind/inddefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SPICE_NS {

namespace {

// A core needs every one of its numbers; false after a message (when no run is armed).
bool CheckCore(sINDinstance* l) {
    Core& c = l->INDcore;
    const char* name = Cap(l->GENname);
    const char* missing = nullptr;
    // The tests stop at the first missing number, so one message is given per call. Lg is not
    // tested, which lets a core without a gap pass. N is tested after setup has had the chance to
    // fill it from the card's value.
    if (c.Hc == 0.0)
        missing = "%s: Missing(or zero) coercive force(Hc) for non-linear inductor.";
    else if (c.Bs == 0.0)
        missing = "%s: Missing(or zero) saturation flux density(Bs) for non-linear inductor.";
    else if (c.Br == 0.0)
        missing = "%s: Missing(or zero) remnant flux density(Br) for non-linear inductor.";
    else if (c.A == 0.0)
        missing = "%s: Missing(or zero) cross sectional area for non-linear inductor.";
    else if (c.Lm == 0.0)
        missing = "%s: Missing(or zero) length of magnetic of core for non-linear inductor.";
    else if (c.N == 0.0)
        missing = "%s: Missing(or zero) number of turns for non-linear inductor.";
    if (missing) {
        SpiceError(missing, name);
        return false;
    }
    // Equal values fail too: Br = Bs = 0.5 is rejected. Written as a negated test, it also rejects
    // a NaN.
    if (!(c.Br < c.Bs)) {
        SpiceError(
            "%s: Remnant flux density(Br) must be less than saturation flux density(Bs) for "
            "non-linear inductor.",
            name);
        return false;
    }
    return true;
}

}  // namespace

void INDsetup1(sGENmodel* models, sCKTcircuit* ckt) {
    const bool zeroRser = ckt->CKTflags & CKTF_THEVINDUC;
    DEVforEach<sINDinstance>(models, [&](sINDinstance* l) {
        // An rser that was not given is fine, since INDsetup puts a small one in its place. A
        // given 0 is a real request for no resistance and needs the branch form.
        const bool rserOk = !(l->INDflags & IND_RSER_GIVEN) || l->INDrser != 0.0;
        // This is only a first choice. MUTsetup1, INDfindBr and the flux pass of INDsetup clear
        // the flag later for inductors that turn out to need a branch, so this pass has to run
        // before them.
        if (!l->nonlinear() && l->branch() == 0 && !zeroRser && rserOk)
            l->INDflags |= IND_NOBRANCH;
        else
            l->INDflags &= ~IND_NOBRANCH;
        // While this is clear, INDfindBr may still give the inductor a branch.
        l->INDflags &= ~IND_SET_UP;
    });
}

void INDsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    // Flux expressions are resolved first: an inductor whose current one of them reads
    // must get its branch before its own setup chooses the form.
    DEVforEach<sINDinstance>(models, [&](sINDinstance* l) {
        // IND_M_GIVEN is tested as well because the default multiplier of 1 is filled in only by
        // the second pass. A removed inductor's expression is not prepared.
        const bool removed = (l->INDflags & IND_M_GIVEN) && l->INDm == 0.0;
        if ((l->INDflags & IND_FLUX_GIVEN) && !removed) {
            l->INDflags &= ~IND_NOBRANCH;
            INDprepareFlux(l, ckt);
        }
    });
    DEVforEach<sINDinstance>(models, [&](sINDinstance* l) {
        const bool flux = l->INDflags & IND_FLUX_GIVEN;
        const bool core = l->INDflags & IND_CORE;
        if (!(l->INDflags & IND_IND_GIVEN) && !flux && !core) {
            SpiceError("Missing inductance value for \"%s\"", Cap(l->GENname));
            return;
        }
        // The default has to be in place before the divisions by INDm further down.
        if (!(l->INDflags & IND_M_GIVEN)) l->INDm = 1.0;
        if (l->INDm == 0.0) return;  // removed: no elements, no states

        if (flux) {
            l->INDflags &= ~IND_NOBRANCH;
        } else {
            if (core) {
                Core& c = l->INDcore;
                c.Hc = l->INDhc;
                c.Bs = l->INDbs;
                c.Br = l->INDbr;
                // The card's value is the number of turns when "n" is not given.
                if (c.N == 0.0) c.N = l->INDinduct;
                // A rejected core leaves here with no matrix elements, no states and IND_SET_UP
                // still clear.
                if (!CheckCore(l)) return;
                // The limit applies to the relative value, so it comes before the scaling: an
                // entry of 0.5 or 0 ends up as kCOREmu0.
                if (c.muSat < 1.0) c.muSat = 1.0;
                c.muSat *= kCOREmu0;
                c.LobotomizeHistory();
                // The inductance is read only once the core's numbers are in place and its history
                // is reset.
                l->INDinduct = c.inductance;
            }
            // The resistance becomes a conductance for m devices in parallel: an rpar of 1000 with
            // m = 2 gives 0.002 S. An rpar of 0 means no resistor, not a short.
            const Real given = l->INDrpar != 0.0 ? l->INDm / l->INDrpar : 0.0;
            l->INDgpar = given;
            // For a positive inductance, damping raises the conductance until INDgpar * INDinduct
            // / INDm is at least MinInductorTau; a larger value stays. Any given rpar, even 0,
            // turns this off, and a zero inductance is kept out of the division.
            if ((ckt->CKTflags & CKTF_DAMPINDUCTORS) && !(l->INDflags & IND_RPAR_GIVEN) &&
                l->INDinduct != 0.0)
                l->INDgpar = std::max(MinInductorTau * l->INDm / l->INDinduct, l->INDgpar);
            // An AC or noise run leaves the damping out of its small-signal matrix only: its
            // operating point is solved on the same matrix as a .op run's, so that both
            // order it alike and reach the same solution.
            l->INDgparAC = ckt->CKTcurrentAnalysis != 4 ? l->INDgpar : given;
        }

        const int p = l->posNode(), n = l->negNode();
        AddFloatingNodeConnection(p, n);
        // The four node elements serve whatever conducts directly between the two nodes. The
        // branchless form always needs them, the branch form only with a parallel conductance or
        // capacitor.
        auto nodeElements = [&] {
            l->INDposPosPtr = spGetElement(matrix, p, p);
            l->INDnegNegPtr = spGetElement(matrix, n, n);
            l->INDposNegPtr = spGetElement(matrix, p, n);
            l->INDnegPosPtr = spGetElement(matrix, n, p);
        };
        if (l->noBranch()) {
            // The branchless form needs a series resistance that is not 0. IND_RSER_GIVEN stays
            // clear, so INDsetup1 still treats the resistance as not given.
            if (!((l->INDflags & IND_RSER_GIVEN) && l->INDrser != 0.0)) l->INDrser = 0.001;
            nodeElements();
        } else {
            // INDfindBr may already have made the branch for a reader of this current, and a
            // second one must not be created.
            if (l->branch() == 0) l->GENnode[2] = CKTmkCur(ckt, l->GENname, "branch")->number;
            const int b = l->branch();
            l->INDposBrPtr = spGetElement(matrix, p, b);
            l->INDnegBrPtr = spGetElement(matrix, n, b);
            l->INDbrNegPtr = spGetElement(matrix, b, n);
            l->INDbrPosPtr = spGetElement(matrix, b, p);
            l->INDbrBrPtr = spGetElement(matrix, b, b);
            if (l->INDgpar != 0.0 || (l->INDflags & IND_CPAR)) nodeElements();
            // Without series resistance the inductor is a plain short at DC, so its node pair is
            // recorded here.
            if (l->INDrser == 0.0) AddVoltageShort(l->GENname, p, n);
        }
        // The instance claims INDnumStates slots at the current end of the state vector; its
        // values are then found at GENstate plus an offset.
        l->GENstate = *numStates;
        *numStates += INDnumStates;
        // This is set last, so an inductor that left early with an error does not count as set up.
        l->INDflags |= IND_SET_UP;
    });
}

void INDtemp(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sINDinstance>(models, [&](sINDinstance* l) {
        if (l->INDm == 0.0) return;
        // The default nominal temperature is 27 degrees Celsius in kelvin.
        if (!(l->INDflags & IND_TNOM_GIVEN)) l->INDtnom = 300.15;
        // An inductor with its own temperature takes the local offset, the others follow the
        // circuit with the global one. At a circuit temperature of 300.15, an offset of 10 and the
        // default nominal value, dT is 10.
        if (l->INDflags & IND_TEMP_GIVEN)
            l->INDtemp = l->INDtabs + l->INDtrelLocal;
        else
            l->INDtemp = ckt->CKTtemp + l->INDtrelGlobal;
        const Real dT = l->INDtemp - l->INDtnom;
        // A flux inductor has no inductance to scale, but it leaves only after INDtemp has been
        // set.
        if (l->INDflags & IND_FLUX_GIVEN) return;
        if (l->INDflags & IND_CORE) {
            Core& c = l->INDcore;
            const char* name = Cap(l->GENname);
            const double celsius = double(l->INDtemp - kCtoK);
            // Scaling starts from the card's values in the instance, not from the core's, so
            // repeated calls do not compound. An hc of 20 with thc = -0.001 and dT = 50 gives 19.
            c.Hc = l->INDhc * (1.0 + l->INDthc * dT);
            c.Bs = l->INDbs * (1.0 + l->INDtbs * dT);
            c.Br = l->INDbr * (1.0 + l->INDtbr * dT);
            // A negative coefficient can push a value below zero: -0.01 over 200 degrees makes the
            // factor -1. On such an error INDinductT keeps its earlier value.
            if (!(c.Hc > 0.0)) {
                SpiceError("%s: Coercive force(Hc) must be greater than zero @ Temp=%g", name,
                           celsius);
                return;
            }
            if (!(c.Bs > 0.0)) {
                SpiceError("%s: Saturation flux density(Bs) must be greater than zero @ Temp=%g",
                           name, celsius);
                return;
            }
            if (!(c.Br > 0.0)) {
                SpiceError("%s: Remnant flux density(Br) must be greater than zero @ Temp=%g",
                           name, celsius);
                return;
            }
            // Setup's comparison is repeated because Bs and Br have separate coefficients. Bs =
            // 0.5 with tbs = -0.003 falls to 0.35 at dT = 100, below a constant Br of 0.4.
            if (!(c.Br < c.Bs)) {
                SpiceError(
                    "%s(Temp=%g): Remnant flux density(Br=%g) must be less than saturation "
                    "flux density(Bs=%g) for non-linear inductor.",
                    name, celsius, double(c.Br), double(c.Bs));
                return;
            }
            c.LobotomizeHistory();
            l->INDinductT = c.inductance;
            return;
        }
        // INDinduct keeps the nominal value and the result goes to INDinductT, so calling this
        // again is harmless. 1 mH with tc1 = 0.001, tc2 = 0 and dT = 50 becomes 1.05 mH.
        l->INDinductT = l->INDinduct * (1.0 + l->INDtc1 * dT + l->INDtc2 * dT * dT);
    });
}

int INDfindBr(sCKTcircuit* ckt, sGENmodel* models, const char* name) {
    if (!name) return 0;
    sINDinstance* l = DEVfindNamed<sINDinstance>(models, name);
    if (!l) return 0;
    // Already stamped without a branch: a branch made now would be an empty row. Readers
    // take its current through INDcurrentSense instead.
    if ((l->INDflags & IND_SET_UP) && l->noBranch()) return 0;
    // The branch can be requested before the inductor's own setup. Clearing the flag next makes
    // INDsetup choose the branch form to match.
    if (l->branch() == 0) l->GENnode[2] = CKTmkCur(ckt, l->GENname, "branch")->number;
    l->INDflags &= ~IND_NOBRANCH;
    return l->branch();
}

void SetInductorDotIC(sCKTcircuit* ckt, char* name, Real current) {
    bool found = false;
    if (name)
        DEVforEach<sINDinstance>(ckt->CKThead[DEV_IND], [&](sINDinstance* l) {
            // The comparison is case-sensitive, and only the first inductor of that name takes the
            // current.
            if (found || !l->GENname || std::strcmp(l->GENname, name) != 0) return;
            l->INDdotIC = current;
            l->INDflags |= IND_DOTIC_GIVEN;
            found = true;
        });
    // An unknown or null name is only logged, and the current is dropped.
    if (!found) QuietSpiceLog(".ic: Inductor \"%s\" not found -- ignoring\n", name ? name : "");
}

bool GotNonZeroInductorDotIC(sCKTcircuit* ckt) {
    bool got = false;
    DEVforEach<sINDinstance>(ckt->CKThead[DEV_IND], [&](sINDinstance* l) {
        // An explicit .ic of 0 does not count, nor does one on a removed inductor.
        if (l->INDm != 0.0 && (l->INDflags & IND_DOTIC_GIVEN) && l->INDdotIC != 0.0)
            got = true;
    });
    return got;
}

bool IsNotCoupled(sCKTcircuit* ckt, sGENinstance* inst) {
    auto* l = static_cast<sINDinstance*>(inst);
    // A nonlinear inductor gets false here whether or not a K card names it.
    if (l->nonlinear()) return false;
    auto names = [&](const char* k) {
        return k && l->GENname && (k == l->GENname || std::strcmp(k, l->GENname) == 0);
    };
    // Names are compared as well as pointers, because a K card's pointers are filled in only when
    // MUTsetup1 resolves them.
    return !DEVfind<sMUTinstance>(ckt->CKThead[DEV_MUT], [&](sMUTinstance* k) {
        return k->MUTind1 == l || k->MUTind2 == l || names(k->MUTindName1) ||
               names(k->MUTindName2);
    });
}

bool NotMentionedInInductor(sCKTcircuit* ckt, int node) {
    bool mentioned = false;
    DEVforEach<sINDinstance>(ckt->CKThead[DEV_IND], [&](sINDinstance* l) {
        if (l->INDfluxTree && MentionedInTree(l->INDfluxTree, node)) mentioned = true;
    });
    return !mentioned;
}

void RemoveInstanceFromInductor(sCKTcircuit* ckt, sGENinstance* inst) {
    DEVforEach<sINDinstance>(ckt->CKThead[DEV_IND], [&](sINDinstance* l) {
        if (l->INDfluxTree) RemoveInstanceFromTree(l->INDfluxTree, inst);
    });
}

}  // namespace SPICE_NS
