// Behavioral-source load (threaded, through the stamp cache), acceptance of a transient
// point, convergence test, and the objection to a transient started with uic.
#include "spice/precision.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/asrc/asrcdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/ptfuncs.h"
#include "spice/inp/pttreesetup.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/spice/profiling.h"

namespace SPICE_NS {

// Computes what each behavioral source adds to the matrix and right-hand side in an iteration,
// then judges whether that result has settled. The load reads the last solution, evaluates the
// expression with its derivatives, applies source scaling, filter and ic in that order, and stamps
// a linearized source. It leaves its value in ASRCprevValue and its output in the state vector,
// and the convergence test compares these with a fresh evaluation and the previous point.
// Accepting a point feeds the filter history that later convolutions read. Expression values live
// in per-thread scratch arrays that the next source on that thread overwrites.
int NmaxBvariables = 0;
int NglobalASRCpredicates = 0;

namespace {

inline sASRCinstance* Inst(sGENinstance* i) { return static_cast<sASRCinstance*>(i); }

// Scratch arrays of one thread, grown to the largest expression (kept on the heap: an
// expression with very many variables must not need that much stack).
struct Scratch {
    std::vector<Real> vals, derivs;
    void Fit(int n) {
        // The size is never below 2, so data() is usable even for a constant expression: n = 0
        // gives 2, n = 5 gives 6. Both vectors change size together, which is why testing vals is
        // enough. Growing discards the old contents.
        const size_t need = size_t(n > 0 ? n : 1) + 1;
        if (vals.size() < need) {
            vals.assign(need, 0.0);
            derivs.assign(need, 0.0);
        }
    }
};

Scratch& ThreadScratch() {
    thread_local Scratch scratch;
    return scratch;
}

// Variable values into vals; false after an error (already raised). A branch current whose
// device was never found reads 0; an unknown special quantity is an error, and so is a
// variable of no known kind when errorCode is set.
bool VarValues(sCKTcircuit* ckt, sASRCinstance* b, Real* vals, int errorCode) {
    sINPparseTree* tree = b->ASRCtree;
    // Time reads 0 during the pseudo-transient search. Temperature is handed over in Celsius, so a
    // CKTtemp of 300.15 becomes 27.
    const sPTspecials specials{ckt->CKTinPseudoTran ? Real(0.0) : ckt->CKTtime,
                               ckt->CKTtemp - 273.15, 0.0, false};
    // The result is the index of the first variable that got no value, or negative when there is
    // none.
    int bad = PTgatherValues(ckt, tree, ckt->CKTrhsOld, specials, vals, true);
    if (bad < 0) return true;
    // Without errorCode a variable of no known kind reads 0: the error is the first unknown
    // special quantity after it, if any.
    if (!errorCode && tree->varTypes[bad] != PT_VAR_SPECIAL) {
        const int from = bad + 1;
        bad = -1;
        // The special names are matched by pointer, not by text, so ref must point at the
        // SpecSigList entry itself.
        for (int i = from; i < tree->numVars && bad < 0; ++i)
            if (tree->varTypes[i] == PT_VAR_SPECIAL && tree->vars[i].ref != SpecSigList[0] &&
                tree->vars[i].ref != SpecSigList[1])
                bad = i;
        if (bad < 0) return true;
    }
    if (tree->varTypes[bad] == PT_VAR_SPECIAL) {
        SpiceError("%s: Unknown quantity in expression: %s", Cap(b->GENname),
                   static_cast<const char*>(tree->vars[bad].ref));
        return false;
    }
    SpiceInternalError(errorCode);
    return false;
}

// The "ic" rule: the value forced at the operating point and blended in over the ramp.
void ApplyIc(const sCKTcircuit* ckt, const sASRCinstance* b, Real* value, Real* output) {
    if (!(b->ASRCgiven & ASRC_IC_GIVEN)) return;
    const long mode = ckt->CKTmode;
    if (mode & (MODEDCOP | MODETRANOP)) {
        *value = *output = b->ASRCic;
        return;
    }
    if (!(mode & MODETRAN)) return;
    // With a ramp time of 2 us the source holds ic until 1 us, is an even mix at 2 us (f = 0.5)
    // and follows the expression from 3 us on. A ramp time of 0 fails both tests for t >= 0, so
    // nothing is blended and the division is never reached.
    const Real t = ckt->CKTtime, r = ckt->CKTrampTime;
    if (t < r / 2.0) {
        *value = *output = b->ASRCic;
    } else if (t < 1.5 * r) {
        const Real f = (t - r / 2.0) / r;
        *value = *output = f * *output + (1.0 - f) * b->ASRCic;
    }
}

// Stamps the four fixed entries of the voltage form at most once per load. The flag belongs to the
// caller, so the derivative loop and the output section can both ask without doubling them.
void StructureStamps(sQZthreadState* ts, sASRCinstance* b, bool* made) {
    if (*made) return;
    *made = true;
    Real** e = b->ASRCelements;
    QZstamp(ts, e[0], e[1], 1.0, -1.0);   // (n+, br), (n-, br)
    QZstamp(ts, e[2], e[3], -1.0, 1.0);   // (br, n-), (br, n+)
}

// Replaces the arrays of an earlier small-signal point, freeing them first because the instance
// owns them. The derivatives must come in before the filter's DC gain is applied: AcLoadOne
// multiplies them by the transfer function at each frequency, and the gain would otherwise count
// twice. ASRCacVars stays null unless the tree has history, and the AC load uses that to decide
// whether to evaluate complex derivatives.
void SaveSmallSignal(sASRCinstance* b, const Real* vals, const Real* derivs) {
    const int n = b->ASRCtree->numVars;
    std::free(b->ASRCacValues);
    std::free(b->ASRCacFactors);
    std::free(b->ASRCacVars);
    b->ASRCacVars = nullptr;
    b->ASRCacValues = static_cast<Real*>(tmalloc(sizeof(Real) * size_t(n + 1)));
    if (!b->ASRCnojacob)
        for (int i = 0; i < n; ++i) b->ASRCacValues[i] = derivs[i];
    b->ASRCacFactors = static_cast<sIFcomplex*>(tmalloc(sizeof(sIFcomplex) * size_t(n + 1)));
    if (b->ASRCtree->numHistory > 0) {
        b->ASRCacVars = static_cast<Real*>(tmalloc(sizeof(Real) * size_t(n + 1)));
        for (int i = 0; i < n; ++i) b->ASRCacVars[i] = vals[i];
    }
}

void LoadOne(sCKTcircuit* ckt, sQZthreadState* ts, sASRCinstance* b) {
    sINPparseTree* tree = b->ASRCtree;
    if (!tree) return;
    const int nv = tree->numVars;
    // Room is needed for one stamp per variable plus the fixed ones for structure, output and
    // parallel conductance.
    QZmakeRoom(ts, nv + 6);
    Scratch& sc = ThreadScratch();
    sc.Fit(nv);
    Real* vals = sc.vals.data();
    Real* derivs = sc.derivs.data();
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const int st = b->GENstate;
    const long mode = ckt->CKTmode;

    // State preset.
    if (mode & (MODEDCOP | MODETRANOP)) {
        s0[st] = b->ASRCic;
    } else if (mode & (INITJCT | INITFIX | INITTRAN)) {
        // The s0 preset is overwritten by the output further down, but s1 keeps ic as the previous
        // point that the trip test in ConvTestOne reads.
        s0[st] = s1[st] = b->ASRCic;
    }
    if (!(mode & (MODEDCOP | MODETRANOP)) && (mode & INITPRED) && (mode & (MODETRAN | MODEAC))) {
        LiveHistory = true;
        s0[st] = s1[st];
    } else {
        // The flag is written on both paths, so a setting made for one source does not carry over
        // to the next.
        LiveHistory = false;
    }

    // 2.-4. Evaluation with the derivatives.
    if (!VarValues(ckt, b, vals, 9)) return;
    PTevalShared(tree, vals);
    Real value;
    // Without a Jacobian the source enters as a plain value taken from the last solution: no
    // derivative is stamped and no correction is subtracted.
    if (b->ASRCnojacob) {
        value = PTeval(tree->tree, vals);
        for (int i = 0; i < nv; ++i) derivs[i] = 0.0;
    } else {
        for (int i = 0; i < nv; ++i) derivs[i] = 0.0;
        value = IFevalWithDerivs(tree, vals, derivs);
    }

    // Source stepping scales the derivatives with the value.
    const Real s = ckt->CKTsrcFact;
    // Value and derivatives must shrink together, or the linearized source would miss the scaled
    // value at the last solution. At s = 0.25, a value of 8 with slope 4 becomes 2 with slope 1.
    if (s < 1.0 && !b->ASRCnojacob)
        for (int i = 0; i < nv; ++i) derivs[i] *= s;

    // The small-signal point keeps what the AC load needs.
    if (mode & INITSMSIG) SaveSmallSignal(b, vals, derivs);

    // The value with the source scaling applied.
    value *= s;
    // From here the two differ: value is the filter's input, output is what the source drives.
    Real output = value;
    bool correction = true;

    // The filter of a Laplace or table source (not during the pseudo-transient search).
    if (b->hasFilter() && !ckt->CKTinPseudoTran) {
        sLaplaceState& ls = b->ASRClaplaceState;
        if ((mode & MODETRANOP) || !ls.impulse) {
            if ((mode & MODETRANOP) && ls.impulse) {
                // The history is reset with the filter's input, before the DC gain multiplies it.
                LaplaceResetHistory(&ls, &b->ASRChistCount, &b->ASRChistCapacity, value);
            }
            for (int i = 0; i < nv; ++i) derivs[i] *= b->ASRCdcGain;
            output = b->ASRCdcGain * value;
        } else {
            output = LaplaceConvolution(&ls, b->ASRCimpulsePoints, b->ASRChistCount,
                                        b->ASRCcache, ckt->CKTtime);
            // The derivatives are scaled by the weight of the newest sample: a step of 1e-9 and a
            // first impulse value of 2e8 give k = 0.2. The convolution is not passed the present
            // value, so correction is turned off and the derivative terms act in full instead of
            // as a change about the last solution.
            const Real k = ckt->CKTdelta * ls.impulse[0].v;
            for (int i = 0; i < nv; ++i) derivs[i] *= k;
            correction = false;
        }
    }

    // "ic".
    ApplyIc(ckt, b, &value, &output);

    // The output kept in the state vector and the value for the next iteration.
    s0[st] = output;
    // Stored after ic is applied and before the loop below turns output into a right-hand side,
    // since ConvTestOne compares it with a full value.
    b->ASRCprevValue = value;

    // Derivative stamps.
    const bool voltage = b->ASRCtype == ASRC_VOLTAGE;
    bool structure = false;
    // The voltage form keeps its structure entries in slots 0 to 3, then one element per voltage
    // or current variable; a current form has two per variable. The third such variable is
    // therefore el[6] in one and el[4], el[5] in the other. Other kinds own no element and must
    // not advance e.
    int e = voltage ? 4 : 0;
    Real** el = b->ASRCelements;
    if (!b->ASRCnojacob) {
        for (int i = 0; i < nv; ++i) {
            const Real d = derivs[i];
            switch (tree->varTypes[i]) {
            case PT_VAR_VOLTAGE:
            case PT_VAR_CURRENT:
                // Newton linearization: for 3*V(a)^2 at V(a) = 2 the value is 12 and d is 12, so
                // output becomes 12 - 24 = -12, and 12*V(a) - 12 gives back 12 at that point.
                if (correction) output -= d * vals[i];
                if (voltage) {
                    StructureStamps(ts, b, &structure);
                    QZstamp(ts, el[e], el[e], -d, 0.0);
                    e += 1;
                } else {
                    QZstamp(ts, el[e], el[e + 1], d, -d);
                    e += 2;
                }
                break;
            case PT_VAR_ACCESSOR:
                if (correction) output -= d * vals[i];
                if (voltage) StructureStamps(ts, b, &structure);
                break;
            case PT_VAR_SPECIAL:
                if (correction) output -= d * vals[i];
                break;
            default: SpiceInternalError(Build::ErrorNumber(10, 86)); return;
            }
        }
    }

    // Output stamps.
    Real* rhs = ckt->CKTrhs;
    if (voltage) {
        // Needed for a constant expression or a source without a Jacobian, where the loop above
        // has stamped no structure.
        StructureStamps(ts, b, &structure);
        const int br = b->ASRCbranch;
        Real thev = 0.0;
        if (b->ASRCbrBrPtr) {
            // The floating limit applies only when neither terminal is ground and it is nonzero.
            // AcLoadOne makes the same choice, so both must change together.
            if (FloatTheveninLimit != 0.0 && b->posNode() != 0 && b->negNode() != 0)
                thev = FloatTheveninLimit;
            else
                thev = TheveninLimit;
        }
        // When there is no diagonal element, the right-hand side entry fills the second slot and
        // receives 0.
        QZstamp(ts, &rhs[br], b->ASRCbrBrPtr ? b->ASRCbrBrPtr : &rhs[br], output,
                b->ASRCbrBrPtr ? -thev : 0.0);
    } else {
        QZstampCurrent(ts, rhs, b->posNode(), b->negNode(), output);
    }

    // Parallel conductance.
    if (b->ASRCgpar != 0.0)
        QZstampConductance(ts, b->ASRCposPosPtr, b->ASRCnegNegPtr, b->ASRCposNegPtr,
                           b->ASRCnegPosPtr, b->ASRCgpar);
}

void ConvTestOne(sCKTcircuit* ckt, sASRCinstance* b) {
    sINPparseTree* tree = b->ASRCtree;
    if (!tree) return;
    // After time 0 a filtered source is not tested at all, and that includes its trip limits.
    if (b->hasFilter() && ckt->CKTtime != 0.0) return;
    Scratch& sc = ThreadScratch();
    sc.Fit(tree->numVars);
    Real* vals = sc.vals.data();
    if (!VarValues(ckt, b, vals, 8)) return;
    const long mode = ckt->CKTmode;
    const Real s = ckt->CKTsrcFact;
    Real value = s * PTeval(tree->tree, vals);
    // ApplyIc blends from its output argument, so dummy must start out equal to value; its result
    // is not used.
    Real dummy = value;
    ApplyIc(ckt, b, &value, &dummy);

    const bool voltage = b->ASRCtype == ASRC_VOLTAGE;
    const Real last = b->ASRCprevValue;
    const Real tol = ckt->CKTreltol * std::max(std::fabs(last), std::fabs(value)) +
                     (voltage ? ckt->CKTvoltTol : ckt->CKTabstol);
    bool fail = false;
    const Real* x = ckt->CKTrhsOld;
    // At the operating point a filtered source puts out its DC gain times the value (the
    // value itself is the filter's input), so that is what its terminals must show.
    const Real expected = b->hasFilter() && !ckt->CKTinPseudoTran ? b->ASRCdcGain * value : value;
    // This catches a voltage source whose terminals do not yet show its value, though the
    // expression itself has stopped moving. It is skipped while the diagonal gmin is 0.001 or
    // more.
    if (voltage && (mode & (MODEDCOP | MODETRANOP)) && ckt->CKTdiagGmin < 0.001 &&
        std::fabs(x[b->posNode()] - x[b->negNode()] - expected) > 100.0 * tol)
        fail = true;
    // The weight plays down changes during the ramp. With a ramp time of 2 us it is 0 before 1 us
    // and 0.25 at 1.5 us, where a change must exceed four times the tolerance to fail.
    Real f = 1.0;
    if (mode & MODETRAN) {
        const Real t = ckt->CKTtime, r = ckt->CKTrampTime;
        if (t < r / 2.0)
            f = 0.0;
        else if (t < 1.5 * r)
            f = (t - r / 2.0) / r;
    }
    if (!fail && std::fabs(last - value) * f > tol) fail = true;
    if (!fail && (mode & MODETRAN)) {
        const Real now = ckt->CKTstates[0][b->GENstate];
        const Real before = ckt->CKTstates[1][b->GENstate];
        // With tripdv = 1 and tripdt = 1 ns, a jump of 1.2 fails at a 2 ns step but passes at 0.5
        // ns, so a step at or below tripdt is never refused for its jump.
        if (std::fabs(now - before) >= b->ASRCtripdv && ckt->CKTdelta > b->ASRCtripdt)
            fail = true;
    }
    if (fail) {
        ckt->CKTnoncon++;
        ckt->CKTtroubleElt = b;
    }
}

}  // namespace

// Nothing fills the circuit-wide list of shared subexpressions; kept for option optimize=2.
void EvaluateGlobalASRCpredicates(Real*) {}

void ASRCload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (ckt->CKToptimize == 2) EvaluateGlobalASRCpredicates(nullptr);
    QZloadSlotInstances<sASRCinstance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads),
                                      [&](sASRCinstance* b) { LoadOne(ckt, ts, b); });
}

void ASRCconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int n = QZstride(NconvThreads);
    for (sGENmodel* m = models; m; m = m->GENnextModel) {
        int pos = 0;
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance, pos++) {
            // One failure is enough to reject the iteration, so the scan stops as soon as the
            // shared count is nonzero, even when another device raised it.
            if (ckt->CKTnoncon != 0) return;
            // Instances are dealt out by position within their model: with n = 4, thread 1 tests
            // positions 1, 5, 9 and so on.
            if (pos % n == ts->index % n) ConvTestOne(ckt, Inst(gi));
        }
    }
}

// Records the filter's input at the accepted solution. Sources without an impulse response are
// skipped, as the load gives those their DC gain and reads no history.
void ASRCaccept(sCKTcircuit* ckt, sGENmodel* models) {
    DEVforEach<sASRCinstance>(models, [&](sASRCinstance* b) {
        if (!b->hasFilter() || !b->ASRClaplaceState.impulse || !b->ASRCtree) return;
        Scratch& sc = ThreadScratch();
        sc.Fit(b->ASRCtree->numVars);
        Real* vals = sc.vals.data();
        VarValues(ckt, b, vals, 0);
        PTevalShared(b->ASRCtree, vals);
        const Real v = PTeval(b->ASRCtree->tree, vals);
        LaplaceAcceptPoint(&b->ASRClaplaceState, &b->ASRChistCount, &b->ASRChistCapacity,
                           ckt->CKTtime, v, b->ASRCwindow, ckt->CKTreltol,
                           ckt->CKTvoltTol);
    });
}

