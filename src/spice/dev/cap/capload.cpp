// Capacitor load (DC, transient operating point, transient) and truncation.
//
// The series chain Rs + (Ls || RLshunt) in front of C is folded into one Norton branch
// {Gb, Ib}: the load reconstructs the capacitor voltage vC from the terminal voltage through
// the chain of the previous load (Es, Zs, Gb, Ib in the state vector), integrates the charge
// of C and the flux of Ls, and folds the chain again. Currents are positive from n+ through
// the capacitor to n-: i = G v + I.
#include "spice/precision.h"

#include "foundation/cpufeatures.h"
#include "spice/ckt/cktterr.h"
#include "spice/dev/cap/capdefs.h"
#include "spice/dev/cap/capstamps.h"
#include "spice/dev/cap/capwalk.h"
#include "spice/dev/devsup/devcarry.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/fte/recordjob.h"
#include "spice/ni/nicharge.h"
#include "spice/spice/profiling.h"

#include <cmath>
#include <optional>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace SPICE_NS {

uint64_t CAPchangeCount = 0;
sCAParrays CAParrays;
bool CAPfourWide = true;

Real CAPmaxCompanionConductance(const sCKTcircuit* ckt) {
    const Real gmin = ckt->CKTgmin > 0.0 ? ckt->CKTgmin : Real(1e-12);
    return 1.0 / gmin;
}

namespace {

// What a load pass reads of the circuit, once for all its instances.
struct sCAPpass {
    sCKTcircuit* ckt;
    long mode;
    const Real* rhsOld;
    Real* rhs;
    sNIcharge integ;
    // A transient iteration after the first point (no operating point, no initial
    // condition), each instance's capacitor voltage coming from its chain.
    bool plainTran;
    bool pred;

