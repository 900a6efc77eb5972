// The pseudo-transient operating point.
//
// A transient at order 1 with the sources ramped over ptrantau and no output. Every
// accepted point after 2 ptrantau is compared with a marked copy of the solution; once a
// mark older than a third of the present time still matches, the circuit has settled.
#include "spice/precision.h"

#include "spice/ckt/cktpt.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/dctran.h"
#include "spice/ckt/devfamily.h"
#include "spice/ckt/steadystate.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/runflags.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/profiling.h"
#include "spice/spice/runstate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace SPICE_NS {

Real PtranTau = 0.0;

namespace {

// The settings the pseudo-transient changes, restored by PseudoTranUnInit.
uint8_t saveCKTdoAntiTrap;
int saveCKTorder;
int saveComplex;
Real saveCKTstep;
Real saveCKTfinalTime;
Real saveCKTinitTime;
Real saveCKTmaxStep;
int saveCKTsteadystate;
uint8_t saveCKTdoPwrCalc;
Real saveCKT_fraCurrentAmp;
int saveCKT_NfraStim;
Real saveCKT_fraTbin;
Real saveCKTdelmin;
Real saveCKTrampTime;
long saveCKTmode;
Real saveCKTmaxSuggestedStep;
Real saveCKTtrtol;
int saveCKTcurrentAnalysis;
int saveCKTtranMaxIter;
int saveCKTmaxOrder;
// The breakpoints of the analysis that asked for the operating point, and the smallest
// distance between them: the pseudo-transient replaces the list with its own and lets the
// distance grow with its time, which would end the analysis's own run short of its end.
Real saveCKTminBreak;
std::vector<Real> saveCKTbreaks;

// The most attempts of a pseudo-transient without ptranmax. One that settles ramps the
// sources over a time constant and compares marks at 2, 3, 4.5, ... time constants with
// steps of up to 100 of them: some hundreds of points; one that has not settled after a
// hundred thousand attempts never will.
constexpr long kMostAttempts = 100000;

}  // namespace

int PseudoTranIterationEnd = INT_MAX;

namespace {

// Time at which CKTptranWork was copied from the solution; 0 = no mark.
Real MarkTime = 0.0;

inline Real ToFloatPrecision(Real x) { return Real(float(x)); }

void MarkOld(sCKTcircuit* ckt) {
    const int size = CKTextEqCount(ckt);
    if (!ckt->CKTptranWork)
        ckt->CKTptranWork = static_cast<Real*>(tmalloc(sizeof(Real) * size_t(size + 1)));
    std::memcpy(ckt->CKTptranWork, ckt->CKTrhsOld, sizeof(Real) * size_t(size + 1));
    MarkTime = ckt->CKTtime;
}

void FreeWork(sCKTcircuit* ckt) {
    std::free(ckt->CKTptranWork);
    ckt->CKTptranWork = nullptr;
    MarkTime = 0.0;
}

// True when every equation of the accepted solution matches the marked copy. A value that
// is not a number never matches, so a diverged solution is not taken as settled.
bool Settled(sCKTcircuit* ckt) {
    const int size = CKTextEqCount(ckt);
    const Real reltol = ckt->CKTreltol;
    const Real floor = std::max({reltol * reltol, ckt->CKTvoltTol, ckt->CKTabstol});
    for (int i = 1; i <= size; i++) {
        const Real now = ckt->CKTrhsOld[i];
        const Real old = ckt->CKTptranWork[i];
        const Real tol = reltol * std::max(std::fabs(now), std::fabs(old)) + floor;
        if (!(std::fabs(now - old) <= tol)) {
            ckt->CKTtroubleNode = i;
            ckt->CKTtroubleElt = nullptr;
            return false;
        }
    }
    return true;
}

void CopyState(sCKTcircuit* ckt, int to, int from) {
    if (ckt->CKTstates[to] && ckt->CKTstates[from] && ckt->CKTnumStates > 0)
        std::memcpy(ckt->CKTstates[to], ckt->CKTstates[from],
                    sizeof(Real) * size_t(ckt->CKTnumStates));
}

// Each state vector moves one place older; the oldest becomes state 0.
void RotateStates(sCKTcircuit* ckt) {
    const int last = std::min(ckt->CKTmaxOrder + 1, kCKTmaxStates - 1);
    Real* oldest = ckt->CKTstates[last];
    for (int k = last; k > 0; k--) ckt->CKTstates[k] = ckt->CKTstates[k - 1];
    ckt->CKTstates[0] = oldest;
}

bool HasLossyLines(sCKTcircuit* ckt) { return ckt->CKThead[DEV_LTRA] != nullptr; }

void AppendAcceptedTime(sCKTcircuit* ckt) {
    if (ckt->CKTtimeIndex >= ckt->CKTtimeListSize) {
        const int grown = std::max(4, ckt->CKTtimeListSize * 2);
        ckt->CKTtimePoints =
            static_cast<Real*>(trealloc(ckt->CKTtimePoints, sizeof(Real) * size_t(grown)));
        ckt->CKTtimeListSize = grown;
    }
    ckt->CKTtimePoints[ckt->CKTtimeIndex++] = ckt->CKTtime;
}

}  // namespace

