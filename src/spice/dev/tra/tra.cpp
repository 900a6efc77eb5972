// Lossless-line setup, temperature, load (threaded, through the stamp cache), AC load,
// acceptance, truncation, outputs and destroy.
#include "spice/precision.h"

#include "foundation/miscutil.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/tra/tradefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

namespace {

// Models a lossless line as two ports, each a z0 resistor in series with a source that carries the
// wave sent by the other port td earlier. TRAsetup makes the branches, internal nodes, history and
// matrix elements, and TRAtemp then derives td and the conductance that both loads read. In a
// transient LoadOne looks up the delayed waves in the history, which TRAaccept extends at accepted
// points and TRAtrunc reads to limit the step. At DC the delay drops out and the ports are joined
// directly, while the AC load turns it into a phase factor.
inline sTRAinstance* Inst(sGENinstance* i) { return static_cast<sTRAinstance*>(i); }

// Entries one instance reserves in the stamp cache: 8 always, 3 in DC or 1 in a transient.
constexpr int kTRAstampEntries = 12;
// Entries of the history a setup starts with.
constexpr int kTRAinitialHistory = 5;

// The waves leaving the ports in solution x: toward port 1 (V2 + z0 I2) and toward port 2
// (V1 + z0 I1).
inline Real WaveToPort1(const sTRAinstance* t, const Real* x) {
    return x[t->pos2()] - x[t->neg2()] + t->TRAz0 * x[t->TRAbranch2];
}
inline Real WaveToPort2(const sTRAinstance* t, const Real* x) {
    return x[t->pos1()] - x[t->neg1()] + t->TRAz0 * x[t->TRAbranch1];
}

void GrowHistory(sTRAinstance* t) {
    // The capacity is the highest usable index, so one entry more is allocated: 4 becomes 8, with
    // room for 9. The block may move, so callers must read TRAhistory again.
    t->TRAhistoryCapacity *= 2;
    t->TRAhistory = static_cast<sTRAhistory*>(trealloc(
        t->TRAhistory, size_t(t->TRAhistoryCapacity + 1) * sizeof(sTRAhistory)));
}

// The delayed waves at x = t - td, by quadratic interpolation over three neighbouring
// entries that no corner of the waves lies between (by linear interpolation over the two
// around x when none do). False when two of them share a time (nothing is interpolated then).
bool Interpolate(const sTRAinstance* t, Real x, Real* to1, Real* to2) {
    const sTRAhistory* h = t->TRAhistory;
    // Entries 0 to 2 must exist; the start of a transient writes them.
    const int last = t->TRAhistoryLast;
    // The first entry from 2 on later than x, or the last one (the times increase).
    int i = 2;
    // The last entry is left out of the search and serves as the answer when none is later. With
    // times 0, 1, 2, 3, 4 and x = 2.5, i is 3 and the fit uses entries 1 to 3.
    if (last > 2)
        i = int(std::upper_bound(h + 2, h + last, x,
                                 [](Real v, const sTRAhistory& e) { return v < e.time; }) -
                h);
    const DelayCorners* c = &t->TRAcorners;
    if (c->count > 0 && DelayCornerWithin(c, h[i - 2].time, h[i].time)) {
        // A corner at entry i - 1: the three entries from it on, when they hold none.
        if (i < last && !DelayCornerWithin(c, h[i - 1].time, h[i + 1].time)) {
            // x then lies between the first two of the three entries instead of the last two.
            i++;
        } else {
            const Real t2 = h[i - 1].time, t3 = h[i].time;
            if (t3 - t2 == 0.0) return false;
            const Real w3 = (x - t2) / (t3 - t2), w2 = 1.0 - w3;
            *to1 = w2 * h[i - 1].toPort1 + w3 * h[i].toPort1;
            *to2 = w2 * h[i - 1].toPort2 + w3 * h[i].toPort2;
            return true;
        }
    }
    const Real t1 = h[i - 2].time, t2 = h[i - 1].time, t3 = h[i].time;
    if (t2 - t1 == 0.0 || t3 - t2 == 0.0) return false;
    // Lagrange weights, which add up to 1: times 0, 1, 2 and x = 1.5 give -0.125, 0.75 and 0.375.
    const Real w1 = (x - t2) * (x - t3) / ((t1 - t2) * (t1 - t3));
    const Real w2 = (x - t1) * (x - t3) / ((t2 - t1) * (t2 - t3));
    const Real w3 = (x - t1) * (x - t2) / ((t3 - t1) * (t3 - t2));
    *to1 = w1 * h[i - 2].toPort1 + w2 * h[i - 1].toPort1 + w3 * h[i].toPort1;
    *to2 = w1 * h[i - 2].toPort2 + w2 * h[i - 1].toPort2 + w3 * h[i].toPort2;
    return true;
}

void LoadOne(sCKTcircuit* ckt, sQZthreadState* ts, sTRAinstance* t) {
    const Real G = t->TRAconduct;
    const long mode = ckt->CKTmode;
    QZmakeRoom(ts, kTRAstampEntries);
    // The two port resistors and the source equations.
    QZstamp(ts, t->TRApos1pos1Ptr, t->TRApos1int1Ptr, G, -G);
    QZstamp(ts, t->TRAint1pos1Ptr, t->TRAint1int1Ptr, -G, G);
    QZstamp(ts, t->TRAint1br1Ptr, t->TRAneg1br1Ptr, 1.0, -1.0);
    QZstamp(ts, t->TRAbr1int1Ptr, t->TRAbr1neg1Ptr, 1.0, -1.0);
    QZstamp(ts, t->TRApos2pos2Ptr, t->TRApos2int2Ptr, G, -G);
    QZstamp(ts, t->TRAint2pos2Ptr, t->TRAint2int2Ptr, -G, G);
    QZstamp(ts, t->TRAint2br2Ptr, t->TRAneg2br2Ptr, 1.0, -1.0);
    QZstamp(ts, t->TRAbr2int2Ptr, t->TRAbr2neg2Ptr, 1.0, -1.0);

    // The pseudo-transient operating-point search steps towards the DC solution and takes
    // the line as it stands at DC: with frozen sources each port would only be a z0
    // termination.
    if ((mode & MODEDC) || ckt->CKTinPseudoTran) {
        // A through-connection: each source follows the other port's present wave.
        const Real zg = (1.0 - ckt->CKTgmin) * t->TRAz0;
        // Together the two rows give I2 = -I1 and V1 - V2 = gmin z0 I1, so the line keeps a tiny
        // series resistance: 5e-11 ohm for z0 = 50 and gmin = 1e-12. With the full z0 it would be
        // exactly zero, and lines in parallel would share their current in no definite way.
        QZstamp(ts, t->TRAbr1pos2Ptr, t->TRAbr1neg2Ptr, -1.0, 1.0);
        QZstamp(ts, t->TRAbr1br2Ptr, t->TRAbr2pos1Ptr, -zg, -1.0);
        QZstamp(ts, t->TRAbr2neg1Ptr, t->TRAbr2br1Ptr, 1.0, -zg);
        return;
    }

    const Real* x = ckt->CKTrhsOld;
    if (mode & INITTRAN) {
        // The line has carried constant waves forever.
        if (mode & MODEUIC) {
            t->TRAinput1 = t->TRAv2 + t->TRAz0 * t->TRAi2;
            t->TRAinput2 = t->TRAv1 + t->TRAz0 * t->TRAi1;
        } else {
            t->TRAinput1 = WaveToPort1(t, x);
            t->TRAinput2 = WaveToPort2(t, x);
        }
        sTRAhistory* h = t->TRAhistory;
        // Three equal entries at distinct times let Interpolate work from the first step: for td =
        // 1 ns and t = 0.4 ns it looks at -0.6 ns and finds the constant wave.
        h[0] = {-2.0 * t->TRAtd, t->TRAinput1, t->TRAinput2};
        h[1] = {-t->TRAtd, t->TRAinput1, t->TRAinput2};
        h[2] = {0.0, t->TRAinput1, t->TRAinput2};
        t->TRAhistoryLast = 2;
        t->TRAcorners.count = 0;
    } else if (mode & INITPRED) {
        // The lookup depends on time and history, not on the iterate, so it is done on the
        // predictor pass; later iterations stamp the stored TRAinput1 and TRAinput2 again.
        Real to1, to2;
        if (!Interpolate(t, ckt->CKTtime - t->TRAtd, &to1, &to2)) return;
        t->TRAinput1 = to1;
        t->TRAinput2 = to2;
    }
    Real* rhs = ckt->CKTrhs;
    QZstamp(ts, &rhs[t->TRAbranch1], &rhs[t->TRAbranch2], t->TRAinput1, t->TRAinput2);
}

}  // namespace

void TRAsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int*) {
    DEVforEach<sTRAinstance>(models, [&](sTRAinstance* t) {
        const int p1 = t->pos1(), n1 = t->neg1(), p2 = t->pos2(), n2 = t->neg2();
        AddFloatingNodeConnection(p1, n1);
        AddFloatingNodeConnection(p2, n2);
        // A number already assigned is kept, so running setup again adds no second set of
        // equations.
        if (t->TRAbranch1 == 0) t->TRAbranch1 = CKTmkVolt(ckt, t->GENname, "i1")->number;
        if (t->TRAbranch2 == 0) t->TRAbranch2 = CKTmkVolt(ckt, t->GENname, "i2")->number;
        if (t->TRAintNode1 == 0) t->TRAintNode1 = CKTmkVolt(ckt, t->GENname, "int1")->number;
        if (t->TRAintNode2 == 0) t->TRAintNode2 = CKTmkVolt(ckt, t->GENname, "int2")->number;

        // An earlier history goes first, so a repeated setup does not leak it; free accepts null.
        std::free(t->TRAhistory);
        t->TRAhistory = static_cast<sTRAhistory*>(
            tmalloc(size_t(kTRAinitialHistory) * sizeof(sTRAhistory)));
        t->TRAhistoryCapacity = kTRAinitialHistory - 1;
        t->TRAhistoryLast = 0;

        const int b1 = t->TRAbranch1, b2 = t->TRAbranch2;
        const int i1 = t->TRAintNode1, i2 = t->TRAintNode2;
        // The loads write through these pointers without a test, so each element they use must be
        // requested here.
        t->TRAbr1br2Ptr = spGetElement(matrix, b1, b2);
        t->TRAbr1int1Ptr = spGetElement(matrix, b1, i1);
        t->TRAbr1neg1Ptr = spGetElement(matrix, b1, n1);
        t->TRAbr1neg2Ptr = spGetElement(matrix, b1, n2);
        t->TRAbr1pos2Ptr = spGetElement(matrix, b1, p2);
        t->TRAbr2br1Ptr = spGetElement(matrix, b2, b1);
        t->TRAbr2int2Ptr = spGetElement(matrix, b2, i2);
        t->TRAbr2neg1Ptr = spGetElement(matrix, b2, n1);
        t->TRAbr2neg2Ptr = spGetElement(matrix, b2, n2);
        t->TRAbr2pos1Ptr = spGetElement(matrix, b2, p1);
        t->TRAint1br1Ptr = spGetElement(matrix, i1, b1);
        t->TRAint1int1Ptr = spGetElement(matrix, i1, i1);
        t->TRAint1pos1Ptr = spGetElement(matrix, i1, p1);
        t->TRAint2br2Ptr = spGetElement(matrix, i2, b2);
        t->TRAint2int2Ptr = spGetElement(matrix, i2, i2);
        t->TRAint2pos2Ptr = spGetElement(matrix, i2, p2);
        t->TRAneg1br1Ptr = spGetElement(matrix, n1, b1);
        t->TRAneg2br2Ptr = spGetElement(matrix, n2, b2);
        t->TRApos1int1Ptr = spGetElement(matrix, p1, i1);
        t->TRApos1pos1Ptr = spGetElement(matrix, p1, p1);
        t->TRApos2int2Ptr = spGetElement(matrix, p2, i2);
        t->TRApos2pos2Ptr = spGetElement(matrix, p2, p2);

        // The defaults describe a quarter wave at 1 GHz, so td becomes 0.25 ns unless td, nl or f
        // is given.
        if (!(t->TRAgivenFlags & TRA_NL_GIVEN)) t->TRAnl = 0.25;
        if (!(t->TRAgivenFlags & TRA_F_GIVEN)) t->TRAf = 1e9;
        if (!(t->TRAgivenFlags & TRA_REL_GIVEN)) t->TRArel = 1.0;
        if (!(t->TRAgivenFlags & TRA_ABS_GIVEN)) t->TRAabs = 1.0;
        if (!(t->TRAgivenFlags & TRA_Z0_GIVEN))
            SpiceError("%s: transmission line Z0 must be given", Cap(t->GENname));
        // A zero, negative or infinite impedance has no port resistor to stamp.
        else if (!(t->TRAz0 > 0.0 && std::isfinite(t->TRAz0)))
            SpiceError("%s: transmission line Z0 must be positive", Cap(t->GENname));
    });
}