void FindMaxVaraiblesForAlloca(sCKTcircuit* ckt) {
    // Counting restarts at 0 on each call, so the maximum can also fall; a null circuit gives 0.
    int most = 0;
    DEVforEach<sASRCinstance>(ckt ? ckt->CKThead[DEV_ASRC] : nullptr, [&](sASRCinstance* b) {
        if (b->ASRCtree && b->ASRCtree->numVars > most) most = b->ASRCtree->numVars;
    });
    NmaxBvariables = most;
}

// Evaluates each expression with voltages, currents and time at 0 but the real temperature. A
// value of 5 or V(a)+1 objects, while 2*V(a) does not. An unknown quantity raises its error and
// also counts as an objection.
int BsourcesNotOKwithUIC(sGENmodel* models, sCKTcircuit* ckt) {
    return DEVfind<sASRCinstance>(models, [ckt](sASRCinstance* b) {
        sINPparseTree* tree = b->ASRCtree;
        if (!tree) return false;
        Scratch& sc = ThreadScratch();
        sc.Fit(tree->numVars);
        Real* vals = sc.vals.data();
        for (int i = 0; i < tree->numVars; ++i) {
            const sPTvariable& var = tree->vars[i];
            switch (tree->varTypes[i]) {
            case PT_VAR_VOLTAGE:
            case PT_VAR_CURRENT:
            case PT_VAR_ACCESSOR: vals[i] = 0.0; break;
            case PT_VAR_SPECIAL:
                if (var.ref == SpecSigList[1]) {
                    vals[i] = ckt->CKTtemp - 273.15;
                } else if (var.ref == SpecSigList[0]) {
                    vals[i] = 0.0;
                } else {
                    SpiceError("%s: Unknown quantity in expression: %s", Cap(b->GENname),
                               static_cast<const char*>(var.ref));
                    return true;
                }
                break;
            default: SpiceInternalError(9); return true;
            }
        }
        PTevalShared(tree, vals);
        const Real v = PTeval(tree->tree, vals);
        return v != 0.0;  // NaN included
    }) ? 1 : 0;
}

}  // namespace SPICE_NS