Real PseudoRamp(Real t, Real tau) {
    const Real x = t / tau;
    if (x <= 0.5) return 2.0 * x * x;
    if (x <= 1.0) return 1.0 - 2.0 * (1.0 - x) * (1.0 - x);
    return 1.0;
}

char* PseudoTranStatusBar() {
    ScopedCNumericLocale cLocale;
    std::snprintf(StatusBuffer, sizeof StatusBuffer,
                  "Damped Pseudo-Transient Analysis: %g time constants done. inter=%d fill-ins: %d",
                  PtranTau != 0.0 ? double(TransSimTime / PtranTau) : 0.0, NIiterationNumber,
                  Nfillins);
    return StatusBuffer;
}

void PseudoTranInit(sCKTcircuit* ckt) {
    ckt->CKTtime = 0.0;
    saveCKTdoAntiTrap = ckt->CKTdoAntiTrap;
    saveCKTorder = ckt->CKTorder;
    saveComplex = ckt->CKTmatrix ? ckt->CKTmatrix->Complex : 0;
    saveCKTstep = ckt->CKTstep;
    saveCKTfinalTime = ckt->CKTfinalTime;
    saveCKTinitTime = ckt->CKTinitTime;
    saveCKTmaxStep = ckt->CKTmaxStep;
    saveCKTsteadystate = ckt->CKTsteadystate;
    saveCKTdoPwrCalc = ckt->CKTdoPwrCalc;
    saveCKT_fraCurrentAmp = ckt->CKT_fraCurrentAmp;
    saveCKT_NfraStim = ckt->CKT_NfraStim;
    saveCKT_fraTbin = ckt->CKT_fraTbin;
    saveCKTdelmin = ckt->CKTdelmin;
    saveCKTrampTime = ckt->CKTrampTime;
    saveCKTmode = ckt->CKTmode;
    saveCKTmaxSuggestedStep = ckt->CKTmaxSuggestedStep;
    saveCKTtrtol = ckt->CKTtrtol;
    saveCKTcurrentAnalysis = ckt->CKTcurrentAnalysis;
    saveCKTtranMaxIter = ckt->CKTtranMaxIter;
    saveCKTmaxOrder = ckt->CKTmaxOrder;
    saveCKTminBreak = ckt->CKTminBreak;
    saveCKTbreaks.assign(ckt->CKTbreaks, ckt->CKTbreaks ? ckt->CKTbreaks + ckt->CKTbreakSize
                                                        : ckt->CKTbreaks);

    ckt->CKTtrtol *= 5.0;
    ckt->CKTdoAntiTrap = 0;
    ckt->CKTorder = 1;
    if (ckt->CKTmatrix) ckt->CKTmatrix->Complex = 0;
    ckt->CKTstep = 0.0;
    ckt->CKTinitTime = 0.0;

    ClearSteadyStateConditions();
    ckt->CKTsteadystate = 0;
    ckt->CKTdoPwrCalc = 0;
    DoPowerCalculations = 0;
    ckt->CKT_fraCurrentAmp = 0.0;
    ckt->CKT_NfraStim = 1;
    ckt->CKT_fraTbin = 1.0;

    const Real tau = ckt->CKTptranTau;
    const Real m = 10.0 * tau;
    ckt->CKTmaxStep = m;
    ckt->CKTdelmin = std::min(Real(1e-9) * m, Real(1e-12));
    ckt->CKTrampTime = 0.001 * m;
    ckt->CKTmode = 0;
    ckt->CKTmaxSuggestedStep = m;
    ckt->CKTstep = std::min(m / 1000.0, Real(1e-7));
    ckt->CKTdelmin = std::min(ckt->CKTdelmin, Real(2.5e-6) * DEVminTransitTime(ckt));
    ckt->CKTdelmin = std::min(ckt->CKTdelmin, Real(1e-18));

    ckt->CKTinPseudoTran = 1;
    PtranTau = tau;
    MarkTime = 0.0;
}