void TRAtemp(sGENmodel* models, sCKTcircuit* ckt) {
    const char* cmd = ckt->CKTanalysisCmd;
    // Only a transient needs a positive delay, since its history steps back by td; the DC stamps
    // ignore td and AC takes only a phase from it.
    const bool tran = cmd && std::strncmp(cmd, ".tran", 5) == 0;
    DEVforEach<sTRAinstance>(models, [&](sTRAinstance* t) {
        if (!(t->TRAgivenFlags & TRA_TD_GIVEN)) t->TRAtd = t->TRAnl / t->TRAf;
        // nl / f with f = 0 is no delay either (infinite or undefined).
        if (tran && !(t->TRAtd > 0.0 && std::isfinite(t->TRAtd)))
            SpiceError("%s: Td must be positive definite in a transient analysis.",
                       Cap(t->GENname));
        t->TRAconduct = 1.0 / t->TRAz0;
    });
}

void TRAload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sTRAinstance>(models, ts, QZstride(NloadThreads),
                                     [&](sTRAinstance* t) { LoadOne(ckt, ts, t); });
}

void TRAacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sTRAinstance>(models, [&](sTRAinstance* t) {
        const Real G = t->TRAconduct;
        *t->TRApos1pos1Ptr += G;
        *t->TRApos1int1Ptr -= G;
        *t->TRAint1pos1Ptr -= G;
        *t->TRAint1int1Ptr += G;
        *t->TRAint1br1Ptr += 1.0;
        *t->TRAneg1br1Ptr -= 1.0;
        *t->TRAbr1int1Ptr += 1.0;
        *t->TRAbr1neg1Ptr -= 1.0;
        *t->TRApos2pos2Ptr += G;
        *t->TRApos2int2Ptr -= G;
        *t->TRAint2pos2Ptr -= G;
        *t->TRAint2int2Ptr += G;
        *t->TRAint2br2Ptr += 1.0;
        *t->TRAneg2br2Ptr -= 1.0;
        *t->TRAbr2int2Ptr += 1.0;
        *t->TRAbr2neg2Ptr -= 1.0;
        // The delay: e = exp(-j omega td).
        const Real theta = ckt->CKTomega * t->TRAtd;
        // At 1 GHz and td = 0.25 ns theta is pi/2, so e = -j: the wave arrives a quarter period
        // late.
        const Real re = std::cos(theta), im = -std::sin(theta);
        auto add = [](Real* e, Real r, Real i) {
            e[0] += r;
            e[1] += i;
        };
        // Row br1 reads v(int1) - v(neg1) - e (V2 + z0 I2) = 0, and row br2 mirrors it. The waves
        // are unknowns of the solve, so the history is not used.
        add(t->TRAbr1pos2Ptr, -re, -im);
        add(t->TRAbr1neg2Ptr, re, im);
        add(t->TRAbr1br2Ptr, -t->TRAz0 * re, -t->TRAz0 * im);
        add(t->TRAbr2pos1Ptr, -re, -im);
        add(t->TRAbr2neg1Ptr, re, im);
        add(t->TRAbr2br1Ptr, -t->TRAz0 * re, -t->TRAz0 * im);
    });
}