    explicit sCAPpass(sCKTcircuit* c)
        : ckt(c), mode(c->CKTmode), rhsOld(c->CKTrhsOld), rhs(c->CKTrhs), integ(c) {
        plainTran = (mode & MODETRAN) && !(mode & (MODEDC | INITTRAN));
        pred = mode & INITPRED;
    }
};

// The series resistance of one device: Rser / m, where a zero Rser needs no division.
inline Real SeriesResistance(const sCAPinstance* c, Real m) {
    return c->CAPrser == 0.0 && m > 0.0 ? c->CAPrser : c->CAPrser / m;
}

// The stamps of G and I, and I and G kept for the outputs. What would go into row or column 0
// (the matrix's trash element, rhs[0]) is never part of the equations and is left out: a
// capacitor to ground would otherwise add three times into one element per load, each
// addition waiting for the previous one.
[[gnu::always_inline]] inline void Stamp(const sCAPpass& ps, sCAPinstance* c,
                                         sQZthreadState* ts, Real G, Real I) {
    G += c->CAPgleak;
    const int p = c->posNode(), n = c->negNode();
    if (p != 0 && n != 0) {
        QZmakeRoom(ts, kCAPstampEntries);
        QZstampConductance(ts, c->CAPposPosPtr, c->CAPnegNegPtr, c->CAPposNegPtr,
                           c->CAPnegPosPtr, G);
        QZstampCurrent(ts, ps.rhs, p, n, I);
    } else if (p != 0) {
        QZmakeRoom(ts, 1);
        QZstamp(ts, c->CAPposPosPtr, &ps.rhs[p], G, -I);
    } else if (n != 0) {
        QZmakeRoom(ts, 1);
        QZstamp(ts, c->CAPnegNegPtr, &ps.rhs[n], G, I);
    }
    c->CAPi = I;
    c->CAPg = G;
}

// The capacitor voltage of a capacitor without a chain (no Rser, no Lser): its terminal
// voltage, as the reconstruction through a chain of zeros, v + 0 - 0 x iB, gives it (which
// makes a negative zero positive).
inline Real ChainlessVoltage(Real v) { return v + Real(0.0); }

// The companion of a capacitor with neither voltage coefficients, Lser nor Cpar, from its
// terminal voltage v: the charge, its integration, the conductance cap of a huge capacitor and
// the reduction through the series resistance, kept in the charge slots from s and the chain
// slots from sc (none when sc is negative, where Rs is 0); the conductance and current to
// stamp.
[[gnu::always_inline]] inline void PlainCompanion(const sCAPpass& ps, int s, int sc, Real Ce,
                                                  Real v, bool big, Real Rs, Real* G,
                                                  Real* I) {
    Real* s0 = ps.integ.s0;
    const Real* s1 = ps.integ.s1;
    const Real* prev = ps.pred ? s1 : s0;
    Real vC;
    if (sc >= 0) {
        const Real Es = prev[sc + CAPes], Zs = prev[sc + CAPzs];
        const Real Gb = prev[sc + CAPgb], Ib = prev[sc + CAPib];
        const Real iB = Gb * v + Ib;
        vC = v + Es - Zs * iB;
    } else {
        vC = ChainlessVoltage(v);
    }
    s0[s + CAPqcap] = ps.pred ? s1[s + CAPqcap] : Ce * vC;
    Real geqC, ceqC;
    ps.integ.Integrate(&geqC, &ceqC, Ce, s + CAPqcap);
    if (big) {
        const Real gmax = CAPmaxCompanionConductance(ps.ckt);
        if (geqC > gmax) {
            geqC = gmax;
            s0[s + CAPccap] = 0.0;
            ceqC = -vC * geqC;
        }
    }
    Real nGb = geqC, nIb = ceqC;
    if (Rs != 0.0) {
        const Real d = 1.0 + Rs * geqC;
        nGb = geqC / d;
        nIb = ceqC / d;
    }
    if (sc >= 0) {
        s0[sc + CAPes] = 0.0;
        s0[sc + CAPzs] = Rs;
        s0[sc + CAPgb] = nGb;
        s0[sc + CAPib] = nIb;
    }
    *G = nGb;
    *I = nIb;
}

// A transient iteration of a capacitor with neither voltage coefficients, Lser nor Cpar:
// the operations of LoadOne for that case.
[[gnu::always_inline]] inline void LoadPlain(const sCAPpass& ps, sCAPinstance* c,
                                             sQZthreadState* ts) {
    const int s = c->GENstate;
    const Real m = c->CAPm;
    const Real Ce = m * c->CAPcapac;
    const Real v = ps.rhsOld[c->posNode()] - ps.rhsOld[c->negNode()];
    Real nGb, nIb;
    PlainCompanion(ps, s, c->CAPchainState, Ce, v, Ce > 1000.0, SeriesResistance(c, m), &nGb,
                   &nIb);
    Stamp(ps, c, ts, c->CAPgpar + nGb, nIb);
}

void LoadOne(const sCAPpass& ps, sCAPinstance* c, sQZthreadState* ts) {
    const long mode = ps.mode;
    const sNIcharge& integ = ps.integ;
    const auto* model = static_cast<const sCAPmodel*>(c->GENmodPtr);
    Real* s0 = integ.s0;
    Real* s1 = ps.ckt->CKTstates[1];
    const int s = c->GENstate, sc = c->CAPchainState, sx = c->CAPextraState;
    const int p = c->posNode(), n = c->negNode();
    const Real m = c->CAPm;
    const Real Ce = m * c->CAPcapac;
    const Real Gsh = c->CAPgshunt;
    const Real v = ps.rhsOld[p] - ps.rhsOld[n];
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
        // Without a chain (no Rser, no Lser) Es and Zs are 0 and iB is read by nothing else.
        const bool chain = sc >= 0;
        const Real Es = chain ? prev[sc + CAPes] : Real(0.0);
        const Real Zs = chain ? prev[sc + CAPzs] : Real(0.0);
        Real iB = 0.0, vC;
        if (usedIc) {
            vC = ic;
        } else if (chain) {
            iB = prev[sc + CAPgb] * v + prev[sc + CAPib];
            vC = v + Es - Zs * iB;
        } else {
            vC = ChainlessVoltage(v);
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
            const Real Rs = SeriesResistance(c, m);
            const bool vcs = model->CAPhasVc;
            if (mode & INITPRED) {
                s0[s + CAPqcap] = s1[s + CAPqcap];
            } else {
                s0[s + CAPqcap] =
                    vcs ? Ce * vC *
                              (1.0 + model->CAPvc1 * vC / 2.0 + model->CAPvc2 * vC * vC / 3.0)
                        : Ce * vC;
            }
            if (mode & INITTRAN) {
                for (int k = 0; k < CAPchargeStates; k++) s1[s + k] = s0[s + k];
                if (chain)
                    for (int k = 0; k < CAPchainStates; k++) s1[sc + k] = s0[sc + k];
                if (sx >= 0)
                    for (int k = 0; k < CAPextraStates; k++) s1[sx + k] = s0[sx + k];
            }
            Real geqC, ceqC;
            if (vcs) {
                c->CAPvCload = vC;
                integ.Integrate(&geqC, &ceqC,
                                Ce * (1.0 + model->CAPvc1 * vC + model->CAPvc2 * vC * vC),
                                s + CAPqcap);
                ceqC = s0[s + CAPccap] - vC * geqC;
            } else {
                integ.Integrate(&geqC, &ceqC, Ce, s + CAPqcap);
            }
            if (Ce > 1000.0) {
                const Real gmax = CAPmaxCompanionConductance(ps.ckt);
                if (geqC > gmax) {
                    geqC = gmax;
                    s0[s + CAPccap] = 0.0;
                    ceqC = -vC * geqC;
                }
            }
            if (mode & INITTRAN) s1[s + CAPccap] = s0[s + CAPccap];

            Real nEs, nZs, nGb, nIb;
            if (c->CAPlser != 0.0) {
                const Real Ls = c->CAPlser / m;
                const Real iL = iB - Gsh * ((Zs - Rs) * iB - Es);
                if (mode & INITPRED)
                    s0[sx + CAPflux] = s1[sx + CAPflux];
                else
                    s0[sx + CAPflux] = -Ls * iL;
                if (mode & INITTRAN) s1[sx + CAPflux] = s0[sx + CAPflux];
                Real geqL, ceqL;
                integ.Integrate(&geqL, &ceqL, Ls, sx + CAPflux);
                if (Gsh != 0.0) {
                    const Real d = 1.0 + Gsh * geqL;
                    geqL /= d;
                    ceqL /= d;
                }
                if (mode & INITTRAN) s1[sx + CAPvflux] = s0[sx + CAPvflux];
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
            if (chain) {
                s0[sc + CAPes] = nEs;
                s0[sc + CAPzs] = nZs;
                s0[sc + CAPgb] = nGb;
                s0[sc + CAPib] = nIb;
            }
        }

        if (c->CAPflags & CAP_CPAR_GIVEN) {
            const Real Cp = m * c->CAPcpar;
            const Real vt = usedIc ? ic : v;
            if (!(mode & (MODETRAN | MODEAC))) {
                s0[sx + CAPqpar] = Cp * vt;
            } else {
                if (mode & INITPRED)
                    s0[sx + CAPqpar] = s1[sx + CAPqpar];
                else
                    s0[sx + CAPqpar] = Cp * vt;
                if (mode & INITTRAN) s1[sx + CAPqpar] = s0[sx + CAPqpar];
                Real geq, ceq;
                integ.Integrate(&geq, &ceq, Cp, sx + CAPqpar);
                if (mode & INITTRAN) s1[sx + CAPcpar] = s0[sx + CAPcpar];
                G += geq;
                I += ceq;
            }
        }
    }

    Stamp(ps, c, ts, G, I);
}

// The matrix element and state slots a load of c reaches, fetched for writing, and the
// record's other matrix pointers when it needs them (always inlined, as CAPprefetchRecord).
[[gnu::always_inline]] inline void PrefetchLoadTargets(const sCAPpass& ps,
                                                       const sCAPinstance* c) {
    const int s = c->GENstate, sc = c->CAPchainState;
    __builtin_prefetch(&ps.integ.s0[s], 1);
    if (sc >= 0) {
        __builtin_prefetch(&ps.integ.s0[sc], 1);
        __builtin_prefetch(&ps.integ.s0[sc + CAPchainStates - 1], 1);
    }
    __builtin_prefetch(&ps.integ.s1[s]);
    __builtin_prefetch(c->CAPposPosPtr, 1);
    if (c->negNode() != 0) __builtin_prefetch(&c->CAPposNegPtr);
}


// True for +0.0 only: the entries leave out what is exactly that.
inline bool PlusZero(Real x) { return x == 0.0 && !std::signbit(x); }

// Where an entry's Rs, gpar and gleak are: all +0, gleak in the leaks list (the others +0),
// or all in the losses list.
enum class CAPloss { kNone, kLeak, kFull };

// The terminals of an entry: p its n+ and n its n- (0 for ground); br holds the other
// elements of a capacitor between two nodes.
[[gnu::always_inline]] inline void EntryNodes(const sCAPloadEntry& e, uint8_t kind,
                                              const sCAPbranch* br, int* p, int* n) {
    *p = e.node;
    *n = 0;
    if (br)
        *n = br->neg;
    else if (kind & kCAPentryPosGround)
        *p = 0, *n = e.node;
}

// The companion that the load of e keeps its G and I in.
[[gnu::always_inline]] inline sCAPcompanion& CompanionOf(sCAPcompanion* out,
                                                         const sCAPloadEntry& e) {
    return out[e.out()];
}

// The stamps of an array entry's G and I, which its companion keeps. With kDirect (the slot
// adds straight into its targets) the additions of QZstamp are made here, in its order,
// without asking the slot again for every one.
template <bool kDirect>
[[gnu::always_inline]] inline void StampEntry(const sCAPpass& ps, const sCAPloadEntry& e,
                                              uint8_t kind, const sCAPbranch* br, Real G,
                                              Real I, sCAPcompanion& out,
                                              sQZthreadState* ts) {
    int p, n;
    EntryNodes(e, kind, br, &p, &n);
    out.i = I;
    out.g = G;
    Real* rhs = ps.rhs;
    if constexpr (kDirect) {
        if (br) {
            *e.diag += G;
            *br->negNeg += G;
            *br->posNeg += -G;
            *br->negPos += -G;
            rhs[p] += -I;
            rhs[n] += I;
        } else if (p != 0) {
            *e.diag += G;
            rhs[p] += -I;
        } else if (n != 0) {
            *e.diag += G;
            rhs[n] += I;
        }
    } else {
        if (br) {
            QZmakeRoom(ts, kCAPstampEntries);
            QZstampConductance(ts, e.diag, br->negNeg, br->posNeg, br->negPos, G);
            QZstampCurrent(ts, rhs, p, n, I);
        } else if (p != 0) {
            QZmakeRoom(ts, 1);
            QZstamp(ts, e.diag, &rhs[p], G, -I);
        } else if (n != 0) {
            QZmakeRoom(ts, 1);
            QZstamp(ts, e.diag, &rhs[n], G, I);
        }
    }
}

// The plain transient load of one array entry: LoadPlain's operations on the values the
// entry holds (Rs, gpar and gleak as kLoss says, from loss or leak).
template <bool kDirect, CAPloss kLoss>
[[gnu::always_inline]] inline void LoadEntry(const sCAPpass& ps, const sCAPloadEntry& e,
                                             uint8_t kind, const sCAPbranch* br,
                                             const sCAPlosses* loss, const Real* leak,
                                             sCAPcompanion& out, sQZthreadState* ts) {
    constexpr bool kFull = kLoss == CAPloss::kFull;
    const Real Rs = kFull ? loss->Rs : Real(0.0);
    const Real gpar = kFull ? loss->gpar : Real(0.0);
    const Real gleak = kFull ? loss->gleak : kLoss == CAPloss::kLeak ? *leak : Real(0.0);
    int p, n;
    EntryNodes(e, kind, br, &p, &n);
    Real nGb, nIb;
    PlainCompanion(ps, e.state, e.chain, e.Ce, ps.rhsOld[p] - ps.rhsOld[n],
                   kind & kCAPentryBig, Rs, &nGb, &nIb);
    Real G = gpar + nGb;
    const Real I = nIb;
    G += gleak;
    StampEntry<kDirect>(ps, e, kind, br, G, I, out, ts);
}

// The load of count entries of a run (a multiple of four, from e; br, loss and leak the next
// of their lists), fetching ahead when fetch says; returns the next of the branches list.
// Null where the processor or the build has no such pass.
using CAPrunFn = const sCAPbranch* (*)(const sCAPpass& ps, const sCAPloadEntry* e, long count,
                                       const sCAPbranch* br, const sCAPlosses* loss,
                                       const Real* leak, sCAPcompanion* out,
                                       sQZthreadState* ts, bool fetch);

// Places ahead that a run's load fetches the entries and the states, matrix elements and
// companions they reach (a run goes about three times as fast as the walk).
constexpr long kCAPrunFetchEntry = 128;
constexpr long kCAPrunFetchTargets = 64;

#if defined(__x86_64__) && !CORVENA_EXTENDED
const bool kCAPhasAvx2 = ProcessorHasAvx2();

// A run's fetch ahead of entry e (end its end): the entries kCAPrunFetchEntry on, and the
// states of the entry kCAPrunFetchTargets on, which it returns (null where the run ends
// before it) for a caller that fetches more of what that entry reaches.
inline const sCAPloadEntry* CAPfetchAhead(const sCAPloadEntry* e, const sCAPloadEntry* end,
                                         const double* s0) {
    if (end - e > kCAPrunFetchEntry) {
        __builtin_prefetch(e + kCAPrunFetchEntry);
        __builtin_prefetch(e + kCAPrunFetchEntry + 2);
    }
    if (end - e <= kCAPrunFetchTargets) return nullptr;
    const sCAPloadEntry* f = e + kCAPrunFetchTargets;
    __builtin_prefetch(s0 + f->state, 1);
    __builtin_prefetch(s0 + f->state + 7, 1);
    return f;
}

// The terminal voltages of the four run entries from e in x: of four capacitors from a node to
// ground at once, else one by one straight into the lanes (a vector read of what was just
// written one by one would wait for the writes). Each entry's branch, taken from br in order
// (null for an entry without one), goes into b; *grounded says whether all four are grounded.
// Inlined: a call per four entries would cost a run's load a tenth of its time.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d RunVoltages4(
    const sCAPloadEntry* e, const double* x, const sCAPbranch*& br, const sCAPbranch* b[4],
    bool* grounded) {
    b[0] = b[1] = b[2] = b[3] = nullptr;
    *grounded = !((e[0].kind() | e[1].kind() | e[2].kind() | e[3].kind()) &
                  (kCAPentryBranch | kCAPentryPosGround));
    if (*grounded)
        return _mm256_sub_pd(_mm256_setr_pd(x[e[0].node], x[e[1].node], x[e[2].node], x[e[3].node]),
                             _mm256_set1_pd(x[0]));
    auto voltage = [&](int l) {
        const uint8_t kind = e[l].kind();
        b[l] = kind & kCAPentryBranch ? br++ : nullptr;
        int p, n;
        EntryNodes(e[l], kind, b[l], &p, &n);
        return _mm_sub_sd(_mm_load_sd(x + p), _mm_load_sd(x + n));
    };
    const __m128d v0 = voltage(0), v1 = voltage(1);
    const __m128d v2 = voltage(2), v3 = voltage(3);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_unpacklo_pd(v0, v1)),
                                _mm_unpacklo_pd(v2, v3), 1);
}