void PseudoTranUnInit(sCKTcircuit* ckt) {
    ckt->CKTdoAntiTrap = saveCKTdoAntiTrap;
    ckt->CKTorder = saveCKTorder;
    if (ckt->CKTmatrix) ckt->CKTmatrix->Complex = saveComplex;
    ckt->CKTstep = saveCKTstep;
    ckt->CKTfinalTime = saveCKTfinalTime;
    ckt->CKTinitTime = saveCKTinitTime;
    ckt->CKTmaxStep = saveCKTmaxStep;
    ckt->CKTsteadystate = saveCKTsteadystate;
    ckt->CKTdoPwrCalc = saveCKTdoPwrCalc;
    ckt->CKT_fraCurrentAmp = saveCKT_fraCurrentAmp;
    ckt->CKT_NfraStim = saveCKT_NfraStim;
    ckt->CKT_fraTbin = saveCKT_fraTbin;
    ckt->CKTdelmin = saveCKTdelmin;
    ckt->CKTrampTime = saveCKTrampTime;
    ckt->CKTmode = saveCKTmode;
    ckt->CKTmaxSuggestedStep = saveCKTmaxSuggestedStep;
    ckt->CKTtrtol = saveCKTtrtol;
    ckt->CKTcurrentAnalysis = saveCKTcurrentAnalysis;
    ckt->CKTtranMaxIter = saveCKTtranMaxIter;
    ckt->CKTmaxOrder = saveCKTmaxOrder;
    ckt->CKTminBreak = saveCKTminBreak;
    if (!saveCKTbreaks.empty()) {
        if (ckt->CKTbreakCapacity < int(saveCKTbreaks.size())) {
            std::free(ckt->CKTbreaks);
            ckt->CKTbreaks = static_cast<Real*>(tmalloc(sizeof(Real) * saveCKTbreaks.size()));
            ckt->CKTbreakCapacity = int(saveCKTbreaks.size());
        }
        std::copy(saveCKTbreaks.begin(), saveCKTbreaks.end(), ckt->CKTbreaks);
        ckt->CKTbreakSize = int(saveCKTbreaks.size());
    }
    ckt->CKTtime = 0.0;
    ckt->CKTsrcFact = 1.0;
    ckt->CKTinPseudoTran = 0;
    FreeWork(ckt);
}