void TRAaccept(sCKTcircuit* ckt, sGENmodel* models) {
    // Pseudo-transient points belong to the operating-point search, so they must not enter the
    // history.
    if (ckt->CKTinPseudoTran) return;
    const Real now = ckt->CKTtime;
    const Real* x = ckt->CKTrhsOld;
    const bool atBreak = DelayCornerAtBreakpoint(ckt);
    DEVforEach<sTRAinstance>(models, [&](sTRAinstance* t) {
        sTRAhistory* h = t->TRAhistory;
        if (!h) return;
        // The corners of the waves entering the ports reach the other port td later.
        if (now <= 0.0) t->TRAcorners.count = 0;
        const Real vtol = ckt->CKTvoltTol;
        // Watch 0 follows the wave toward port 2 and watch 1 the one toward port 1; both feed one
        // corner list, because Interpolate fits both waves over the same entries.
        DelayCornerAccept(ckt, &t->TRAwatch[0], &t->TRAcorners, WaveToPort2(t, x), atBreak,
                          t->TRAtd, vtol);
        DelayCornerAccept(ckt, &t->TRAwatch[1], &t->TRAcorners, WaveToPort1(t, x), atBreak,
                          t->TRAtd, vtol);
        // Keep the two entries before the first one at or after t - td.
        const Real delayed = now - t->TRAtd;
        if (t->TRAhistoryLast >= 2 && delayed > h[2].time) {
            // For times 0 to 5 in unit steps and t - td = 3.5, the search stops at entry 4; two
            // entries are dropped, and those at 2, 3, 4 and 5 remain.
            const int i = int(std::lower_bound(h + 2, h + t->TRAhistoryLast, delayed,
                                               [](const sTRAhistory& e, Real v) {
                                                   return e.time < v;
                                               }) -
                              h);
            const int drop = i - 2;
            if (drop > 0) {
                std::memmove(h, h + drop,
                             size_t(t->TRAhistoryLast - drop + 1) * sizeof(sTRAhistory));
                t->TRAhistoryLast -= drop;
                // The first entry's time is now the earliest that Interpolate can ask about.
                DelayCornerPrune(&t->TRAcorners, h[0].time);
            }
        }
        // Points closer than the minimum spacing are not recorded. Times therefore increase
        // strictly, which the searches and the divisions in Interpolate need, and time zero is not
        // entered twice.
        if (now - h[t->TRAhistoryLast].time > ckt->CKTminBreak) {
            if (t->TRAhistoryLast >= t->TRAhistoryCapacity) {
                GrowHistory(t);
                h = t->TRAhistory;
            }
            h[++t->TRAhistoryLast] = {now, WaveToPort1(t, x), WaveToPort2(t, x)};
        }
    });
}

void TRAtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (ckt->CKTinPseudoTran) return;
    const Real* x = ckt->CKTrhsOld;
    const Real s1 = ckt->CKTdeltaOld[1], s2 = ckt->CKTdeltaOld[2];
    QZforSlotInstances<sTRAinstance>(models, ts, QZstride(NtruncThreads), [&](sTRAinstance* t) {
        const sTRAhistory* h = t->TRAhistory;
        const int n = t->TRAhistoryLast;
        if (!h || n < 1) return;
        // Successive slopes of each wave: d1 and d2 toward port 1, d3 and d4 toward port 2.
        const Real d1 = (WaveToPort1(t, x) - h[n].toPort1) / s1;
        const Real d2 = (h[n].toPort1 - h[n - 1].toPort1) / s2;
        const Real d3 = (WaveToPort2(t, x) - h[n].toPort2) / s1;
        const Real d4 = (h[n].toPort2 - h[n - 1].toPort2) / s2;
        auto changed = [&](Real a, Real b) {
            // With rel = 1 and abs = 1 only a clear reversal counts: slopes 3 and -2 differ by 5,
            // which reaches 3 + 1, while 5 and 0 miss 5 + 1.
            return std::fabs(a - b) >= t->TRArel * std::max(std::fabs(a), std::fabs(b)) +
                                           t->TRAabs;
        };
        if (!changed(d1, d2) && !changed(d3, d4)) return;
        // Land a point where the last recorded one arrives at the far end.
        const Real y = h[n].time + t->TRAtd - ckt->CKTtime;
        // A last entry at 3 ns with td = 1 ns and t = 3.4 ns limits the step to 0.6 ns. An arrival
        // already past, or no more than 5e-16 s away, sets no limit.
        if (y > 5e-16) ts->stepLimit = std::min(ts->stepLimit, y);
    });
}