// The operations of LoadEntry for four capacitors at once, the arithmetic in one lane each
// and in its order (IEEE addition, multiplication and division give the same bits in a lane
// as in scalar code, and the build forms no fused multiply-add), then the companions and
// stamps one by one in the entries' order. The entries of a run are not above 1000 F, so the
// conductance is never held; kInt is the pass's formula; kChain says whether the entries have
// chains (those without have neither Rser nor Lser).
template <bool kDirect, sNIcharge::Kind kInt, CAPloss kLoss, bool kChain>
[[gnu::target("avx2")]] const sCAPbranch* LoadRun4(const sCAPpass& ps, const sCAPloadEntry* e,
                                                   long count, const sCAPbranch* br,
                                                   const sCAPlosses* loss, const Real* leak,
                                                   sCAPcompanion* out, sQZthreadState* ts,
                                                   bool fetch) {
    double* const s0 = ps.integ.s0;
    const double* const s1 = ps.integ.s1;
    const double* const s2 = ps.integ.s2;
    const double* const prev = ps.pred ? s1 : s0;
    const double* const rhsOld = ps.rhsOld;
    const bool pred = ps.pred;
    const __m256d ag0 = _mm256_set1_pd(ps.integ.ag0);
    const __m256d ag1 = _mm256_set1_pd(ps.integ.ag1);
    const __m256d ag2 = _mm256_set1_pd(ps.integ.ag2);
    const __m256d zero = _mm256_setzero_pd();
    const sCAPloadEntry* const end = e + count;
    for (; e != end; e += 4) {
        if (fetch) {
            if (const sCAPloadEntry* f = CAPfetchAhead(e, end, s0)) {
                if constexpr (kChain) {
                    __builtin_prefetch(s0 + f->chain, 1);
                    __builtin_prefetch(s0 + f->chain + 8, 1);
                    __builtin_prefetch(s0 + f->chain + 15, 1);
                }
                __builtin_prefetch(s1 + f->state);
                __builtin_prefetch(s1 + f->state + 7);
                if (kChain && pred) {
                    __builtin_prefetch(s1 + f->chain);
                    __builtin_prefetch(s1 + f->chain + 8);
                    __builtin_prefetch(s1 + f->chain + 15);
                }
                for (int l = 0; l < 4; l++) __builtin_prefetch(f[l].diag, 1);
                // The companions of a run are mostly one after the other: the lines of the
                // first and the last cover them.
                __builtin_prefetch(&CompanionOf(out, f[0]), 1);
                __builtin_prefetch(&CompanionOf(out, f[3]), 1);
                // The losses of those entries: one more stream than the processor follows.
                if constexpr (kLoss == CAPloss::kLeak) {
                    __builtin_prefetch(leak + kCAPrunFetchTargets);
                } else if constexpr (kLoss == CAPloss::kFull) {
                    const char* at = reinterpret_cast<const char*>(loss + kCAPrunFetchTargets);
                    __builtin_prefetch(at);
                    __builtin_prefetch(at + 64);
                }
            }
        }
        const sCAPbranch* b[4];
        bool grounded;
        const __m256d v = RunVoltages4(e, rhsOld, br, b, &grounded);
        const __m256d Ce = _mm256_setr_pd(e[0].Ce, e[1].Ce, e[2].Ce, e[3].Ce);
        const int s = e[0].state, sc = e[0].chain;

        __m256d vC;
        if constexpr (kChain) {
            // The chains of the last load (or point): Es, Zs, Gb, Ib of each.
            const __m256d c0 = _mm256_loadu_pd(prev + sc), c1 = _mm256_loadu_pd(prev + sc + 4);
            const __m256d c2 = _mm256_loadu_pd(prev + sc + 8);
            const __m256d c3 = _mm256_loadu_pd(prev + sc + 12);
            const __m256d t0 = _mm256_unpacklo_pd(c0, c1), t1 = _mm256_unpackhi_pd(c0, c1);
            const __m256d t2 = _mm256_unpacklo_pd(c2, c3), t3 = _mm256_unpackhi_pd(c2, c3);
            const __m256d Es = _mm256_permute2f128_pd(t0, t2, 0x20);
            const __m256d Gb = _mm256_permute2f128_pd(t0, t2, 0x31);
            const __m256d Zs = _mm256_permute2f128_pd(t1, t3, 0x20);
            const __m256d Ib = _mm256_permute2f128_pd(t1, t3, 0x31);
            const __m256d iB = _mm256_add_pd(_mm256_mul_pd(Gb, v), Ib);
            vC = _mm256_sub_pd(_mm256_add_pd(v, Es), _mm256_mul_pd(Zs, iB));
        } else {
            vC = _mm256_add_pd(v, zero);  // ChainlessVoltage
        }

        // The charges and currents of the last point (lanes 0, 2, 1, 3 of the unpacks).
        const __m256d a1 = _mm256_loadu_pd(s1 + s), b1 = _mm256_loadu_pd(s1 + s + 4);
        const __m256d q1 = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a1, b1), 0xd8);
        const __m256d i1 = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a1, b1), 0xd8);
        const __m256d q0 = pred ? q1 : _mm256_mul_pd(Ce, vC);
        __m256d cur;
        if constexpr (kInt == sNIcharge::kOrder1) {
            cur = _mm256_add_pd(_mm256_mul_pd(ag0, q0), _mm256_mul_pd(ag1, q1));
        } else if constexpr (kInt == sNIcharge::kTrapezoidal2) {
            cur = _mm256_sub_pd(_mm256_mul_pd(ag0, _mm256_sub_pd(q0, q1)),
                                _mm256_mul_pd(ag1, i1));
        } else {
            const __m256d a2 = _mm256_loadu_pd(s2 + s), b2 = _mm256_loadu_pd(s2 + s + 4);
            const __m256d q2 = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a2, b2), 0xd8);
            cur = _mm256_add_pd(
                _mm256_add_pd(_mm256_mul_pd(ag0, q0), _mm256_mul_pd(ag1, q1)),
                _mm256_mul_pd(ag2, q2));
        }
        const __m256d ceqC = _mm256_sub_pd(cur, _mm256_mul_pd(ag0, q0));
        const __m256d geqC = _mm256_mul_pd(ag0, Ce);
        {
            const __m256d lo = _mm256_unpacklo_pd(q0, cur), hi = _mm256_unpackhi_pd(q0, cur);
            _mm256_storeu_pd(s0 + s, _mm256_permute2f128_pd(lo, hi, 0x20));
            _mm256_storeu_pd(s0 + s + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
        }

        // The reduction through the series resistance, and the conductances across.
        __m256d Rs = zero, gpar = zero, gleak = zero, nGb = geqC, nIb = ceqC;
        if constexpr (kLoss == CAPloss::kFull) {
            Rs = _mm256_setr_pd(loss[0].Rs, loss[1].Rs, loss[2].Rs, loss[3].Rs);
            gpar = _mm256_setr_pd(loss[0].gpar, loss[1].gpar, loss[2].gpar, loss[3].gpar);
            gleak = _mm256_setr_pd(loss[0].gleak, loss[1].gleak, loss[2].gleak, loss[3].gleak);
            loss += 4;
            const __m256d some = _mm256_cmp_pd(Rs, zero, _CMP_NEQ_UQ);
            if (_mm256_movemask_pd(some) != 0) {
                const __m256d d = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(Rs, geqC));
                nGb = _mm256_blendv_pd(geqC, _mm256_div_pd(geqC, d), some);
                nIb = _mm256_blendv_pd(ceqC, _mm256_div_pd(ceqC, d), some);
            }
        } else if constexpr (kLoss == CAPloss::kLeak) {
            gleak = _mm256_loadu_pd(leak);
            leak += 4;
        }
        if constexpr (kChain) {
            // Es 0, Zs Rs, Gb, Ib of each.
            const __m256d u0 = _mm256_unpacklo_pd(zero, Rs), u1 = _mm256_unpackhi_pd(zero, Rs);
            const __m256d u2 = _mm256_unpacklo_pd(nGb, nIb), u3 = _mm256_unpackhi_pd(nGb, nIb);
            _mm256_storeu_pd(s0 + sc, _mm256_permute2f128_pd(u0, u2, 0x20));
            _mm256_storeu_pd(s0 + sc + 4, _mm256_permute2f128_pd(u1, u3, 0x20));
            _mm256_storeu_pd(s0 + sc + 8, _mm256_permute2f128_pd(u0, u2, 0x31));
            _mm256_storeu_pd(s0 + sc + 12, _mm256_permute2f128_pd(u1, u3, 0x31));
        }
        alignas(32) double G[4], I[4];
        _mm256_store_pd(G, _mm256_add_pd(_mm256_add_pd(gpar, nGb), gleak));
        _mm256_store_pd(I, nIb);
        if (grounded)
            for (int l = 0; l < 4; l++)
                StampEntry<kDirect>(ps, e[l], 0, nullptr, G[l], I[l], CompanionOf(out, e[l]),
                                    ts);
        else
            for (int l = 0; l < 4; l++)
                StampEntry<kDirect>(ps, e[l], e[l].kind(), b[l], G[l], I[l],
                                    CompanionOf(out, e[l]), ts);
    }
    return br;
}

