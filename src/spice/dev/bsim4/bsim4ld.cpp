// The threaded load of the BSIM4 family: bias acquisition and Newton-step limiting, the
// evaluation, junction charges, integration of the charge states, the equivalent currents
// and every stamp queued in the thread's stamp cache.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4eval.h"
#include "spice/dev/devsup/bsimcharge.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <cmath>
#include <cstring>

namespace SPICE_NS {

namespace {

// Passed as the thermal voltage to each DEVpnjlim call below. It is a constant, so junction
// limiting does not follow the instance temperature; m->vcrit is the part that comes from the
// model.
constexpr Real kVt0 = 0.025864952917090102;

// One instance's stamps. Queued for the cache, they are gathered in a local array and handed
// over at once: the values are computed without the stores of earlier entries forcing the
// instance's fields to be read again, and the cache count moves once per instance. Applied
// directly, each addition is made where it is computed, so that the misses on the targets
// overlap with the arithmetic. Either way the additions stay in their order.
template <bool kDirect>
struct StampBatch {
    // Add does not check this bound, so a new stamp must keep the worst path below it. The fullest
    // path (the default gate case, rdsmod, rbodymod, trnqsmod, and both the GIDL and GISL blocks)
    // makes 47 Add calls.
    static constexpr int kMax = 58;  // everything one instance queues
    sQZstamp e[kDirect ? 1 : kMax];
    int n = 0;
    // The two targets may be the same element, since each addition is made separately. In direct
    // mode e and n stay untouched and the matrix or right-hand side changes at once.
    void Add(Real* a, Real* b, Real va, Real vb) {
        if constexpr (kDirect) {
            *a += va;
            *b += vb;
        } else {
            e[n++] = sQZstamp{a, b, va, vb};
        }
    }
    // A single contribution pairs with a zero addition to the same target.
    void Add1(Real* a, Real va) { Add(a, a, va, 0.0); }
    // Appends the n gathered entries at ts->fill and then advances the fill. The space must
    // already have been reserved with QZmakeRoom, because nothing is checked here. In direct mode
    // there is nothing to hand over.
    void Commit(sQZthreadState* ts) const {
        if constexpr (!kDirect) {
            const int at = ts->fill;
            std::memcpy(ts->cache + at, e, sizeof(sQZstamp) * std::size_t(n));
            ts->fill = at + n;
        }
    }
};

// Compiled a second time for AVX2 processors (the processor picks one as the program starts).
template <bool kDirect>
CORVENA_AVX2_CLONES
void LoadInstance(sCKTcircuit* ckt, const sBSIM4model* m, sBSIM4instance* h, sQZthreadState* ts,
                  bool chargeComputationNeeded) {
    // Room is requested before any work, so that Commit can copy without a test at the end. The
    // size comes from the queued variant in both instantiations, and an early return below simply
    // leaves the cache count where it was.
    QZmakeRoom(ts, StampBatch<false>::kMax);
    h->acRowsKept = false;  // the admittance moves with the bias
    h->acFixedState = 0;
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    Real* s2 = ckt->CKTstates[2];
    const int st = h->GENstate;
    const Real type = m->type;
    const Real M = h->m;
    const sBSIM4sizeParam* p = h->sizeParam;
    signed char limited = 0;
    const int dN = h->drainNode(), gN = h->gateNode(), sN = h->sourceNode();
    const int dp = h->drainPrimeNode(), gp = h->gatePrimeNode(), gmN = h->gateMidNode(),
              sp = h->sourcePrimeNode(), bp = h->bulkPrimeNode, db = h->drainBodyNode,
              sb = h->sourceBodyNode, qN = h->chargeNode;

    // Every branch below sets the ten bias values (the derived ones follow them), so the
    // record is not cleared first.
    sB4bias b;
    // Small-signal setup re-evaluates at the bias already stored in state 0, with no limiting, so
    // the conductances and capacitances left in the instance belong to that operating point.
    if (mode & INITSMSIG) {
        b.vds = s0[st + B4vds]; b.vgs = s0[st + B4vgs]; b.vbs = s0[st + B4vbs];
        b.vges = s0[st + B4vges]; b.vgms = s0[st + B4vgms]; b.vdbs = s0[st + B4vdbs];
        b.vsbs = s0[st + B4vsbs]; b.vses = s0[st + B4vses]; b.vdes = s0[st + B4vdes];
        b.qdef = s0[st + B4qdef];
    } else if (mode & INITTRAN) {
        // The first transient point starts from the bias in state 1. Limiting is skipped because
        // no Newton step has been taken from it yet.
        b.vds = s1[st + B4vds]; b.vgs = s1[st + B4vgs]; b.vbs = s1[st + B4vbs];
        b.vges = s1[st + B4vges]; b.vgms = s1[st + B4vgms]; b.vdbs = s1[st + B4vdbs];
        b.vsbs = s1[st + B4vsbs]; b.vses = s1[st + B4vses]; b.vdes = s1[st + B4vdes];
        b.qdef = s1[st + B4qdef];
    } else if (((mode & INITJCT) || CKTuicStart(mode)) && !h->off) {
        // Multiplying by type maps both polarities onto one set of equations: with type -1 an
        // initial vds of -1.8 becomes 1.8. The outer drain and source are then placed 0.01 beyond
        // the inner ones, giving vdes = 1.81 and vses = -0.01 in that case.
        b.vds = type * h->icVds;
        b.vgs = b.vges = b.vgms = type * h->icVgs;
        b.vbs = b.vdbs = b.vsbs = type * h->icVbs;
        if (b.vds > 0.0) { b.vdes = b.vds + 0.01; b.vses = -0.01; }
        else if (b.vds < 0.0) { b.vdes = b.vds - 0.01; b.vses = 0.01; }
        else b.vdes = b.vses = 0.0;
        b.qdef = 0.0;
        // With no initial condition given, an all-zero start is replaced by a slightly conducting
        // one: for type 1 and vth0 = 0.4 the gate starts at 0.5 and vds at 0.1. The zero bias is
        // kept when MODEUIC is set and none of the four listed analysis modes is.
        if (b.vds == 0.0 && b.vgs == 0.0 && b.vbs == 0.0 &&
            ((mode & (MODETRAN | MODEAC | MODEDCOP | MODEDCTRANCURVE)) || !(mode & MODEUIC))) {
            b.vds = 0.1;
            b.vdes = 0.11;
            b.vses = -0.01;
            b.vgs = b.vges = b.vgms = type * h->vth0 + 0.1;
            b.vbs = b.vdbs = b.vsbs = 0.0;
        }
    } else if (((mode & (INITJCT | INITFIX)) || CKTuicStart(mode)) && h->off) {
        // A device marked off is held at zero bias through both the junction start and the fix
        // phase. Once neither applies, it takes the ordinary branch below like any other device.
        b.vds = b.vgs = b.vbs = b.vges = b.vgms = b.vdbs = b.vsbs = b.vses = b.vdes = b.qdef = 0.0;
    } else {
        if (mode & INITPRED) {
            // Linear extrapolation from the last two time points, scaled by the ratio of the new
            // step to the previous one. With a ratio of 2, a value that went from 0.9 to 1.0 is
            // predicted as 3 * 1.0 - 2 * 0.9 = 1.2.
            const Real xfact = ckt->CKTdelta / ckt->CKTdeltaOld[1];
            auto predict = [&](int slot) {
                // Copying the previous point into state 0 matters as much as the prediction: the
                // limiting below compares against state 0, and it must find the last time point
                // there.
                s0[st + slot] = s1[st + slot];
                return (1.0 + xfact) * s1[st + slot] - xfact * s2[st + slot];
            };
            b.vds = predict(B4vds); b.vgs = predict(B4vgs); b.vges = predict(B4vges);
            b.vgms = predict(B4vgms); b.vbs = predict(B4vbs); b.vdbs = predict(B4vdbs);
            b.vsbs = predict(B4vsbs); b.vses = predict(B4vses); b.vdes = predict(B4vdes);
            b.qdef = predict(B4qdef);
            // These two slots are derived values that predict does not copy. They are rebuilt from
            // the slots just written, since the reverse-bias junction limiting reads them as its
            // old values.
            s0[st + B4vbd] = s0[st + B4vbs] - s0[st + B4vds];
            s0[st + B4vdbd] = s0[st + B4vdbs] - s0[st + B4vds];
        } else {
            // In an ordinary iteration the bias comes from the last solution, with each voltage
            // measured from the inner source node. The charge unknown qdef is not a voltage
            // difference, so it is taken from its own node without a reference.
            const Real* x = ckt->CKTrhsOld;
            const Real vsp = x[sp];
            b.vds = type * (x[dp] - vsp);
            b.vgs = type * (x[gp] - vsp);
            b.vbs = type * (x[bp] - vsp);
            b.vges = type * (x[gN] - vsp);
            b.vgms = type * (x[gmN] - vsp);
            b.vdbs = type * (x[db] - vsp);
            b.vsbs = type * (x[sb] - vsp);
            b.vses = type * (x[sN] - vsp);
            b.vdes = type * (x[dN] - vsp);
            b.qdef = type * x[qN];
        }
        // Newton-step limiting against the values of the last evaluation.
        const Real von = h->von;
        // The drain-referred voltages are captured before limiting changes vgs or vds. Both
        // branches below rely on these unlimited values to rebuild one voltage from another.
        Real vgd = b.vgs - b.vds, vbd = b.vbs - b.vds, vdbd = b.vdbs - b.vds;
        Real vged = b.vges - b.vds, vgmd = b.vgms - b.vds;
        const Real vds0 = s0[st + B4vds];
        const Real vgdo = s0[st + B4vgs] - vds0, vgedo = s0[st + B4vges] - vds0,
                   vgmdo = s0[st + B4vgms] - vds0;
        // The sign of the old vds decides which end acts as the source, and so whether the gate
        // voltage is limited against the source or the drain.
        if (vds0 >= 0.0) {
            b.vgs = DEVfetlimInline(b.vgs, s0[st + B4vgs], von, &limited);
            // After vgs is limited, vds is rebuilt so that vgd keeps its proposed value. If vgs =
            // 3 and vds = 2 give vgd = 1, and vgs is cut to 1.5, vds becomes 0.5 before its own
            // limit is applied.
            b.vds = b.vgs - vgd;
            b.vds = DEVlimvdsInline(b.vds, vds0, &limited);
            if (h->rgatemod == 3) {
                b.vges = DEVfetlimInline(b.vges, s0[st + B4vges], von, &limited);
                b.vgms = DEVfetlimInline(b.vgms, s0[st + B4vgms], von, &limited);
            } else if (h->rgatemod == 1 || h->rgatemod == 2) {
                b.vges = DEVfetlimInline(b.vges, s0[st + B4vges], von, &limited);
            }
            if (m->rdsmod) {
                // In forward operation the outer source lies below the inner one, so vses is
                // normally negative. It is negated going in and coming out so that the limiter
                // works on a positive quantity, as it does for vdes.
                b.vdes = DEVlimvdsInline(b.vdes, s0[st + B4vdes], &limited);
                b.vses = -DEVlimvdsInline(-b.vses, -s0[st + B4vses], &limited);
            }
        } else {
            // The mirror of the forward case: vgd is limited, vds is rebuilt from the proposed vgs
            // and limited as a positive quantity, and vgs is recovered last. The outer gate
            // voltages are likewise rebuilt from the final vds, so they must follow it.
            vgd = DEVfetlimInline(vgd, vgdo, von, &limited);
            b.vds = b.vgs - vgd;
            b.vds = -DEVlimvdsInline(-b.vds, -vds0, &limited);
            b.vgs = vgd + b.vds;
            if (h->rgatemod == 3) {
                vged = DEVfetlimInline(vged, vgedo, von, &limited);
                b.vges = vged + b.vds;
                vgmd = DEVfetlimInline(vgmd, vgmdo, von, &limited);
                b.vgms = vgmd + b.vds;
            }
            if (h->rgatemod == 1 || h->rgatemod == 2) {
                vged = DEVfetlimInline(vged, vgedo, von, &limited);
                b.vges = vged + b.vds;
            }
            if (m->rdsmod) {
                b.vdes = -DEVlimvdsInline(-b.vdes, -s0[st + B4vdes], &limited);
                b.vses = DEVlimvdsInline(b.vses, s0[st + B4vses], &limited);
            }
        }
        // This test uses the new, limited vds, not the old one used above, because vds may just
        // have changed sign. The junction at the end acting as the source is the one that is
        // limited.
        if (b.vds >= 0.0) {
            b.vbs = DEVpnjlim(b.vbs, s0[st + B4vbs], kVt0, m->vcrit, &limited);
            if (h->rbodymod) {
                b.vdbs = DEVpnjlim(b.vdbs, s0[st + B4vdbs], kVt0, m->vcrit, &limited);
                b.vsbs = DEVpnjlim(b.vsbs, s0[st + B4vsbs], kVt0, m->vcrit, &limited);
            }
        } else {
            vbd = DEVpnjlim(vbd, s0[st + B4vbd], kVt0, m->vcrit, &limited);
            // Limiting acted on the bulk-drain voltage, so the stored source-referred value has to
            // be rebuilt with the final vds; otherwise the later derivation of vbd would undo the
            // limit.
            b.vbs = vbd + b.vds;
            if (h->rbodymod) {
                vdbd = DEVpnjlim(vdbd, s0[st + B4vdbd], kVt0, m->vcrit, &limited);
                b.vdbs = vdbd + b.vds;
                const Real vsbd = DEVpnjlim(b.vsbs - b.vds, s0[st + B4vsbs] - vds0, kVt0,
                                            m->vcrit, &limited);
                b.vsbs = vsbd + b.vds;
            }
        }
    }
    // Derived voltages are formed once, after all branches, so they agree with whatever limiting
    // did to the primary ones.
    b.vbd = b.vbs - b.vds;
    b.vgd = b.vgs - b.vds;
    b.vgb = b.vgs - b.vbs;
    b.vged = b.vges - b.vds;
    b.vgmd = b.vgms - b.vds;
    b.vgmb = b.vgms - b.vbs;
    b.vdbd = b.vdbs - b.vds;
    // With the body network the source junction sits between its own body node and the inner
    // source, and the drain junction likewise between its body node and the inner drain. Without
    // it both junctions use the common inner bulk node.
    b.vbs_jct = h->rbodymod ? b.vsbs : b.vbs;
    b.vbd_jct = h->rbodymod ? b.vdbd : b.vbd;

    sB4evalOut ev{};
    // Everything after this call works from the fields it leaves in the instance and from ev. The
    // instance mode is read only afterwards, because it decides how those results map onto the
    // terminals.
    BSIM4evaluate(m, h, ckt, b, chargeComputationNeeded, &ev);
    // In reverse operation the quantities named for drain and source apply to the opposite
    // terminals. That is why so many pairs below are swapped on fwd, while the node and matrix
    // pointers stay fixed.
    const bool fwd = h->mode > 0;
    const Real CoxWL = m->coxe * p->weffCV * p->leffCV * h->nf;

    // Non-quasi-static channel charge.
    if (ev.charges && (h->trnqsmod || h->acnqsmod)) {
        // The equilibrium channel charge is a state of its own. Copying it to state 1 at the first
        // transient point makes the first charge difference zero. It is integrated only for the
        // transient model; the AC model just records it.
        s0[st + B4qcheq] = h->qchqs;
        if (mode & INITTRAN) s1[st + B4qcheq] = h->qchqs;
        if (h->trnqsmod) NIintegrate(ckt, st + B4qcheq);
    }

    // Junction charges.
    if (chargeComputationNeeded) {
        // Element 0 serves the source junction and element 1 the drain. The factors do not depend
        // on bias, so they are kept in the instance and rebuilt, both together, only when either
        // one is marked invalid. Anything that changes the areas, perimeters or model values used
        // here has to clear that mark.
        sBSIMjunctionFactors* fs = &h->junctionChargeFactors[0];
        sBSIMjunctionFactors* fd = &h->junctionChargeFactors[1];
        if (!fs->valid || !fd->valid) {
            // Each junction has three parts in a fixed order: bottom area, sidewall, and gate-edge
            // sidewall. The three arrays must keep the same order. Only the gate-edge part is
            // built from the width per finger, and so it is multiplied by nf here.
            const Real czs[3] = {m->sunitAreaTempJctCap * h->Aseff,
                                 m->sunitLengthSidewallTempJctCap * h->Pseff,
                                 m->sunitLengthGateSidewallTempJctCap * p->weffCJ * h->nf};
            const Real phs[3] = {m->phiBS, m->phiBSWS, m->phiBSWGS};
            const Real mjs[3] = {m->mjs, m->mjsws, m->mjswgs};
            const Real czd[3] = {m->dunitAreaTempJctCap * h->Adeff,
                                 m->dunitLengthSidewallTempJctCap * h->Pdeff,
                                 m->dunitLengthGateSidewallTempJctCap * p->weffCJ * h->nf};
            const Real phd[3] = {m->phiBD, m->phiBSWD, m->phiBSWGD};
            const Real mjd[3] = {m->mjd, m->mjswd, m->mjswgd};
            BSIMjunctionChargeFactors(czs, phs, mjs, fs);
            BSIMjunctionChargeFactors(czd, phd, mjd, fd);
        }
        // The charges go into state 0 and the capacitances into the instance. This must precede
        // the terminal charge sums and companion conductances below, which read both.
        BSIMjunctionCharge(b.vbs_jct, fs, &s0[st + B4qbs], &h->capbs);
        BSIMjunctionCharge(b.vbd_jct, fd, &s0[st + B4qbd], &h->capbd);
    }

    // A limited bias differs from the solution it came from, so the iteration is counted as not
    // converged and another one follows. An off device in the fix phase is exempt.
    if (limited && (!h->off || !(mode & INITFIX))) ckt->CKTnoncon++;

    // The limited bias, not the raw solution, is stored: it is the point the device was linearised
    // at, and the next iteration limits against it. It is saved before the early returns, so it is
    // kept on those paths too.
    s0[st + B4vds] = b.vds;
    s0[st + B4vgs] = b.vgs;
    s0[st + B4vbs] = b.vbs;
    s0[st + B4vbd] = b.vbd;
    s0[st + B4vges] = b.vges;
    s0[st + B4vgms] = b.vgms;
    s0[st + B4vdbs] = b.vdbs;
    s0[st + B4vdbd] = b.vdbd;
    s0[st + B4vsbs] = b.vsbs;
    s0[st + B4vses] = b.vses;
    s0[st + B4vdes] = b.vdes;
    s0[st + B4qdef] = b.qdef;

    const Real vds = b.vds, vgs = b.vgs, vbs = b.vbs, vbd = b.vbd, vgd = b.vgd, vgb = b.vgb;
    const Real vgmb = b.vgmb, qdef = b.qdef;
    // The leading integration coefficient. A capacitance times ag0 is the conductance that stands
    // for it in the matrix at this time step.
    const Real ag0 = ckt->CKTag[0];

    // Capacitance-to-conductance companions.
    Real gcggb = 0, gcgdb = 0, gcgsb = 0, gcgbb = 0, gcdgb = 0, gcddb = 0, gcdsb = 0, gcdbb = 0,
         gcsgb = 0, gcsdb = 0, gcssb = 0, gcsbb = 0, gcbgb = 0, gcbdb = 0, gcbsb = 0, gcbbb = 0,
         gcdbdb = 0, gcsbsb = 0, gcgmgmb = 0, gcgmdb = 0, gcgmsb = 0, gcgmbb = 0, gcdgmb = 0,
         gcsgmb = 0, gcbgmb = 0, gcqgb = 0, gcqdb = 0, gcqsb = 0, gcqbb = 0;
    Real ggtg = 0, ggtd = 0, ggts = 0, ggtb = 0, gqdef = 0;
    // These are the default channel charge shares. Without the transient charge-deficit model they
    // reach no stamp, since the terms they multiply are then zero, but dxpart is still recorded in
    // the instance.
    Real dxpart = fwd ? 0.4 : 0.6, sxpart = fwd ? 0.6 : 0.4;
    Real ddxpart_dVd = 0, ddxpart_dVg = 0, ddxpart_dVb = 0, ddxpart_dVs = 0;
    Real dsxpart_dVd = 0, dsxpart_dVg = 0, dsxpart_dVb = 0, dsxpart_dVs = 0;
    Real ceqqg = 0, ceqqd = 0, ceqqb = 0, ceqqgmid = 0, ceqqjs = 0, ceqqjd = 0, cqdef = 0,
         cqcheq = 0;
    const Real T1nqs = qdef * h->gtau;

    // Gate-resistance network values of the stamps.
    Real gcrg = 0, gcrgg = 0, gcrgd = 0, gcrgs = 0, gcrgb = 0, ceqgcrg = 0;
    if (h->rgatemod > 1) {
        // T0 is the voltage across the bias-dependent gate resistor, which starts at the outer
        // gate for rgatemod 2 and at the middle gate node for rgatemod 3. The resistor current is
        // gcrg * T0, so each derivative of gcrg is weighted by T0.
        const Real T0 = h->rgatemod == 2 ? b.vges - vgs : b.vgms - vgs;
        gcrg = h->gcrg;
        gcrgg = h->gcrgg * T0;
        gcrgd = (fwd ? h->gcrgd : h->gcrgs) * T0;
        gcrgs = (fwd ? h->gcrgs : h->gcrgd) * T0;
        gcrgb = h->gcrgb * T0;
        ceqgcrg = fwd ? -(gcrgd * vds + gcrgg * vgs + gcrgb * vbs)
                      : -(gcrgg * vgd - gcrgs * vds + gcrgb * vbd);
        // This must come after ceqgcrg, which needs the derivative part alone. With gcrg = 1e-3, a
        // derivative of 2e-3 and T0 = 0.1, ceqgcrg uses 2e-4 and the matrix then gets 2e-4 - 1e-3
        // = -8e-4.
        gcrgg -= gcrg;
    }

    if (chargeComputationNeeded) {
        // Overlap capacitances.
        const Real vgdx = h->rgatemod == 3 ? b.vgmd : vgd;
        // With rgatemod 3 the overlap capacitances hang on the middle gate node, so their bias and
        // charge are measured from there, not from the inner gate.
        const Real vgsx = h->rgatemod == 3 ? b.vgms : vgs;
        Real cgdo, qgdo, cgso, qgso;
        if (m->capmod == 0) {
            cgdo = p->cgdo;
            qgdo = p->cgdo * vgdx;
            cgso = p->cgso;
            qgso = p->cgso * vgsx;
        } else {
            BSIMoverlapCharge(vgdx, p->cgdo, p->cgdl, p->ckappad, p->weffCV, &cgdo, &qgdo);
            BSIMoverlapCharge(vgsx, p->cgso, p->cgsl, p->ckappas, p->weffCV, &cgso, &qgso);
        }
        if (h->nf != 1.0) {
            cgdo *= h->nf;
            cgso *= h->nf;
            qgdo *= h->nf;
            qgso *= h->nf;
        }
        h->cgdo = cgdo;
        h->qgdo = qgdo;
        h->cgso = cgso;
        h->qgso = qgso;
        const Real cgbo = p->cgbo;
        const Real capbd = h->capbd, capbs = h->capbs;
        const Real cggb = h->cggb, cgdb = h->cgdb, cgsb = h->cgsb, cbgb = h->cbgb,
                   cbdb = h->cbdb, cbsb = h->cbsb, cdgb = h->cdgb, cddb = h->cddb,
                   cdsb = h->cdsb;
        Real qgate = ev.qgate, qbulk = ev.qbulk, qdrn = ev.qdrn, qsrc = 0.0, qgmid = 0.0;

        if (!h->trnqsmod) {
            // In reverse operation the evaluated drain charge belongs to the source terminal. The
            // end not set here is later found as minus the sum of the others, so charge is
            // conserved: 10 on the gate, -4 in the bulk and -3 at the drain leave -3 for the
            // source.
            if (fwd) qdrn -= qgdo;
            else qsrc = qdrn - qgso;
            if (h->rgatemod == 3) {
                // The overlap terms form their own row and column for the middle gate node, so the
                // inner gate entries that follow hold the intrinsic capacitances alone. The node
                // couplings are symmetric, hence the three copies.
                gcgmgmb = (cgdo + cgso + cgbo) * ag0;
                gcgmdb = -cgdo * ag0;
                gcgmsb = -cgso * ag0;
                gcgmbb = -cgbo * ag0;
                gcdgmb = gcgmdb;
                gcsgmb = gcgmsb;
                gcbgmb = gcgmbb;
                gcggb = cggb * ag0;
                gcgdb = (fwd ? cgdb : cgsb) * ag0;
                gcgsb = (fwd ? cgsb : cgdb) * ag0;
                // The bulk entry is minus the sum of the rest of the row, so raising all terminals
                // together produces no current. The source entry in the gate column follows in the
                // same way from the other terminals, because the terminal charges sum to zero.
                gcgbb = -(gcggb + gcgdb + gcgsb);
                if (fwd) {
                    gcdgb = cdgb * ag0;
                    gcsgb = -(cggb + cbgb + cdgb) * ag0;
                } else {
                    gcdgb = -(cggb + cbgb + cdgb) * ag0;
                    gcsgb = cdgb * ag0;
                }
                gcbgb = cbgb * ag0;
                const Real qgmb = cgbo * vgmb;
                qgmid = qgdo + qgso + qgmb;
                qbulk -= qgmb;
                if (fwd) qsrc = -(qgate + qgmid + qbulk + qdrn);
                else qdrn = -(qgate + qgmid + qbulk + qsrc);
            } else {
                // Without a middle node the overlaps connect straight to the inner gate. Each one
                // is added on the diagonal and subtracted from the matching coupling entries, and
                // its charge is folded into the gate charge.
                gcggb = (cggb + cgdo + cgso + cgbo) * ag0;
                if (fwd) {
                    gcgdb = (cgdb - cgdo) * ag0;
                    gcgsb = (cgsb - cgso) * ag0;
                    gcdgb = (cdgb - cgdo) * ag0;
                    gcsgb = -(cggb + cbgb + cdgb + cgso) * ag0;
                } else {
                    gcgdb = (cgsb - cgdo) * ag0;
                    gcgsb = (cgdb - cgso) * ag0;
                    gcdgb = -(cggb + cbgb + cdgb + cgdo) * ag0;
                    gcsgb = (cdgb - cgso) * ag0;
                }
                gcgbb = -(gcggb + gcgdb + gcgsb);
                gcbgb = (cbgb - cgbo) * ag0;
                const Real qgb = cgbo * vgb;
                qgate += qgdo + qgso + qgb;
                qbulk -= qgb;
                if (fwd) qsrc = -(qgate + qbulk + qdrn);
                else qdrn = -(qgate + qbulk + qsrc);
            }
            if (fwd) {
                gcddb = (cddb + capbd + cgdo) * ag0;
                gcdsb = cdsb * ag0;
                gcsdb = -(cgdb + cbdb + cddb) * ag0;
                gcssb = (capbs + cgso - (cgsb + cbsb + cdsb)) * ag0;
            } else {
                gcddb = (capbd + cgdo - (cgsb + cbsb + cdsb)) * ag0;
                gcdsb = -(cgdb + cbdb + cddb) * ag0;
                gcsdb = cdsb * ag0;
                gcssb = (cddb + capbs + cgso) * ag0;
            }
            // Without the body network the junction capacitances couple to the inner bulk node and
            // are part of its row. With it they move to the separate body nodes as gcdbdb and
            // gcsbsb, which are negative because they are coupling entries.
            if (!h->rbodymod) {
                gcdbb = -(gcdgb + gcddb + gcdsb + gcdgmb);
                gcsbb = -(gcsgb + gcsdb + gcssb + gcsgmb);
                gcbdb = ((fwd ? cbdb : cbsb) - capbd) * ag0;
                gcbsb = ((fwd ? cbsb : cbdb) - capbs) * ag0;
                gcdbdb = gcsbsb = 0.0;
            } else if (fwd) {
                gcdbb = -(cddb + cdgb + cdsb) * ag0;
                // gcssb already contains capbs * ag0 on its diagonal, so adding the same amount
                // back removes the junction from the coupling to the inner bulk. The forward drain
                // entry reaches the same result by leaving the junction and overlap out from the
                // start.
                gcsbb = -(gcsgb + gcsdb + gcssb + gcsgmb) + capbs * ag0;
                gcbdb = cbdb * ag0;
                gcbsb = cbsb * ag0;
                gcdbdb = -capbd * ag0;
                gcsbsb = -capbs * ag0;
            } else {
                gcdbb = -(gcdgb + gcddb + gcdsb + gcdgmb) + capbd * ag0;
                gcsbb = -(cddb + cdgb + cdsb) * ag0;
                gcbdb = cbsb * ag0;
                gcbsb = cbdb * ag0;
                gcdbdb = -capbd * ag0;
                gcsbsb = -capbs * ag0;
            }
            gcbbb = -(gcbdb + gcbgb + gcbsb + gcbgmb);
        } else {
            // qdef is a scaled unknown, and qdef * 1.0e-9 is the actual charge. The ggt values are
            // the derivatives of the relaxation current qdef * gtau through gtau, which varies
            // with the bias like gcrg.
            const Real T0 = qdef * 1.0e-9 / CoxWL;
            ggtg = h->gtg = T0 * h->gcrgg;
            if (fwd) {
                ggtd = h->gtd = T0 * h->gcrgd;
                ggts = h->gts = T0 * h->gcrgs;
            } else {
                ggtd = h->gtd = T0 * h->gcrgs;
                ggts = h->gts = T0 * h->gcrgd;
            }
            ggtb = h->gtb = T0 * h->gcrgb;
            gqdef = 1.0e-9 * ag0;
            gcqgb = h->cqgb * ag0;
            gcqbb = h->cqbb * ag0;
            gcqdb = (fwd ? h->cqdb : h->cqsb) * ag0;
            gcqsb = (fwd ? h->cqsb : h->cqdb) * ag0;

            // Partition of the deficit charge.
            Real P, dP_dVd = 0, dP_dVg = 0, dP_dVs = 0;
            // The drain share is a quotient by the channel charge, so near zero a fixed share with
            // zero derivatives replaces it. For CoxWL = 1e-14 the limit is 1e-19. The fallback is
            // 0.4, 0.0 or 0.5 depending on the selected partition.
            if (std::fabs(h->qchqs) <= 1.0e-5 * CoxWL) {
                const B4partition part = BSIM4partition(m->xpart);
                P = part == B4partition::k40_60 ? 0.4 : part == B4partition::k0_100 ? 0.0 : 0.5;
            } else {
                P = ev.qdrn / h->qchqs;
                const Real q = h->qchqs;
                // The quotient rule for qdrn / q. The inner difference is the derivative of the
                // channel charge: the source derivative is minus the sum of the gate, drain and
                // bulk ones, and adding the drain derivative to it gives that of q.
                dP_dVd = (cddb - P * (cddb - (cgdb + cddb + cbdb))) / q;
                dP_dVg = (cdgb - P * (cdgb - (cggb + cdgb + cbgb))) / q;
                dP_dVs = (cdsb - P * (cdsb - (cgsb + cdsb + cbsb))) / q;
            }
            // P is the share of the end acting as the drain. The other share is 1 - P with negated
            // derivatives, and each bulk derivative is minus the sum of the other three. In
            // reverse the source takes P, with the vd and vs derivatives exchanged.
            if (fwd) {
                dxpart = P;
                ddxpart_dVd = dP_dVd;
                ddxpart_dVg = dP_dVg;
                ddxpart_dVs = dP_dVs;
                ddxpart_dVb = -(ddxpart_dVd + ddxpart_dVg + ddxpart_dVs);
                sxpart = 1.0 - dxpart;
                dsxpart_dVd = -ddxpart_dVd;
                dsxpart_dVg = -ddxpart_dVg;
                dsxpart_dVs = -ddxpart_dVs;
                dsxpart_dVb = -(dsxpart_dVd + dsxpart_dVg + dsxpart_dVs);
            } else {
                sxpart = P;
                dsxpart_dVs = dP_dVd;
                dsxpart_dVg = dP_dVg;
                dsxpart_dVd = dP_dVs;
                dsxpart_dVb = -(dsxpart_dVd + dsxpart_dVg + dsxpart_dVs);
                dxpart = 1.0 - sxpart;
                ddxpart_dVd = -dsxpart_dVd;
                ddxpart_dVg = -dsxpart_dVg;
                ddxpart_dVs = -dsxpart_dVs;
                ddxpart_dVb = -(ddxpart_dVd + ddxpart_dVg + ddxpart_dVs);
            }

            if (h->rgatemod == 3) {
                gcgmgmb = (cgdo + cgso + cgbo) * ag0;
                gcgmdb = -cgdo * ag0;
                gcgmsb = -cgso * ag0;
                gcgmbb = -cgbo * ag0;
                gcdgmb = gcgmdb;
                gcsgmb = gcgmsb;
                gcbgmb = gcgmbb;
                // The intrinsic channel charge now lives on the charge node, and with rgatemod 3
                // the overlaps live on the middle gate node. Nothing capacitive is left for the
                // inner gate, so its whole row and column are zero.
                gcdgb = gcsgb = gcbgb = gcggb = gcgdb = gcgsb = gcgbb = 0.0;
                const Real qgmb = cgbo * vgmb;
                qgmid = qgdo + qgso + qgmb;
                qgate = 0.0;
                qbulk = -qgmb;
                qdrn = -qgdo;
                qsrc = -qgso;
            } else {
                gcggb = (cgdo + cgso + cgbo) * ag0;
                gcgdb = -cgdo * ag0;
                gcgsb = -cgso * ag0;
                gcgbb = -cgbo * ag0;
                gcdgb = gcgdb;
                gcsgb = gcgsb;
                gcbgb = gcgbb;
                const Real qgb = cgbo * vgb;
                qgate = qgdo + qgso + qgb;
                qbulk = -qgb;
                qdrn = -qgdo;
                qsrc = -qgso;
            }
            // In this model the drain and source keep just the junction and overlap capacitances,
            // and there is no direct capacitance between them.
            gcddb = (capbd + cgdo) * ag0;
            gcssb = (capbs + cgso) * ag0;
            gcdsb = gcsdb = 0.0;
            if (!h->rbodymod) {
                gcdbb = -(gcdgb + gcddb + gcdgmb);
                gcsbb = -(gcsgb + gcssb + gcsgmb);
                gcbdb = -capbd * ag0;
                gcbsb = -capbs * ag0;
                gcdbdb = gcsbsb = 0.0;
            } else {
                gcdbb = gcsbb = gcbdb = gcbsb = 0.0;
                gcdbdb = -capbd * ag0;
                gcsbsb = -capbs * ag0;
            }
            gcbbb = -(gcbdb + gcbgb + gcbsb + gcbgmb);
        }

        // Charge states and their integration.
        if (h->trnqsmod) {
            s0[st + B4qcdump] = qdef * 1.0e-9;
            if (mode & INITTRAN) s1[st + B4qcdump] = s0[st + B4qcdump];
            NIintegrate(ckt, st + B4qcdump);
        }
        s0[st + B4qg] = qgate;
        // Junction charge is counted on the bulk side, so the diffusion side takes it with a minus
        // sign. Without the body network it is added to qb, and the four terminal charges sum to
        // zero; with it the junction charges are integrated as states of their own.
        s0[st + B4qd] = qdrn - s0[st + B4qbd];
        s0[st + B4qs] = qsrc - s0[st + B4qbs];
        if (h->rgatemod == 3) s0[st + B4qgmid] = qgmid;
        s0[st + B4qb] = h->rbodymod ? qbulk : qbulk + s0[st + B4qbd] + s0[st + B4qbs];

        // Small-signal setup needs the charges and capacitances stored so far, but no time
        // integration and no stamps. It leaves here with nothing queued.
        if (mode & INITSMSIG) return;

        // The first transient point has no earlier charge. Making state 1 equal to state 0 gives
        // the integrations below a zero charge difference instead of a false current pulse.
        if (mode & INITTRAN) {
            s1[st + B4qb] = s0[st + B4qb];
            s1[st + B4qg] = s0[st + B4qg];
            s1[st + B4qd] = s0[st + B4qd];
            if (h->rgatemod == 3) s1[st + B4qgmid] = s0[st + B4qgmid];
            if (h->rbodymod) {
                s1[st + B4qbs] = s0[st + B4qbs];
                s1[st + B4qbd] = s0[st + B4qbd];
            }
        }
        // Each integration leaves its current in the matching cq slot read just below. The source
        // charge is not integrated: its current is recovered on the right-hand side as the balance
        // of the other terminals.
        NIintegrate(ckt, st + B4qb);
        NIintegrate(ckt, st + B4qg);
        NIintegrate(ckt, st + B4qd);
        if (h->rgatemod == 3) NIintegrate(ckt, st + B4qgmid);
        if (h->rbodymod) {
            NIintegrate(ckt, st + B4qbs);
            NIintegrate(ckt, st + B4qbd);
        }
        // The constant part of each companion is the integrated current minus its linear part at
        // this bias. Voltages are measured from the bulk, and vbd and vbs are minus the drain-bulk
        // and source-bulk voltages, which is why those terms carry a plus sign.
        ceqqg = s0[st + B4cqg] - gcggb * vgb + gcgdb * vbd + gcgsb * vbs;
        // With the body network gcdbdb cancels the junction part of gcddb at the bulk-drain
        // voltage and puts it back at the junction's own voltage. Without the network gcdbdb is
        // zero and the plain form remains.
        ceqqd = s0[st + B4cqd] - gcdgb * vgb - gcdgmb * vgmb + (gcddb + gcdbdb) * vbd -
                gcdbdb * b.vbd_jct + gcdsb * vbs;
        ceqqb = s0[st + B4cqb] - gcbgb * vgb - gcbgmb * vgmb + gcbdb * vbd + gcbsb * vbs;
        if (h->rgatemod == 3)
            ceqqgmid = s0[st + B4cqgmid] + gcgmdb * vbd + gcgmsb * vbs - gcgmgmb * vgmb;
        if (h->rbodymod) {
            ceqqjs = s0[st + B4cqbs] + gcsbsb * b.vbs_jct;
            ceqqjd = s0[st + B4cqbd] + gcdbdb * b.vbd_jct;
        }
        if (h->trnqsmod) {
            // T0 linearises the relaxation current through the ggt terms. It is added to the gate,
            // the dxpart share is taken from the drain together with the change of the share
            // itself, and the charge node receives it through cqcheq.
            const Real T0 = ggtg * vgb - ggtd * vbd - ggts * vbs;
            ceqqg += T0;
            ceqqd -= dxpart * T0 +
                     T1nqs * (ddxpart_dVg * vgb - ddxpart_dVd * vbd - ddxpart_dVs * vbs);
            cqdef = s0[st + B4cqcdump] - gqdef * qdef;
            cqcheq = s0[st + B4cqcheq] - (gcqgb * vgb - gcqdb * vbd - gcqsb * vbs) + T0;
        }
        // The currents are copied back as well, because an integration method that uses the
        // previous current would otherwise read an unset value on the next step.
        if (mode & INITTRAN) {
            s1[st + B4cqb] = s0[st + B4cqb];
            s1[st + B4cqg] = s0[st + B4cqg];
            s1[st + B4cqd] = s0[st + B4cqd];
            if (h->rgatemod == 3) s1[st + B4cqgmid] = s0[st + B4cqgmid];
            if (h->rbodymod) {
                s1[st + B4cqbs] = s0[st + B4cqbs];
                s1[st + B4cqbd] = s0[st + B4cqbd];
            }
        }
    } else {
        // With no charges computed, the charge node still needs a diagonal entry. This value
        // supplies it, and since the rest of that row and its right-hand side are zero, qdef
        // solves to zero.
        h->gtau = h->trnqsmod ? h->gcrg / CoxWL * 1.0e-9 : 0.0;
    }
    h->dxpart = dxpart;
    // Small-signal setup leaves here when the charge block was skipped. The device conductances
    // are already in the instance.
    if (mode & INITSMSIG) return;

    // ---- Equivalent currents ---------------------------------------------------------
    const Real cdrain = ev.cdrain;
    const Real gm = h->gm, gds = h->gds, gmbs = h->gmbs;
    // In reverse operation the gate and bulk control the current against the drain, so the signs
    // flip. FwdSum or RevSum, with the unused one at zero, holds the matching derivative for the
    // node that acts as the source.
    const Real Gm = fwd ? gm : -gm, Gmbs = fwd ? gmbs : -gmbs;
    const Real FwdSum = fwd ? Gm + Gmbs : 0.0, RevSum = fwd ? 0.0 : -(Gm + Gmbs);
    const Real gbbs = h->gbbs, gbgs = h->gbgs, gbds = h->gbds;
    // The names are bound by position, so they must stay in the order in which
    // BSIMsubstrateConductances returns its ten values.
    const auto [gbbdp, gbbsp, gbdpg, gbdpdp, gbdpb, gbdpsp, gbspg, gbspdp, gbspb, gbspsp] =
        BSIMsubstrateConductances(fwd, gbds, gbgs, gbbs);
    Real ceqdrn, ceqbd, ceqbs;
    if (fwd) {
        // The current left after the linear part is removed: a drain current of 1e-3 with gds =
        // 1e-4, gm = 2e-3, vds = vgs = 1 and vbs = 0 gives -1.1e-3 before type is applied.
        ceqdrn = type * (cdrain - gds * vds - Gm * vgs - Gmbs * vbs);
        ceqbd = type * (h->csub + h->Igidl - (gbds + h->ggidld) * vds - (gbgs + h->ggidlg) * vgs -
                        (gbbs + h->ggidlb) * vbs);
        ceqbs = type * (h->Igisl + h->ggisls * vds - h->ggislg * vgd - h->ggislb * vbd);
    } else {
        // Here Gm and Gmbs are already negative and so is vds, so the plus signs still subtract
        // the linear part. The leading minus turns the current round. The substrate current csub
        // moves from the drain equation to the source equation for the same reason.
        ceqdrn = -type * (cdrain + gds * vds + Gm * vgd + Gmbs * vbd);
        ceqbd = type * (h->Igidl - h->ggidld * vds - h->ggidlg * vgs - h->ggidlb * vbs);
        ceqbs = type * (h->csub + h->Igisl + (gbds + h->ggisls) * vds - (gbgs + h->ggislg) * vgd -
                        (gbbs + h->ggislb) * vbd);
    }

    Real gIstotg = 0, gIstotd = 0, gIstots = 0, gIstotb = 0, Istoteq = 0;
    Real gIdtotg = 0, gIdtotd = 0, gIdtots = 0, gIdtotb = 0, Idtoteq = 0;
    Real gIbtotg = 0, gIbtotd = 0, gIbtots = 0, gIbtotb = 0, Ibtoteq = 0;
    if (m->igcmod) {
        if (fwd) {
            gIstotg = h->gIgsg + h->gIgcsg;
            gIstotd = h->gIgcsd;
            gIstots = h->gIgss + h->gIgcss;
            gIstotb = h->gIgcsb;
            Istoteq = type * (h->Igs + h->Igcs - gIstotg * vgs - h->gIgcsd * vds - h->gIgcsb * vbs);
            gIdtotg = h->gIgdg + h->gIgcdg;
            gIdtotd = h->gIgdd + h->gIgcdd;
            gIdtots = h->gIgcds;
            gIdtotb = h->gIgcdb;
            Idtoteq = type * (h->Igd + h->Igcd - h->gIgdg * vgd - h->gIgcdg * vgs -
                              h->gIgcdd * vds - h->gIgcdb * vbs);
        } else {
            // The channel parts of the gate current swap ends while the overlap parts Igs and Igd
            // keep theirs. The channel voltages are now measured from the drain, so the vds term
            // changes sign.
            gIstotg = h->gIgsg + h->gIgcdg;
            gIstotd = h->gIgcds;
            gIstots = h->gIgss + h->gIgcdd;
            gIstotb = h->gIgcdb;
            Istoteq = type * (h->Igs + h->Igcd - h->gIgsg * vgs - h->gIgcdg * vgd +
                              h->gIgcdd * vds - h->gIgcdb * vbd);
            gIdtotg = h->gIgdg + h->gIgcsg;
            gIdtotd = h->gIgdd + h->gIgcss;
            gIdtots = h->gIgcsd;
            gIdtotb = h->gIgcsb;
            Idtoteq = type * (h->Igd + h->Igcs - (h->gIgdg + h->gIgcsg) * vgd +
                              h->gIgcsd * vds - h->gIgcsb * vbd);
        }
    }
    if (m->igbmod) {
        gIbtotg = h->gIgbg;
        if (fwd) {
            gIbtotd = h->gIgbd;
            gIbtots = h->gIgbs;
            gIbtotb = h->gIgbb;
            Ibtoteq = type * (h->Igb - h->gIgbg * vgs - h->gIgbd * vds - h->gIgbb * vbs);
        } else {
            gIbtotd = h->gIgbs;
            gIbtots = h->gIgbd;
            gIbtotb = h->gIgbb;
            Ibtoteq = type * (h->Igb - h->gIgbg * vgd + h->gIgbd * vds - h->gIgbb * vbd);
        }
    }
    Real gIgtotg = 0, gIgtotd = 0, gIgtots = 0, gIgtotb = 0, Igtoteq = 0;
    if (m->igcmod || m->igbmod) {
        // What enters the gate leaves through source, drain and bulk, so the gate row is the sum
        // of the other three and the gate current stamps balance.
        gIgtotg = gIstotg + gIdtotg + gIbtotg;
        gIgtotd = gIstotd + gIdtotd + gIbtotd;
        gIgtots = gIstots + gIdtots + gIbtots;
        gIgtotb = gIstotb + gIdtotb + gIbtotb;
        Igtoteq = Istoteq + Idtoteq + Ibtoteq;
    }

    Real gstot = 0, gstotd = 0, gstotg = 0, gstots = 0, gstotb = 0, ceqgstot = 0;
    Real gdtot = 0, gdtotd = 0, gdtotg = 0, gdtots = 0, gdtotb = 0, ceqgdtot = 0;
    if (m->rdsmod == 1) {
        gstot = h->gstot;
        gstotd = h->gstotd;
        gstotg = h->gstotg;
        gstots = h->gstots - gstot;
        gstotb = h->gstotb;
        ceqgstot = type * (gstotd * vds + gstotg * vgs + gstotb * vbs);
        gdtot = h->gdtot;
        // The resistor's own conductance is folded into the entry for the matrix. The equivalent
        // current below therefore uses h->gdtotd, the pure derivative, because the linear part of
        // the resistor needs no correction.
        gdtotd = h->gdtotd - gdtot;
        gdtotg = h->gdtotg;
        gdtots = h->gdtots;
        gdtotb = h->gdtotb;
        ceqgdtot = -type * (h->gdtotd * vds + gdtotg * vgs + gdtotb * vbs);
    }

    const Real ceqjs = type * (h->cbs - h->gbs * b.vbs_jct);
    const Real ceqjd = type * (h->cbd - h->gbd * b.vbd_jct);
    // These currents were built without the type factor, so they are negated here for the opposite
    // polarity. Those above that already carry type must not be touched again. Conductances need
    // no change, because voltage and current flip together.
    if (type < 0.0) {
        ceqqg = -ceqqg;
        ceqqd = -ceqqd;
        ceqqb = -ceqqb;
        ceqgcrg = -ceqgcrg;
        if (h->trnqsmod) {
            cqdef = -cqdef;
            cqcheq = -cqcheq;
        }
        if (h->rbodymod) {
            ceqqjs = -ceqqjs;
            ceqqjd = -ceqqjd;
        }
        if (h->rgatemod == 3) ceqqgmid = -ceqqgmid;
    }

    StampBatch<kDirect> stamps;
    // ---- Right-hand side --------------------------------------------------------------
    Real* rhs = ckt->CKTrhs;
    stamps.Add(&rhs[dp], &rhs[gp], M * (ceqjd - ceqbd + ceqgdtot - ceqdrn - ceqqd + Idtoteq),
            -M * (ceqqg - ceqgcrg + Igtoteq));
    // The gate resistor term added to the inner gate is taken back from the node at the resistor's
    // other end, the middle gate for rgatemod 3 and the outer gate for rgatemod 2.
    if (h->rgatemod == 3) stamps.Add1(&rhs[gmN], -M * (ceqgcrg + ceqqgmid));
    else if (h->rgatemod == 2) stamps.Add1(&rhs[gN], -M * ceqgcrg);
    // Over all rows except the charge node the contributions sum to zero, in both variants. A new
    // current must therefore be entered at two nodes with opposite signs, or the device would
    // create current from nothing.
    if (!h->rbodymod) {
        stamps.Add(&rhs[bp], &rhs[sp], M * (ceqbd + ceqbs - ceqjd - ceqjs - ceqqb + Ibtoteq),
                M * (ceqdrn - ceqbs + ceqjs + ceqqg + ceqqb + ceqqd + ceqqgmid - ceqgstot +
                     Istoteq));
    } else {
        stamps.Add(&rhs[db], &rhs[bp], -M * (ceqjd + ceqqjd),
                M * (ceqbd + ceqbs - ceqqb + Ibtoteq));
        stamps.Add(&rhs[sb], &rhs[sp], -M * (ceqjs + ceqqjs),
                M * (ceqdrn - ceqbs + ceqjs + ceqqd + ceqqg + ceqqb + ceqqjd + ceqqjs + ceqqgmid -
                     ceqgstot + Istoteq));
    }
    if (m->rdsmod) stamps.Add(&rhs[dN], &rhs[sN], -M * ceqgdtot, M * ceqgstot);
    if (h->trnqsmod) stamps.Add1(&rhs[qN], M * (cqcheq - cqdef));

    // ---- Matrix ---------------------------------------------------------------------
    const Real geltd = h->grgeltd;
    // The gate resistance is absent for 0, a fixed geltd for 1, the bias-dependent gcrg for 2, and
    // both in series through the middle node in the default case. The last two leave the inner
    // gate row to the block after the switch.
    switch (h->rgatemod) {
        case 0:
            stamps.Add(h->gpgpPtr, h->gpdpPtr, M * (gcggb - ggtg + gIgtotg),
                    M * (gcgdb - ggtd + gIgtotd));
            stamps.Add(h->gpspPtr, h->gpbpPtr, M * (gcgsb - ggts + gIgtots),
                    M * (gcgbb - ggtb + gIgtotb));
            break;
        case 1:
            stamps.Add(h->ggPtr, h->gpgPtr, M * geltd, -M * geltd);
            stamps.Add(h->ggpPtr, h->gpgpPtr, -M * geltd, M * (gcggb + geltd - ggtg + gIgtotg));
            stamps.Add(h->gpdpPtr, h->gpspPtr, M * (gcgdb - ggtd + gIgtotd),
                    M * (gcgsb - ggts + gIgtots));
            stamps.Add1(h->gpbpPtr, M * (gcgbb - ggtb + gIgtotb));
            break;
        case 2:
            stamps.Add(h->ggPtr, h->ggpPtr, M * gcrg, M * gcrgg);
            stamps.Add(h->gdpPtr, h->gspPtr, M * gcrgd, M * gcrgs);
            stamps.Add(h->gbpPtr, h->gpgPtr, M * gcrgb, -M * gcrg);
            break;
        default:
            stamps.Add(h->ggPtr, h->ggmPtr, M * geltd, -M * geltd);
            stamps.Add(h->gmgPtr, h->gmgmPtr, -M * geltd, M * (geltd + gcrg + gcgmgmb));
            stamps.Add(h->gmdpPtr, h->gmgpPtr, M * (gcrgd + gcgmdb), M * gcrgg);
            stamps.Add(h->gmspPtr, h->gmbpPtr, M * (gcrgs + gcgmsb), M * (gcrgb + gcgmbb));
            stamps.Add(h->dpgmPtr, h->gpgmPtr, M * gcdgmb, -M * gcrg);
            stamps.Add(h->spgmPtr, h->bpgmPtr, M * gcsgmb, M * gcbgmb);
            break;
    }
    // The resistor current leaving the outer or middle gate enters the inner gate, so the gcrg
    // terms appear here with the opposite sign. The diagonal gets plus gcrg, since gcrgg already
    // contains minus gcrg.
    if (h->rgatemod >= 2) {
        stamps.Add(h->gpgpPtr, h->gpdpPtr, M * (gcggb - gcrgg - ggtg + gIgtotg),
                M * (gcgdb - gcrgd - ggtd + gIgtotd));
        stamps.Add(h->gpspPtr, h->gpbpPtr, M * (gcgsb - gcrgs - ggts + gIgtots),
                M * (gcgbb - gcrgb - ggtb + gIgtotb));
    }
    if (m->rdsmod) {
        stamps.Add(h->dgpPtr, h->dspPtr, M * gdtotg, M * gdtots);
        stamps.Add(h->dbpPtr, h->sdpPtr, M * gdtotb, M * gstotd);
        stamps.Add(h->sgpPtr, h->sbpPtr, M * gstotg, M * gstotb);
    }
    // The fixed series conductances count only for rdsmod 0. With the external bias-dependent
    // resistances the gdtot and gstot terms take their place, and using both would count the
    // resistance twice.
    const Real gdpr = m->rdsmod == 0 ? h->drainConductance : 0.0;
    const Real gspr = m->rdsmod == 0 ? h->sourceConductance : 0.0;
    // With the body network the junction conductances couple to the separate body nodes, so they
    // drop out of the inner bulk entries. The drain and source diagonals keep the full gbd and gbs
    // in either case.
    const Real gjbd = h->rbodymod ? 0.0 : h->gbd, gjbs = h->rbodymod ? 0.0 : h->gbs;
    const Real gbd = h->gbd, gbs = h->gbs;
    const Real T1 = T1nqs;
    // The deficit-charge current into the drain is dxpart * gtau * qdef. The T1 terms are its
    // derivative through the share, the ggt terms its derivative through gtau; the one through
    // qdef goes into the charge column further down.
    stamps.Add(h->dpdpPtr, h->dpdPtr,
            M * (gdpr + gds + gbd + T1 * ddxpart_dVd - gdtotd + RevSum + gcddb + gbdpdp +
                 dxpart * ggtd - gIdtotd),
            -M * (gdpr + gdtot));
    stamps.Add(h->dpgpPtr, h->dpspPtr,
            M * (Gm + gcdgb - gdtotg + gbdpg - gIdtotg + dxpart * ggtg + T1 * ddxpart_dVg),
            -M * (gds + gdtots - dxpart * ggts + gIdtots - T1 * ddxpart_dVs + FwdSum - gcdsb -
                  gbdpsp));
    stamps.Add(h->dpbpPtr, h->ddpPtr,
            -M * (gjbd + gdtotb - Gmbs - gcdbb - gbdpb + gIdtotb - T1 * ddxpart_dVb -
                  dxpart * ggtb),
            -M * (gdpr - gdtotd));
    stamps.Add(h->ddPtr, h->spdpPtr, M * (gdpr + gdtot),
            -M * (gds + gstotd + RevSum - gcsdb - gbspdp - T1 * dsxpart_dVd - sxpart * ggtd +
                  gIstotd));
    // The source row mirrors the drain row, using sxpart and the opposite sign for the channel
    // current, so the channel terms of the two rows cancel.
    stamps.Add(h->spgpPtr, h->spspPtr,
            M * (gcsgb - Gm - gstotg + gbspg + sxpart * ggtg + T1 * dsxpart_dVg - gIstotg),
            M * (gspr + gds + gbs + T1 * dsxpart_dVs - gstots + FwdSum + gcssb + gbspsp +
                 sxpart * ggts - gIstots));
    stamps.Add(h->spsPtr, h->spbpPtr, -M * (gspr + gstot),
            -M * (gjbs + gstotb + Gmbs - gcsbb - gbspb - sxpart * ggtb - T1 * dsxpart_dVb +
                  gIstotb));
    stamps.Add(h->sspPtr, h->ssPtr, -M * (gspr - gstots), M * (gspr + gstot));
    stamps.Add(h->bpdpPtr, h->bpgpPtr, M * (gcbdb - gjbd + gbbdp - gIbtotd),
            M * (gcbgb - gbgs - gIbtotg));
    stamps.Add(h->bpspPtr, h->bpbpPtr, M * (gcbsb - gjbs + gbbsp - gIbtots),
            M * (gjbd + gjbs + gcbbb - gbbs - gIbtotb));

    const Real ggidld = h->ggidld, ggidlg = h->ggidlg, ggidlb = h->ggidlb;
    const Real ggisls = h->ggisls, ggislg = h->ggislg, ggislb = h->ggislb;
    // GIDL and GISL conductances (zero, and not queued, away from their bias range).
    if (ggidld != 0.0 || ggidlg != 0.0 || ggidlb != 0.0) {
        // This current runs between drain and bulk and is controlled by drain, gate and bulk
        // measured from the source. The source column therefore takes minus the sum, and the bulk
        // row repeats the drain row with opposite signs.
        stamps.Add(h->dpdpPtr, h->dpgpPtr, M * ggidld, M * ggidlg);
        stamps.Add(h->dpspPtr, h->dpbpPtr, -M * (ggidlg + ggidld + ggidlb), M * ggidlb);
        stamps.Add(h->bpdpPtr, h->bpgpPtr, -M * ggidld, -M * ggidlg);
        stamps.Add(h->bpspPtr, h->bpbpPtr, M * (ggidlg + ggidld + ggidlb), -M * ggidlb);
    }
    // The same stamps with source and drain exchanged: the controlling voltages are measured from
    // the drain, so the drain column takes minus the sum.
    if (ggisls != 0.0 || ggislg != 0.0 || ggislb != 0.0) {
        stamps.Add(h->spdpPtr, h->spgpPtr, -M * (ggisls + ggislg + ggislb), M * ggislg);
        stamps.Add(h->spspPtr, h->spbpPtr, M * ggisls, M * ggislb);
        stamps.Add(h->bpdpPtr, h->bpgpPtr, M * (ggislg + ggisls + ggislb), -M * ggislg);
        stamps.Add(h->bpspPtr, h->bpbpPtr, -M * ggisls, -M * ggislb);
    }

    // Five resistors join the inner bulk, the outer bulk and the two junction body nodes. Because
    // gcdbdb and gcsbsb are negative, subtracting them raises a diagonal: gbd = 1e-9 with a
    // companion of -2e-6 adds 2.001e-6 there and the negative of that to the coupling.
    if (h->rbodymod) {
        const Real grbpd = h->grbpd, grbdb = h->grbdb, grbpb = h->grbpb, grbps = h->grbps,
                   grbsb = h->grbsb;
        stamps.Add(h->dpdbPtr, h->spsbPtr, M * (gcdbdb - gbd), -M * (gbs - gcsbsb));
        stamps.Add(h->dbdpPtr, h->dbdbPtr, M * (gcdbdb - gbd),
                M * (gbd - gcdbdb + grbpd + grbdb));
        stamps.Add(h->dbbpPtr, h->dbbPtr, -M * grbpd, -M * grbdb);
        stamps.Add(h->bpdbPtr, h->bpbPtr, -M * grbpd, -M * grbpb);
        stamps.Add(h->bpsbPtr, h->bpbpPtr, -M * grbps, M * (grbpd + grbps + grbpb));
        stamps.Add(h->sbspPtr, h->sbbpPtr, M * (gcsbsb - gbs), -M * grbps);
        stamps.Add(h->sbbPtr, h->sbsbPtr, -M * grbsb, M * (gbs - gcsbsb + grbps + grbsb));
        stamps.Add(h->bdbPtr, h->bbpPtr, -M * grbdb, -M * grbpb);
        stamps.Add(h->bsbPtr, h->bbPtr, -M * grbsb, M * (grbsb + grbdb + grbpb));
    }
    // The charge node's own row holds the relaxation equation, and its column feeds the terminals.
    // Since dxpart and sxpart add up to 1, what drain and source receive equals the gtau taken
    // from the gate.
    if (h->trnqsmod) {
        stamps.Add(h->qqPtr, h->qgpPtr, M * (gqdef + h->gtau), M * (ggtg - gcqgb));
        stamps.Add(h->qdpPtr, h->qspPtr, M * (ggtd - gcqdb), M * (ggts - gcqsb));
        stamps.Add(h->qbpPtr, h->dpqPtr, M * (ggtb - gcqbb), M * (dxpart * h->gtau));
        stamps.Add(h->spqPtr, h->gpqPtr, M * (sxpart * h->gtau), -M * h->gtau);
    }
    // The queued entries become visible in the thread's cache only here, so every path that is
    // meant to stamp has to reach this call.
    stamps.Commit(ts);
}

}  // namespace

void BSIM4load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (!models) return;
    const long mode = ckt->CKTmode;
    // The mode is the same for all instances of one load, so this decision is made once and passed
    // down.
    const bool charges = BSIMchargeComputationNeeded(mode);
    QZloadSlotInstances<sBSIM4instance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads),
                                       [&](sBSIM4instance* h) {
        const auto* m = static_cast<const sBSIM4model*>(h->GENmodPtr);
        // The choice between direct and queued stamping is made once per instance. Inside
        // LoadInstance it is a template parameter, so the individual additions carry no run-time
        // test.
        if (ts->direct) LoadInstance<true>(ckt, m, h, ts, charges);
        else LoadInstance<false>(ckt, m, h, ts, charges);
    });
}

}  // namespace SPICE_NS
