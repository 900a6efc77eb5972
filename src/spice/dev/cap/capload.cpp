// Capacitor load (DC, transient operating point, transient) and truncation.
//
// The series chain Rs + (Ls || RLshunt) in front of C is folded into one Norton branch
// {Gb, Ib}: the load reconstructs the capacitor voltage vC from the terminal voltage through
// the chain of the previous load (Es, Zs, Gb, Ib in the state vector), integrates the charge
// of C and the flux of Ls, and folds the chain again. Currents are positive from n+ through
// the capacitor to n-: i = G v + I.
#include "spice/precision.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/mt/mtstate.h"
#include "spice/spice/profiling.h"

namespace SPICE_NS {

Real CAPmaxCompanionConductance(const sCKTcircuit* ckt) {
    const Real gmin = ckt->CKTgmin > 0.0 ? ckt->CKTgmin : Real(1e-12);
    return 1.0 / gmin;
}

namespace {

void LoadOne(sCKTcircuit* ckt, sCAPinstance* c, sQZthreadState* ts) {
    const long mode = ckt->CKTmode;
    const auto* model = static_cast<const sCAPmodel*>(c->GENmodPtr);
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const int s = c->GENstate;
    const int p = c->posNode(), n = c->negNode();
    const Real m = c->CAPm;
    const Real Ce = m * c->CAPcapac;
    const Real Rs = c->CAPrser / m;
    const Real Ls = c->CAPlser / m;
    const Real Gsh = c->CAPgshunt;
    const Real v = ckt->CKTrhsOld[p] - ckt->CKTrhsOld[n];
    const bool icGiven = c->CAPflags & CAP_IC_GIVEN;
    const Real ic = c->CAPinitCond;

    const bool useIc = ((mode & MODEDC) && (mode & INITJCT)) ||
                       ((mode & MODEUIC) && (mode & INITTRAN));
    const bool icNow = icGiven && ((mode & MODEDC) || (mode & INITTRAN));
    const Real* prev = (mode & INITPRED) ? s1 : s0;

    Real G, I;
    // The capacitor as the voltage x behind its Rser (1000 S when there is none).
    auto voltageSource = [&](Real x) {
        G = c->CAPrser > 0.0 ? 1.0 / c->CAPrser : Real(1000.0);
        I = -x * G;
    };

    if (!(mode & (MODETRAN | MODEAC | MODETRANOP))) {
        // DC operating point or sweep: open, or the ic as a voltage source.
        if (icNow) {
            voltageSource(ic);
        } else {
            G = c->CAPgpar;
            I = 0.0;
        }
    } else {
        const bool usedIc = useIc || icNow;
        const Real Es = prev[s + CAPes], Zs = prev[s + CAPzs];
        const Real Gb = prev[s + CAPgb], Ib = prev[s + CAPib];
        Real iB = 0.0, vC;
        if (usedIc) {
            vC = ic;
        } else {
            iB = Gb * v + Ib;
            vC = v + Es - Zs * iB;
        }

        if (!(mode & (MODETRAN | MODEAC))) {
            // Transient operating point: the charge only, the chain stays.
            s0[s + CAPqcap] = Ce * vC;
            if (icNow) {
                voltageSource(vC);
            } else {
                G = c->CAPgpar;
                I = 0.0;
            }
        } else {
            const bool vcs = model->CAPhasVc;
            if (mode & INITPRED) {
                s0[s + CAPqcap] = s1[s + CAPqcap];
            } else {
                s0[s + CAPqcap] =
                    vcs ? Ce * vC *
                              (1.0 + model->CAPvc1 * vC / 2.0 + model->CAPvc2 * vC * vC / 3.0)
                        : Ce * vC;
            }
            if (mode & INITTRAN)
                for (int k = 0; k < CAPnumStates; k++) s1[s + k] = s0[s + k];
            Real geqC, ceqC;
            if (vcs) {
                NIintegrate(ckt, &geqC, &ceqC,
                            Ce * (1.0 + model->CAPvc1 * vC + model->CAPvc2 * vC * vC),
                            s + CAPqcap);
                ceqC = s0[s + CAPccap] - vC * geqC;
            } else {
                NIintegrate(ckt, &geqC, &ceqC, Ce, s + CAPqcap);
            }
            if (Ce > 1000.0) {
                const Real gmax = CAPmaxCompanionConductance(ckt);
                if (geqC > gmax) {
                    geqC = gmax;
                    s0[s + CAPccap] = 0.0;
                    ceqC = -vC * geqC;
                }
            }
            if (mode & INITTRAN) s1[s + CAPccap] = s0[s + CAPccap];

            Real nEs, nZs, nGb, nIb;
            if (c->CAPlser != 0.0) {
                const Real iL = iB - Gsh * ((Zs - Rs) * iB - Es);
                if (mode & INITPRED)
                    s0[s + CAPflux] = s1[s + CAPflux];
                else
                    s0[s + CAPflux] = -Ls * iL;
                if (mode & INITTRAN) s1[s + CAPflux] = s0[s + CAPflux];
                Real geqL, ceqL;
                NIintegrate(ckt, &geqL, &ceqL, Ls, s + CAPflux);
                if (Gsh != 0.0) {
                    const Real d = 1.0 + Gsh * geqL;
                    geqL /= d;
                    ceqL /= d;
                }
                if (mode & INITTRAN) s1[s + CAPvflux] = s0[s + CAPvflux];
                nZs = Rs + geqL;
                nEs = ceqL;
                const Real d = 1.0 + geqC * nZs;
                nGb = geqC / d;
                nIb = (geqC * nEs + ceqC) / d;
            } else {
                nEs = 0.0;
                nZs = Rs;
                if (Rs != 0.0) {
                    const Real d = 1.0 + Rs * geqC;
                    nGb = geqC / d;
                    nIb = ceqC / d;
                } else {
                    nGb = geqC;
                    nIb = ceqC;
                }
            }
            G = c->CAPgpar + nGb;
            I = nIb;
            s0[s + CAPes] = nEs;
            s0[s + CAPzs] = nZs;
            s0[s + CAPgb] = nGb;
            s0[s + CAPib] = nIb;
        }

        if (c->CAPflags & CAP_CPAR_GIVEN) {
            const Real Cp = m * c->CAPcpar;
            const Real vt = usedIc ? ic : v;
            if (!(mode & (MODETRAN | MODEAC))) {
                s0[s + CAPqpar] = Cp * vt;
            } else {
                if (mode & INITPRED)
                    s0[s + CAPqpar] = s1[s + CAPqpar];
                else
                    s0[s + CAPqpar] = Cp * vt;
                if (mode & INITTRAN) s1[s + CAPqpar] = s0[s + CAPqpar];
                Real geq, ceq;
                NIintegrate(ckt, &geq, &ceq, Cp, s + CAPqpar);
                if (mode & INITTRAN) s1[s + CAPcpar] = s0[s + CAPcpar];
                G += geq;
                I += ceq;
            }
        }
    }

    G += c->CAPgleak;
    QZmakeRoom(ts, kCAPstampEntries);
    QZstampConductance(ts, c->CAPposPosPtr, c->CAPnegNegPtr, c->CAPposNegPtr, c->CAPnegPosPtr,
                       G);
    QZstampCurrent(ts, ckt->CKTrhs, p, n, I);
    c->CAPi = I;
    c->CAPg = G;
}

}  // namespace

void CAPload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sCAPinstance>(models, ts, QZstride(NloadThreads), [&](sCAPinstance* c) {
        if (c->CAPm != 0.0) LoadOne(ckt, c, ts);
    });
}

void CAPtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sCAPinstance>(models, ts, QZstride(NtruncThreads), [&](sCAPinstance* c) {
        if (c->CAPm == 0.0) return;
        CKTterr(c->GENstate + CAPqcap, ckt, &ts->stepLimit);
        if (c->CAPflags & CAP_CPAR_GIVEN) CKTterr(c->GENstate + CAPqpar, ckt, &ts->stepLimit);
        if (c->CAPlser != 0.0)
            CKTterrII(c->GENstate + CAPflux, ckt, &ts->stepLimit, c->CAPlserFloor);
    });
}

}  // namespace SPICE_NS