// By RunKind: the entries of the runs with no losses and with leaks only have no chains.
template <bool kDirect, sNIcharge::Kind kInt>
constexpr CAPrunFn kCAPruns4[4] = {LoadRun4<kDirect, kInt, CAPloss::kNone, false>,
                                   LoadRun4<kDirect, kInt, CAPloss::kLeak, false>,
                                   LoadRun4<kDirect, kInt, CAPloss::kFull, false>,
                                   LoadRun4<kDirect, kInt, CAPloss::kFull, true>};

template <bool kDirect>
const CAPrunFn* FourWideRuns(sNIcharge::Kind kind) {
    switch (kind) {
    case sNIcharge::kOrder1:
        return kCAPruns4<kDirect, sNIcharge::kOrder1>;
    case sNIcharge::kTrapezoidal2:
        return kCAPruns4<kDirect, sNIcharge::kTrapezoidal2>;
    case sNIcharge::kGear2:
        return kCAPruns4<kDirect, sNIcharge::kGear2>;
    default:
        return nullptr;
    }
}
#endif

// The four-wide loads of this pass's runs by their RunKind, or null.
const CAPrunFn* FourWideRuns(const sCAPpass& ps, const sQZthreadState* ts) {
#if defined(__x86_64__) && !CORVENA_EXTENDED
    if (!CAPfourWide || !kCAPhasAvx2) return nullptr;
    return ts->direct ? FourWideRuns<true>(ps.integ.kind) : FourWideRuns<false>(ps.integ.kind);
#else
    (void)ps;
    (void)ts;
    return nullptr;
#endif
}