Real ShortestTRAdelay(sCKTcircuit* ckt) {
    // This value comes back when there is no line, or none that bounds the step.
    Real shortest = 1e300;
    DEVforEach<sTRAinstance>(ckt->CKThead[DEV_TRA], [&](sTRAinstance* t) {
        if (DelayBoundsStep(t->TRAtd, ckt->CKTfinalTime)) shortest = std::min(shortest, t->TRAtd);
    });
    return shortest;
}

void TRAdestroy(sGENmodel** models) {
    DEVdestroyModels<sTRAinstance>(models, 4, [](sTRAinstance* t) {
        std::free(t->TRAhistory);
        t->TRAhistory = nullptr;
        DelayCornerFree(&t->TRAcorners);
    });
}

Real TRAcurrent1(sCKTcircuit* ckt, sGENinstance* inst) {
    // The branch current flows into the positive terminal of port 1; the ret variant negates it
    // for the negative terminal.
    return ckt->CKTrhsOld[Inst(inst)->TRAbranch1];
}
Real TRAcurrent2(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[Inst(inst)->TRAbranch2];
}
Real TRAcurrent1ret(sCKTcircuit* ckt, sGENinstance* inst) { return -TRAcurrent1(ckt, inst); }
Real TRAcurrent2ret(sCKTcircuit* ckt, sGENinstance* inst) { return -TRAcurrent2(ckt, inst); }
Real TRAvoltage1(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real* x = ckt->CKTrhsOld;
    return x[inst->GENnode[0]] - x[inst->GENnode[1]];
}
Real TRAvoltage2(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real* x = ckt->CKTrhsOld;
    return x[inst->GENnode[2]] - x[inst->GENnode[3]];
}
sIFcomplex TRAcplxCurrent1(sCKTcircuit* ckt, sGENinstance* inst) {
    const int b = Inst(inst)->TRAbranch1;
    return {ckt->CKTrhsOld[b], ckt->CKTirhs[b]};
}
sIFcomplex TRAcplxCurrent2(sCKTcircuit* ckt, sGENinstance* inst) {
    const int b = Inst(inst)->TRAbranch2;
    return {ckt->CKTrhsOld[b], ckt->CKTirhs[b]};
}
sIFcomplex TRAcplxCurrent1ret(sCKTcircuit* ckt, sGENinstance* inst) {
    const sIFcomplex c = TRAcplxCurrent1(ckt, inst);
    return {-c.real, -c.imag};
}
sIFcomplex TRAcplxCurrent2ret(sCKTcircuit* ckt, sGENinstance* inst) {
    const sIFcomplex c = TRAcplxCurrent2(ckt, inst);
    return {-c.real, -c.imag};
}

}  // namespace SPICE_NS