int PseudoTran(sCKTcircuit* ckt) {
    const Real tau = ckt->CKTptranTau;

    // Save what the pseudo-transient changes and set up its own integration.
    ckt->CKTmaxOrder = 1;
    EscapeKeyHit = 0;
    // Escapable while it runs; whichever way it ends, the flag is as the search left it.
    const EscapableScope escapable;
    DefCon = 0;
    const Real savedGmin = ckt->CKTgmin;
    TransFinalTime = ckt->CKTfinalTime;
    TransSimTime = 0.0;
    ckt->CKTtranMaxIter = std::max(ckt->CKTtranMaxIter, 30);
    ckt->CKTtranDone = 0;
    ckt->CKTtime = 0.0;

    // The lines' limits, without a note.
    ckt->CKTmaxStep = 100.0 * tau;
    DEVlimitMaxStep(ckt, false);

    // Accepted times of the lossy lines.
    if (HasLossyLines(ckt)) {
        const Real d = std::max(ckt->CKTstep, ckt->CKTmaxSuggestedStep);
        const double count = d > 0.0 ? std::round(double(10.0 * tau / d + 2.0)) : 4.0;
        const unsigned capacity = RoundPower2(count > 1e9 ? 70000u : unsigned(count));
        std::free(ckt->CKTtimePoints);
        ckt->CKTtimePoints = static_cast<Real*>(tmalloc(sizeof(Real) * capacity));
        ckt->CKTtimeListSize = int(capacity);
        ckt->CKTtimeIndex = 0;
    }

    // Breakpoints.
    if (!ckt->CKTbreaks || ckt->CKTbreakCapacity < 2) {
        std::free(ckt->CKTbreaks);
        ckt->CKTbreaks = static_cast<Real*>(tmalloc(sizeof(Real) * 2));
        ckt->CKTbreakCapacity = 2;
    }
    ckt->CKTbreaks[0] = 0.0;
    ckt->CKTbreaks[1] = 1e308;
    ckt->CKTbreakSize = 2;
    if (ckt->CKTminBreak == 0.0) ckt->CKTminBreak = tau * 1e-6;
    ckt->CKTminBreak = std::max(ckt->CKTminBreak, Real(10.0) * ckt->CKTdelmin);

    // The first point at time 0 with the maximum step as its history.
    ckt->CKTtime = ckt->CKTtimeOld = ckt->CKTdelta = 0.0;
    ckt->CKTbreak = 1;
    InstallStatusBar(PseudoTranStatusBar);
    ckt->CKTorder = 1;
    for (int i = 0; i < kCKTdeltaOld; i++) ckt->CKTdeltaOld[i] = ckt->CKTmaxSuggestedStep;
    ckt->CKTdelta = ToFloatPrecision(0.01 * tau);
    ckt->CKTsaveDelta = 0.1 * tau;
    ckt->CKTmode = (ckt->CKTmode & MODEKEEPTRAN) | MODETRAN | INITTRAN;
    ckt->CKTag[0] = ckt->CKTag[1] = 0.0;
    CopyState(ckt, 1, 0);
    bool first = true;
    Real lastRejected = -1.0;
    int k = 0;
    // Without ptranmax nothing else ends a pseudo-transient that never settles.
    StepProgress progress(tau);
    long attempts = 0;

    // One pass per accepted point.
    for (;;) {
        if (ckt->CKTtime * 1e-15 > ckt->CKTdelmin) {
            ckt->CKTdelmin = 1e-14 * ckt->CKTtime;
            ckt->CKTminBreak = std::max(ckt->CKTminBreak, Real(10.0) * ckt->CKTdelmin);
        }
        if (HasLossyLines(ckt)) AppendAcceptedTime(ckt);
        if (ckt->CKTbreaks && ckt->CKTbreakSize > 0 && ckt->CKTtime > ckt->CKTbreaks[0])
            CKTclrBreak(ckt);
        TransSimTime = ckt->CKTtime;
        ckt->CKTbreak = 0;
        if (ckt->CKTstat) ckt->CKTstat->STAToldIter = ckt->CKTstat->STATnumIter;

        if (CancelSpiceRun) {
            InstallStatusBar(nullptr);
            return -1;
        }
        if (ckt->CKTptranMax > 0.0 && ckt->CKTtime > ckt->CKTptranMax) {
            InstallStatusBar(nullptr);
            return 100;
        }

        // Settling.
        if (MarkTime == 0.0) {
            if (ckt->CKTtime / tau >= 2.0) MarkOld(ckt);
        } else if (ckt->CKTtime > 1.5 * MarkTime) {
            if (Settled(ckt)) {
                FreeWork(ckt);
                return 0;
            }
            MarkOld(ckt);
        }

        PauseSpiceThread();

        // The accepted step enters the history and the states move on.
        ckt->CKTdelta = std::min(ckt->CKTdelta, ckt->CKTmaxSuggestedStep);
        for (int i = kCKTdeltaOld - 1; i > 0; i--) ckt->CKTdeltaOld[i] = ckt->CKTdeltaOld[i - 1];
        ckt->CKTdeltaOld[0] = ckt->CKTdelta;
        RotateStates(ckt);
        cktDeltaInitial = ckt->CKTdelta;

        if (EscapeKeyHit) {
            EscapeKeyHit = 0;
            return 12;
        }

        // 11 to 15: attempts until a point is accepted or the recovery starts over.
        int seed = 0;
        bool restartPoint = false;
        for (;;) {
            if (++attempts > kMostAttempts || !progress.Attempt(ckt->CKTtime) ||
                (ckt->CKTstat && ckt->CKTstat->STATnumIter >= PseudoTranIterationEnd)) {
                InstallStatusBar(nullptr);
                return -1;
            }
            ckt->CKTsrcFact = PseudoRamp(ckt->CKTtime, tau);
            ckt->CKTtimeOld = ckt->CKTtime;
            ckt->CKTtime += ckt->CKTdelta;
            ckt->CKTdeltaOld[0] = ckt->CKTdelta;
            const Real attempted = ckt->CKTdelta;
            NIcomCof(ckt);
            int r = NIiter(ckt, ckt->CKTtranMaxIter);
            ckt->CKTmode = (ckt->CKTmode & MODEKEEPTRAN) | MODETRAN | INITPRED;

            if (first) {
                if (r != 0 && seed < 12) {
                    ckt->CKTtime = ckt->CKTtimeOld;
                    ckt->CKTdelta = ToFloatPrecision(cktDeltaInitial * InitialTstepFactor[seed]);
                    seed++;
                    if (EscapeKeyHit) return 12;
                    continue;
                }
                CopyState(ckt, 2, 1);
            }

            if (r == 0) {
                if (first) {
                    first = false;
                    break;
                }
                Real n = ckt->CKTdelta;
                CKTtrunc(ckt, &n);
                if (DefCon || n > 0.9 * ckt->CKTdelta) {
                    n = ckt->CKTdelta;
                    CKTtrunc(ckt, &n);
                    if (DefCon) {
                        if (n >= 0.9 * ckt->CKTdelta) {
                            DefCon = 0;
                            ckt->CKTgmin = savedGmin;
                            ckt->CKTdelta = n;
                        }
                    } else {
                        ckt->CKTdelta = n;
                    }
                    break;
                }
                ckt->CKTtime = ckt->CKTtimeOld;
                if (ckt->CKTstat) ckt->CKTstat->STATrejected++;
                ckt->CKTdelta = n;
            } else {
                ckt->CKTtime = ckt->CKTtimeOld;
                if (ckt->CKTstat) ckt->CKTstat->STATrejected++;
                // Repeated failures from the same point divide the step by 8, 9, 10 ...
                if (lastRejected != ckt->CKTtimeOld) {
                    k = 0;
                    ckt->CKTdelta /= 8.0;
                } else {
                    k++;
                    ckt->CKTdelta /= Real(k + 8);
                }
                if (first) {
                    if (ckt->CKTdelta > 4.0 * ckt->CKTdelmin) ckt->CKTdelta /= 2.0;
                    ckt->CKTmode = (ckt->CKTmode & MODEKEEPTRAN) | MODETRAN | INITTRAN;
                }
                ckt->CKTorder = 1;
                lastRejected = ckt->CKTtimeOld;
            }

            // Too small a step.
            if (ckt->CKTdelta <= ckt->CKTdelmin) {
                if (!progress.CutToSmallest(ckt->CKTtime)) {
                    InstallStatusBar(nullptr);
                    return -1;
                }
                if (attempted <= ckt->CKTdelmin) {
                    if (DefCon >= 51) {
                        InstallStatusBar(nullptr);
                        return -1;
                    }
                    CopyState(ckt, 0, 1);
                    ckt->CKTdelta = 1e-9;
                    ckt->CKTorder = 1;
                    ckt->CKTgmin *= 2.0;
                    DefCon++;
                    restartPoint = true;
                    break;
                }
                ckt->CKTdelta = ckt->CKTdelmin;
            }
            if (EscapeKeyHit) {
                EscapeKeyHit = 0;
                return 12;
            }
        }
        (void)restartPoint;  // both ways the loop goes on at its top with the present point
    }
}

}  // namespace SPICE_NS