// The kind of losses of a plain entry.
inline CAPloss LossOf(uint8_t kind) {
    return kind & kCAPentryLeaky   ? CAPloss::kLeak
           : kind & kCAPentryLossy ? CAPloss::kFull
                                   : CAPloss::kNone;
}

// The four-wide load of a run's entries (kCAPruns4): by the kind of losses, the entries with
// losses also by whether they have chains. An entry without losses or with leaks only that has
// a chain (an Rser so small that Rs / m is 0) is in no run.
constexpr int kCAPchainedRun = 3;
inline int RunKind(const sCAPloadEntry& e) {
    return e.chain >= 0 ? kCAPchainedRun : int(LossOf(e.kind()));
}

// Places ahead that the array walk fetches an entry, and then the state slots, matrix element
// and companion it names: the arrays and state vectors are read in order, but from
// memory after the solver's pass the processor's own fetching ahead falls short.
constexpr long kCAPfetchEntry = 48;
constexpr long kCAPfetchEntryTargets = 16;
constexpr size_t kCAPfetchFrom = 4096;

// The states, matrix element and companion an entry's load reaches, fetched for writing.
[[gnu::always_inline]] inline void PrefetchEntryTargets(const sCAPpass& ps,
                                                        const sCAPloadEntry& e,
                                                        sCAPcompanion* out) {
    __builtin_prefetch(&ps.integ.s0[e.state], 1);
    __builtin_prefetch(&ps.integ.s1[e.state]);
    if (e.chain >= 0) {
        __builtin_prefetch(&ps.integ.s0[e.chain], 1);
        if (ps.pred) __builtin_prefetch(&ps.integ.s1[e.chain]);  // the chain of the last point
    }
    __builtin_prefetch(e.diag, 1);
    __builtin_prefetch(&CompanionOf(out, e), 1);
}

// The walk over the arrays' entries; with four-wide loads (fourWide, by kind of losses) a
// run's entries are taken four at a time. The pass is copied so that the compiler may keep
// what it holds in registers (the states and matrix elements written meanwhile cannot be
// it).
template <bool kDirect, bool kFetch>
void LoadArraysOf(const sCAPpass& pass, sCAParrays& a, sQZthreadState* ts,
                  const CAPrunFn* fourWide) {
    const sCAPpass ps = pass;
    const long count = long(a.load.size());
    const sCAPloadEntry* load = a.load.data();
    const sCAPbranch* branch = a.branches.data();
    const sCAPlosses* loss = a.losses.data();
    const Real* leak = a.leaks.data();
    sCAPinstance* const* record = a.records.data();
    sCAPcompanion* out = a.tranCompanions.data();
    const sCAPloadRun* run = a.runs.data();
    const sCAPloadRun* const runsEnd = run + a.runs.size();
    long nextRun = fourWide && run != runsEnd ? run->first : count;
    for (long k = 0; k < count;) {
        if (k == nextRun) {
            const long m = run->count;
            run++;
            nextRun = run != runsEnd ? run->first : count;
            const CAPloss kind = LossOf(load[k].kind());
            branch = fourWide[RunKind(load[k])](ps, load + k, m, branch, loss, leak, out, ts,
                                                kFetch);
            if (kind == CAPloss::kFull) loss += m;
            if (kind == CAPloss::kLeak) leak += m;
            k += m;
            continue;
        }
        if constexpr (kFetch) {
            if (k + kCAPfetchEntry < count) __builtin_prefetch(&load[k + kCAPfetchEntry]);
            if (k + kCAPfetchEntryTargets < count)
                PrefetchEntryTargets(ps, load[k + kCAPfetchEntryTargets], out);
        }
        const sCAPloadEntry& e = load[k];
        const uint8_t kind = e.kind();
        const sCAPbranch* br = kind & kCAPentryBranch ? branch++ : nullptr;
        if (kind & kCAPentryRecord)
            LoadOne(pass, *record++, ts);
        else if (kind & kCAPentryLeaky)
            LoadEntry<kDirect, CAPloss::kLeak>(ps, e, kind, br, nullptr, leak++,
                                               CompanionOf(out, e), ts);
        else if (kind & kCAPentryLossy)
            LoadEntry<kDirect, CAPloss::kFull>(ps, e, kind, br, loss++, nullptr,
                                               CompanionOf(out, e), ts);
        else
            LoadEntry<kDirect, CAPloss::kNone>(ps, e, kind, br, nullptr, nullptr,
                                               CompanionOf(out, e), ts);
        k++;
    }
    a.live = true;
}

void LoadArrays(const sCAPpass& ps, sCAParrays& a, sQZthreadState* ts) {
    // A few thousand capacitors stay in the caches from one iteration to the next: fetching
    // ahead would only cost instructions there.
    const bool fetch = a.load.size() > kCAPfetchFrom;
    const CAPrunFn* fourWide = FourWideRuns(ps, ts);
    if (ts->direct)
        fetch ? LoadArraysOf<true, true>(ps, a, ts, fourWide)
              : LoadArraysOf<true, false>(ps, a, ts, fourWide);
    else
        fetch ? LoadArraysOf<false, true>(ps, a, ts, fourWide)
              : LoadArraysOf<false, false>(ps, a, ts, fourWide);
}

// The runs of the load entries (see sCAPloadRun).
void MakeRuns(sCAParrays& a) {
    a.runs.clear();
    const long count = long(a.load.size());
    auto fits = [&](long k) {
        const sCAPloadEntry& e = a.load[size_t(k)];
        return !(e.kind() & (kCAPentryRecord | kCAPentryBig)) && e.node != 0 &&
               (e.chain < 0 || LossOf(e.kind()) == CAPloss::kFull);
    };
    auto follows = [&](long k) {
        const sCAPloadEntry& e = a.load[size_t(k)];
        const sCAPloadEntry& before = a.load[size_t(k - 1)];
        return fits(k) && LossOf(e.kind()) == LossOf(before.kind()) &&
               RunKind(e) == RunKind(before) && e.state == before.state + CAPchargeStates &&
               (e.chain < 0 || e.chain == before.chain + CAPchainStates);
    };
    for (long k = 0; k < count;) {
        if (!fits(k)) {
            k++;
            continue;
        }
        long end = k + 1;
        while (end < count && follows(end)) end++;
        const long length = (end - k) / 4 * 4;
        if (length > 0) a.runs.push_back({k, length});
        k = end;
    }
}

void Make(sCAParrays& a, sGENmodel* models, const sQZinstanceIndex& ix) {
    // A record job may read the output entries of the arrays as they are.
    WaitForRecordJob();
    CAPflushCompanions();
    a.head = models;
    a.epoch = PartitionEpoch;
    a.changes = CAPchangeCount;
    a.load.clear();
    a.branches.clear();
    a.losses.clear();
    a.leaks.clear();
    a.records.clear();
    a.tranOut.clear();
    a.tranCompanions.clear();
    a.ac.clear();
    a.acValues.clear();
    a.acOut.clear();
    a.acRead = a.acNext = 0;
    a.acMade = false;
    a.trunc.clear();
    a.runs.clear();
    a.live = false;
    a.acLive = false;
    a.tranCursor = a.acCursor = 0;
    const size_t n = ix.instances.size();
    a.load.reserve(n);
    a.tranOut.reserve(n);
    a.tranCompanions.reserve(n);
    for (sGENinstance* gi : ix.instances) {
        auto* c = static_cast<sCAPinstance*>(gi);
        const auto* model = static_cast<const sCAPmodel*>(c->GENmodPtr);
        const int p = c->posNode(), ng = c->negNode();
        const uint32_t tranAt = uint32_t(a.tranOut.size());
        const bool plain =
            !model->CAPhasVc && c->CAPlser == 0.0 && !(c->CAPflags & CAP_CPAR_GIVEN);
        a.tranOut.push_back({gi, p, ng, false});
        a.tranCompanions.push_back({c->CAPg, c->CAPi});
        if (c->CAPm == 0.0) continue;
        const Real m = c->CAPm;
        const Real Ce = m * c->CAPcapac;
        const bool branch = p != 0 && ng != 0;
        Real* const diag = p != 0 ? c->CAPposPosPtr : c->CAPnegNegPtr;
        if (branch)
            a.branches.push_back({c->CAPnegNegPtr, c->CAPposNegPtr, c->CAPnegPosPtr, ng});
        a.tranOut.back().own = plain;
        const Real Rs = SeriesResistance(c, m);
        const bool lossy = !PlusZero(Rs) || !PlusZero(c->CAPgpar);
        const bool leaky = !lossy && !PlusZero(c->CAPgleak);
        uint8_t kind = plain ? 0 : kCAPentryRecord;
        if (branch) kind |= kCAPentryBranch;
        if (p == 0 && ng != 0) kind |= kCAPentryPosGround;
        if (Ce > 1000.0) kind |= kCAPentryBig;
        if (!plain) {
            a.records.push_back(c);
        } else if (lossy) {
            kind |= kCAPentryLossy;
            a.losses.push_back({Rs, c->CAPgpar, c->CAPgleak});
        } else if (leaky) {
            kind |= kCAPentryLeaky;
            a.leaks.push_back(c->CAPgleak);
        }
        a.load.push_back({diag, Ce, p != 0 ? p : ng, c->GENstate, c->CAPchainState,
                          (tranAt << 8) | kind});
        const bool special = (c->CAPflags & CAP_CPAR_GIVEN) || c->CAPlser != 0.0;
        const int q = c->GENstate + CAPqcap;
        if (special)
            a.trunc.push_back({q, 1, c});
        else if (!a.trunc.empty() && !a.trunc.back().special &&
                 a.trunc.back().first + CAPchargeStates * a.trunc.back().count == q)
            a.trunc.back().count++;
        else
            a.trunc.push_back({q, 1, nullptr});
    }
    MakeRuns(a);
}

// The AC load's entries, outputs and admittance sets of arrays that Make has just made or
// kept since: only an AC load asks for them, so that a transient or an operating point
// holds none.
void MakeAc(sCAParrays& a, const sQZinstanceIndex& ix) {
    WaitForRecordJob();
    a.ac.clear();
    a.acValues.clear();
    a.acOut.clear();
    a.acCursor = 0;
    const size_t n = ix.instances.size();
    a.ac.reserve(n);
    a.acOut.reserve(n);
    for (sGENinstance* gi : ix.instances) {
        const auto* c = static_cast<const sCAPinstance*>(gi);
        const int p = c->posNode(), ng = c->negNode();
        const uint32_t acAt = uint32_t(a.acOut.size());
        a.acOut.push_back({gi, p, ng});
        if (c->CAPm == 0.0) continue;
        const bool branch = p != 0 && ng != 0;
        Real* const diag = p != 0 ? c->CAPposPosPtr : c->CAPnegNegPtr;
        const bool acPlain = PlusZero(c->CAPrser) && PlusZero(c->CAPlser) &&
                             PlusZero(c->CAPcpar) && PlusZero(c->CAPrpar) &&
                             !((c->CAPflags & CAP_RLSHUNT_GIVEN) && c->CAPrlshunt != 0.0);
        if (!acPlain)
            a.acValues.push_back({c->CAPm, c->CAPcapac, c->CAPrser, c->CAPlser, c->CAPcpar,
                                  c->CAPrpar, c->CAPrlshunt, c->CAPflags});
        a.ac.push_back({diag, {c->CAPm, c->CAPcapac}, acAt,
                        uint8_t((acPlain ? 0 : kCAPentryRecord) |
                                (branch ? kCAPentryBranch : 0)),
                        p == 0 && ng == 0});
    }
    // Until an AC load writes them, every admittance is invalid (those of capacitors with
    // m 0, which the AC load skips, stay so).
    for (sCAPacSet& set : a.acSets) {
        set.y.assign(a.acOut.size(), sCAPacAdmittance{{0.0, 0.0}});
        set.valid.assign(a.acOut.size(), 0);
        set.omega = 0.0;
    }
    a.acMade = true;
}

// The truncation of one capacitor from its record.
template <class Least>
inline void TruncRecord(Least& least, const sCAPinstance* c) {
    least.Add(c->GENstate + CAPqcap);
    if (c->CAPflags & CAP_CPAR_GIVEN) least.Add(c->CAPextraState + CAPqpar);
    if (c->CAPlser != 0.0) least.AddWithFloor(c->CAPextraState + CAPflux, c->CAPlserFloor);
}

}  // namespace

const sCAParrays* CAParraysOf(sGENmodel* models) {
    const sQZinstanceIndex* ix = QZindexOf(models);
    // An entry numbers its output in 24 bits.
    if (!ix || ix->instances.size() >= kCAPmaxEntries) return nullptr;
    sCAParrays& a = CAParrays;
    if (a.head != models || a.epoch != PartitionEpoch || a.changes != CAPchangeCount)
        Make(a, models, *ix);
    return &a;
}

sCAParrays* CAPacArraysOf(sGENmodel* models) {
    if (!CAParraysOf(models)) return nullptr;
    sCAParrays& a = CAParrays;
    if (!a.acMade) MakeAc(a, *QZindexOf(models));
    return &a;
}

void CAPflushCompanions() {
    sCAParrays& a = CAParrays;
    if (!a.live) return;
    a.live = false;
    // An index forgotten or rebuilt since may mean that the instances are gone.
    if (a.epoch != PartitionEpoch) return;
    for (size_t k = 0; k < a.tranOut.size(); k++) {
        const sCAPtranOutput& o = a.tranOut[k];
        if (!o.own) continue;
        auto* c = const_cast<sCAPinstance*>(static_cast<const sCAPinstance*>(o.inst));
        c->CAPg = a.tranCompanions[k].g;
        c->CAPi = a.tranCompanions[k].i;
    }
}

void CAPload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const sCAPpass ps(ckt);
    const int n = QZstride(NloadThreads);
    // A load that only measures walks the records, each kept round its load, and leaves the
    // arrays' companions as they are.
    const bool measuring = ckt->CKTmeasureLoad;
    if (ps.plainTran && n == 1 && !QZorderedLoad && !measuring) {
        if (CAParraysOf(models)) {
            LoadArrays(ps, CAParrays, ts);
            return;
        }
    }
    // Every loaded record gets its companion again; the arrays hold none from now on.
    if (ts->index % n == 0 && !measuring) CAParrays.live = false;
    auto fetch = [](const sCAPinstance* c) { CAPprefetchRecord(c, &c->CAPg); };
    auto targets = [&](const sCAPinstance* c) { PrefetchLoadTargets(ps, c); };
    if (ps.plainTran) {
        auto one = [&](sCAPinstance* c, const sCAPmodel* model) {
            if (c->CAPm == 0.0) return;
            if (!model->CAPhasVc && c->CAPlser == 0.0 && !(c->CAPflags & CAP_CPAR_GIVEN))
                LoadPlain(ps, c, ts);
            else
                LoadOne(ps, c, ts);
        };
        if (measuring)
            CAPwalk(models, ts->index, n, QZorderedLoad, fetch, targets,
                    [&](sCAPinstance* c, const sCAPmodel* model) {
                        const QZkeptInstance<sCAPinstance> kept(c);
                        one(c, model);
                    });
        else
            CAPwalk(models, ts->index, n, QZorderedLoad, fetch, targets, one);
    } else {
        CAPwalk(models, ts->index, n, QZorderedLoad, fetch, targets,
                [&](sCAPinstance* c, const sCAPmodel*) {
                    if (c->CAPm == 0.0) return;
                    std::optional<QZkeptInstance<sCAPinstance>> kept;
                    if (measuring) kept.emplace(c);
                    LoadOne(ps, c, ts);
                });
    }
}

namespace {

// What the accept-step carry reads of the circuit: the solution, the charges, the step's
// integration coefficient, and the circuit for the cap of a huge capacitor's conductance.
struct sCAPcarry {
    const Real* x;
    Real* s0;
    Real ag0;
    const sCKTcircuit* ckt;
    // Whether the load of a capacitor of more than 1000 F with capacitance C held its
    // conductance at 1/gmin.
    bool Held(Real C) const { return ag0 * C > CAPmaxCompanionConductance(ckt); }
};

// The capacitor voltage at terminal voltage v, reconstructed through the chain the last load
// folded into the state slots from sc, as the next load reconstructs it (v itself without a
// chain).
[[gnu::always_inline]] inline Real CarriedVoltage(const Real* s0, int sc, Real v) {
    if (sc < 0) return ChainlessVoltage(v);
    const Real* ch = s0 + sc;
    return v + ch[CAPes] - ch[CAPzs] * (ch[CAPgb] * v + ch[CAPib]);
}

// Sets the charge in q[0] to `charge` and moves its current in q[1] with it: every formula
// integrates the present charge times ag0.
[[gnu::always_inline]] inline void CarryTo(Real* q, Real charge, Real ag0) {
    const Real dq = charge - q[0];
    q[0] = charge;
    q[1] += ag0 * dq;
}

// A plain capacitor of Ce between terminal voltage v, its charge slots at s and its chain at
// sc; one whose load held its conductance at 1/gmin (and its current at 0) keeps both.
[[gnu::always_inline]] inline void CarryPlain(const sCAPcarry& k, int s, int sc, Real Ce,
                                              bool big, Real v) {
    if (big && k.Held(Ce)) return;
    CarryTo(k.s0 + s + CAPqcap, Ce * CarriedVoltage(k.s0, sc, v), k.ag0);
}

// The flux of Lser at terminal voltage v (minus Ls times the inductor's current), the branch
// current taken through the chain the last load folded into the slots from sc and the share
// of RLshunt taken off, as the next load forms it.
[[gnu::always_inline]] inline Real CarriedFlux(const Real* s0, int sc, const sCAPinstance* c,
                                               Real m, Real v) {
    const Real* ch = s0 + sc;
    const Real iB = ch[CAPgb] * v + ch[CAPib];
    const Real iL = iB - c->CAPgshunt * ((ch[CAPzs] - SeriesResistance(c, m)) * iB - ch[CAPes]);
    return -(c->CAPlser / m) * iL;
}

// The carry of one capacitor from its record: the charge of C at its voltage through the
// chain (with voltage coefficients, by the capacitance the last load stamped times the change
// of that voltage: the charge the solution's currents balanced), the charge of Cpar at the
// terminal voltage and the flux of Lser at the branch current through the chain.
void CarryRecord(const sCAPcarry& k, const sCAPinstance* c) {
    const Real m = c->CAPm;
    if (m == 0.0) return;
    const auto* model = static_cast<const sCAPmodel*>(c->GENmodPtr);
    const Real Ce = m * c->CAPcapac;
    const Real v = k.x[c->posNode()] - k.x[c->negNode()];
    const int s = c->GENstate;
    if (model->CAPhasVc) {
        const Real vC = CarriedVoltage(k.s0, c->CAPchainState, v);
        const Real vc1 = model->CAPvc1, vc2 = model->CAPvc2;
        const Real v0 = c->CAPvCload;
        const Real Cv = Ce * (1.0 + vc1 * v0 + vc2 * v0 * v0);
        const bool held = Ce > 1000.0 && k.Held(Cv);
        if (!held) DEVcarryCharge(k.s0 + s + CAPqcap, Cv * (vC - v0), k.ag0);
    } else {
        CarryPlain(k, s, c->CAPchainState, Ce, Ce > 1000.0, v);
    }
    if (c->CAPflags & CAP_CPAR_GIVEN)
        CarryTo(k.s0 + c->CAPextraState + CAPqpar, m * c->CAPcpar * v, k.ag0);
    if (c->CAPlser != 0.0)
        CarryTo(k.s0 + c->CAPextraState + CAPflux, CarriedFlux(k.s0, c->CAPchainState, c, m, v),
                k.ag0);
}

#if defined(__x86_64__) && !CORVENA_EXTENDED
// CarryPlain for the entries of a run without chains (count a multiple of four, from e; br
// the next of the branches list), four at a time: the same operations in each lane, in its
// order, fetching ahead as the load does when fetch says. Returns the next of the branches
// list.
[[gnu::target("avx2")]] const sCAPbranch* CarryRun4(const sCAPcarry& k, const sCAPloadEntry* e,
                                                    long count, const sCAPbranch* br,
                                                    bool fetch) {
    double* const s0 = k.s0;
    const double* const x = k.x;
    const __m256d ag0 = _mm256_set1_pd(k.ag0);
    const __m256d zero = _mm256_setzero_pd();
    for (const sCAPloadEntry* const end = e + count; e != end; e += 4) {
        if (fetch) CAPfetchAhead(e, end, s0);
        const sCAPbranch* branches[4];
        bool grounded;
        const __m256d v = RunVoltages4(e, x, br, branches, &grounded);
        const __m256d Ce = _mm256_setr_pd(e[0].Ce, e[1].Ce, e[2].Ce, e[3].Ce);
        const __m256d q = _mm256_mul_pd(Ce, _mm256_add_pd(v, zero));  // ChainlessVoltage
        // The charges and currents of the last load (lanes 0, 2, 1, 3 of the unpacks).
        const int s = e[0].state;
        const __m256d a = _mm256_loadu_pd(s0 + s), b = _mm256_loadu_pd(s0 + s + 4);
        const __m256d q0 = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xd8);
        const __m256d i0 = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xd8);
        const __m256d cur = _mm256_add_pd(i0, _mm256_mul_pd(ag0, _mm256_sub_pd(q, q0)));
        const __m256d lo = _mm256_unpacklo_pd(q, cur), hi = _mm256_unpackhi_pd(q, cur);
        _mm256_storeu_pd(s0 + s, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(s0 + s + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    return br;
}
#endif

// The carry over the arrays' entries, in one pass; with four-wide loads the runs without
// chains four at a time.
void CarryArrays(const sCAPcarry& k, const sCAParrays& a) {
    const long count = long(a.load.size());
    const sCAPloadEntry* load = a.load.data();
    const sCAPbranch* branch = a.branches.data();
    const sCAPinstance* const* record = a.records.data();
    const sCAPloadRun* run = a.runs.data();
    const sCAPloadRun* const runsEnd = run + a.runs.size();
#if defined(__x86_64__) && !CORVENA_EXTENDED
    const bool fourWide = CAPfourWide && kCAPhasAvx2;
#else
    const bool fourWide = false;
#endif
    long nextRun = fourWide && run != runsEnd ? run->first : count;
    for (long i = 0; i < count;) {
        if (i == nextRun) {
            const sCAPloadRun& r = *run++;
            nextRun = run != runsEnd ? run->first : count;
#if defined(__x86_64__) && !CORVENA_EXTENDED
            if (load[i].chain < 0) {
                branch = CarryRun4(k, load + i, r.count, branch, count > long(kCAPfetchFrom));
                i += r.count;
                continue;
            }
#else
            (void)r;
#endif
        }
        const sCAPloadEntry& e = load[i++];
        const uint8_t kind = e.kind();
        const sCAPbranch* br = kind & kCAPentryBranch ? branch++ : nullptr;
        if (kind & kCAPentryRecord) {
            CarryRecord(k, *record++);
            continue;
        }
        int p, n;
        EntryNodes(e, kind, br, &p, &n);
        CarryPlain(k, e.state, e.chain, e.Ce, kind & kCAPentryBig, k.x[p] - k.x[n]);
    }
}

}  // namespace

// The accept-step carry (see DEVforEachCarried): each capacitor's charge, and its current,
// move from those of the last load to those at its solution, where the next load would put
// them; the history then holds the charge the iteration balanced.
void CAPaccept(sCKTcircuit* ckt, sGENmodel* models) {
    const Real ag0 = ckt->CKTag[0];
    if (!(ckt->CKTmode & MODETRAN) || ag0 == 0.0) return;
    if (sNIcharge::KindOf(ckt->CKTintegrateMethod, ckt->CKTorder) == sNIcharge::kUnknown) return;
    const sCAPcarry k{ckt->CKTrhs, ckt->CKTstates[0], ag0, ckt};
    if (QZstride(NtruncThreads) == 1 && !QZorderedLoad) {
        // The arrays of this point's load and truncation, as a rule still current.
        if (const sCAParrays* a = CAParraysCurrent(ckt) ? &CAParrays : CAParraysOf(models)) {
            CarryArrays(k, *a);
            return;
        }
    }
    DEVforEachCarried<sCAPinstance>(ckt, models, [&](sCAPinstance* c, const Real*, Real*, Real) {
        CarryRecord(k, c);
    });
}

static_assert(CAPchargeStates == 2, "the truncation runs are of charge pairs");
static_assert(CAPvflux == CAPflux + 1, "the flux's derivative follows it");
static_assert(!std::is_same_v<Real, double> || sizeof(sCAPloadEntry) == 32);

void CAPtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const sCKTterrPass pass(ckt);
    sCKTterrMinimum least(pass, &ts->stepLimit);
    if (QZstride(NtruncThreads) == 1 && !QZorderedLoad) {
        if (const sCAParrays* a = CAParraysOf(models)) {
            for (const sCAPtruncSpan& t : a->trunc) {
                if (t.special)
                    TruncRecord(least, t.special);
                else
                    least.AddPairs(t.first, size_t(t.count));
            }
            least.Finish();
            return;
        }
    }
    CAPwalk(models, ts->index, QZstride(NtruncThreads), QZorderedLoad,
            [](const sCAPinstance* c) { CAPprefetchRecord(c, &c->CAPextraState); },
            [](const sCAPinstance*) {}, [&](sCAPinstance* c, const sCAPmodel*) {
                if (c->CAPm != 0.0) TruncRecord(least, c);
            });
    least.Finish();
}

}  // namespace SPICE_NS
