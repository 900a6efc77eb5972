// VBIC load (branch voltages by the circuit mode, prediction, bypass, limiting, evaluation,
// charge integration, state and stamps through the thread's cache), the convergence test
// and the truncation estimate, on every thread of their passes.
#include "spice/precision.h"

#include "spice/ckt/cktterr.h"
#include "spice/ckt/dctran.h"
#include "spice/dev/devsup/devcarry.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/vbic/vbicdefs.h"
#include "spice/ni/nicharge.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

namespace SPICE_NS {

namespace {

constexpr Real kKoverQ = 8.6173423012127608e-05;

// Every element a branch stamp reaches was requested by setup.
constexpr bool StampsHaveElements() {
    auto has = [](int r, int c) { return kVBICelementIndex.at[r][c] >= 0; };
    for (const sVBICbranch& br : kVBICbranches)
        for (int j = 0; j < br.n; j++)
            for (int row : {br.a, br.b})
                for (int col : {kVBICvoltages[br.volt[j]][0], kVBICvoltages[br.volt[j]][1]})
                    if (!has(row, col)) return false;
    return true;
}
static_assert(StampsHaveElements());

// True when a current, extrapolated from its state with its stored derivatives over the
// voltage changes, differs from the stored one by more than the tolerance.
bool BranchMoved(const Real* s0, int st, const sVBICbranch& br, const Real dv[9], Real reltol,
                 Real abstol) {
    const Real I = s0[st + br.slot];
    Real hat = I;
    for (int j = 0; j < br.n; j++) hat += s0[st + br.deriv[j]] * dv[br.volt[j]];
    return std::fabs(hat - I) > reltol * std::max(std::fabs(hat), std::fabs(I)) + abstol;
}

// What a load that may repeat the last one's additions must find as that one did, besides
// the instance's own voltages: the same for every instance of a pass.
struct sVBICpassKey {
    const sCKTcircuit* ckt;
    long mode;
    Real gmin, gmax, time, delta, deltaOld;
    const Real *s0, *s1, *s2;  // the integration formula: its state vectors and coefficients
    Real ag0, ag1, ag2;
    int kind;

    bool Same(const sVBICpassKey& o) const {
        return ckt == o.ckt && mode == o.mode && SameBits(gmin, o.gmin) &&
               SameBits(gmax, o.gmax) && SameBits(time, o.time) && SameBits(delta, o.delta) &&
               SameBits(deltaOld, o.deltaOld) && s0 == o.s0 && s1 == o.s1 && s2 == o.s2 &&
               kind == o.kind && SameBits(ag0, o.ag0) && SameBits(ag1, o.ag1) &&
               SameBits(ag2, o.ag2);
    }
};


uint64_t PassNumberOf(const sCKTcircuit* ckt, const sNIcharge& f) {
    return PassNumber(sVBICpassKey{ckt, ckt->CKTmode, ckt->CKTgmin, ckt->CKTgmax, ckt->CKTtime,
                       ckt->CKTdelta, ckt->CKTdeltaOld[1], f.s0, f.s1, f.s2, f.ag0, f.ag1,
                       f.ag2, int(f.kind)});
}

// Direct: the thread adds straight into the matrix for the whole pass (each addition in the
// order the paired cache entries would make it), else through its stamp cache.
// f is the integration formula of the pass.
template <bool Direct>
void LoadOne(sCKTcircuit* ckt, const sNIcharge& formula, uint64_t pass, const sVBICmodel* m,
             sVBICinstance* q, sQZthreadState* ts) {
    // A copy of its own, which no store into the state vectors can reach: its fields stay in
    // registers.
    const sNIcharge f = formula;
    if constexpr (!Direct) QZmakeRoom(ts, kVBICentries);
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    Real* s2 = ckt->CKTstates[2];
    const int st = q->GENstate;
    const Real* x = ckt->CKTrhsOld;
    const Real P = m->VBICtype;
    const bool off = q->VBICflags & VBIC_OFF;
    const int* node = q->VBICnodes;
    auto diff = [&](int a, int b) { return P * (x[node[a]] - x[node[b]]); };

    Real v[9];
    Real vbe, vbc;
    bool normal = false;
    auto fromSolution = [&] {
        for (int k = 0; k < 9; k++) v[k] = diff(kVBICvoltages[k][0], kVBICvoltages[k][1]);
    };
    if (mode & INITSMSIG) {
        for (int k = 0; k < 9; k++) v[k] = s0[st + k];
        vbe = diff(VBIC_B, VBIC_E);
        vbc = diff(VBIC_B, VBIC_C);
    } else if (mode & INITTRAN) {
        for (int k = 0; k < 9; k++) v[k] = s1[st + k];
        vbe = diff(VBIC_B, VBIC_E);
        vbc = (mode & MODETRAN) && (mode & MODEUIC) ? P * (q->VBICicVBE - q->VBICicVCE)
                                                    : diff(VBIC_B, VBIC_C);
    } else if ((mode & INITJCT) && (mode & MODETRANOP) && (mode & MODEUIC)) {
        std::fill(v, v + 9, Real(0.0));
        v[VBICvbei] = v[VBICvbex] = vbe = P * q->VBICicVBE;
        v[VBICvbci] = v[VBICvbcx] = vbc = P * (q->VBICicVBE - q->VBICicVCE);
    } else if ((mode & INITJCT) || ((mode & INITFIX) && off)) {
        std::fill(v, v + 9, Real(0.0));
        vbe = vbc = 0.0;
        if ((mode & INITJCT) && !off) {
            v[VBICvbei] = v[VBICvbex] = vbe = P * q->VBICvcrit;
            v[VBICvbcp] = -(P * q->VBICvcrit);
        }
    } else {
        normal = true;
        if (mode & INITPRED) {
            const Real xfact = ckt->CKTdelta / ckt->CKTdeltaOld[1];
            for (int k = 0; k < 9; k++)
                v[k] = (1.0 + xfact) * s1[st + k] - xfact * s2[st + k];
            // The limiting reference of the predicted step.
            const int last = Build::kExtended ? VBICvbcp : VBICirbp_Vbci;
            for (int k = 0; k <= last; k++) s0[st + k] = s1[st + k];
            if constexpr (!Build::kExtended)
                for (int k = VBICibcp; k <= VBICiccp_Vbcp; k++) s0[st + k] = s1[st + k];
        } else {
            fromSolution();
        }
        vbe = diff(VBIC_B, VBIC_E);
        vbc = diff(VBIC_B, VBIC_C);
    }

    // Bypass: the voltages and the extrapolated currents have settled.
    bool bypassed = false;
    if (normal && ckt->CKTbypass && !(mode & INITPRED)) {
        const Real rel = ckt->CKTreltol;
        bypassed = true;
        Real dv[9];
        for (int k = 0; k < 9 && bypassed; k++) {
            const Real old = s0[st + k];
            dv[k] = v[k] - old;
            bypassed = std::fabs(dv[k]) <
                       rel * std::max(std::fabs(v[k]), std::fabs(old)) + ckt->CKTvoltTol;
        }
        for (int b = 0; b < 11 && bypassed; b++) {
            const sVBICbranch& br = kVBICbranches[b];
            const Real I = s0[st + br.slot];
            Real hat = I;
            for (int j = 0; j < br.n; j++) hat += s0[st + br.deriv[j]] * dv[br.volt[j]];
            bypassed = std::fabs(hat - I) <
                       rel * std::max(std::fabs(hat), std::fabs(I)) + ckt->CKTabstol;
        }
    }

    // The slot values the stamps use: this pass's, or state 0's when bypassed.
    Real cur[kVBICnumStates];
    Real gqbeo = 0.0, gqbco = 0.0, cqbcx = 0.0, gqbcx = 0.0;
    Real gcx, gbx, ge, gs;
    const Real sz = q->VBICarea * q->VBICm;
    bool keep = false;  // whether this load's additions may be repeated
    if (bypassed) {
        q->VBICsolved = false;
        q->VBICrepeat.kept = false;
        for (int k = 0; k < kVBICnumStates; k++) cur[k] = s0[st + k];
        gqbeo = s0[st + VBICgqbeo];
        gqbco = s0[st + VBICgqbco];
        gcx = sz / q->tRCX;
        gbx = sz / q->tRBX;
        ge = sz / q->tRE;
        gs = sz / q->tRS;
    } else {
        signed char limited = 0;
        const bool solved = normal && !(mode & INITPRED);
        // A transient iterate that moves none of the instance's voltages by more than the
        // rounding of its node voltages (8 ulp of the largest) leaves them where the last
        // load from the solution had them: the device is at rest, and its last evaluation
        // holds. Only when all of them rest: one held while another moves would keep a
        // charge's companion current off by its conductance times the rounding it dropped.
        if (solved && q->VBICsolved && (mode & MODETRAN)) {
            Real scale = 0.0;
            for (int k = 0; k < kVBICnodes; k++) scale = std::max(scale, std::fabs(x[node[k]]));
            constexpr Real kRounding = 8.0 * std::numeric_limits<Real>::epsilon();
            auto still = [&](Real now, Real last) {
                return std::fabs(now - last) <=
                       kRounding * std::max(std::max(scale, std::fabs(now)), std::fabs(last));
            };
            bool atRest = still(vbe, q->VBICvbeLast) && still(vbc, q->VBICvbcLast);
            for (int k = 0; k < 9; k++) atRest = atRest && still(v[k], s0[st + k]);
            if (atRest) {
                for (int k = 0; k < 9; k++) v[k] = s0[st + k];
                vbe = q->VBICvbeLast;
                vbc = q->VBICvbcLast;
            }
        }
        // The same voltages as the last load from the solution, which limited none, in the
        // same pass: its evaluation, integration and additions again.
        auto& R = q->VBICrepeat;
        if (solved && R.kept && R.pass == pass && q->VBICsolved &&
            SameBits(vbe, q->VBICvbeLast) && SameBits(vbc, q->VBICvbcLast)) {
            bool same = true;
            for (int k = 0; k < 9; k++) same = same && SameBits(v[k], s0[st + k]);
            if (same) {
                Real* rhs = ckt->CKTrhs;
                QZpairStamper pairs(ts);  // an even count: no odd one out
                auto put = [&](Real* p, Real value) {
                    if constexpr (Direct) *p += value;
                    else pairs.Add(p, value);
                };
                #pragma GCC unroll 51
                for (int k = 0; k < kVBICnumElements; k++) put(q->VBICmatrixPtr[k], R.acc[k]);
                #pragma GCC unroll 11
                for (int k = 0; k < kVBICnodes; k++) put(&rhs[node[k]], R.racc[k]);
                return;
            }
        }
        R.kept = false;
        q->VBICsolved = solved;
        q->VBICvbeLast = vbe;
        q->VBICvbcLast = vbc;
        if (normal) {
            const Real vt = q->VBICtemp * kKoverQ, vcrit = q->VBICvcrit;
            auto limit = [&](int k) __attribute__((always_inline)) {
                v[k] = DEVpnjlim(v[k], s0[st + k], vt, vcrit, &limited);
            };
            limit(VBICvbei);
            limit(VBICvbex);
            limit(VBICvbci);
            limit(VBICvbcx);
            limit(VBICvbep);
            limit(VBICvbcp);
        }
        const bool charges = (mode & (MODETRAN | MODEAC | INITSMSIG)) ||
                             ((mode & MODETRANOP) && (mode & MODEUIC));
        // The evaluation is a function of these values alone (and of the parameters, whose
        // changes clear the kept one): the same values to the bit give the kept results.
        auto& K = q->VBICkept;
        const Real gmin = ckt->CKTgmin, gmax = ckt->CKTgmax;
        bool same = K.valid && K.charges == charges && SameBits(K.gmin, gmin) &&
                    SameBits(K.gmax, gmax) && SameBits(K.vbe, vbe) && SameBits(K.vbc, vbc);
        for (int k = 0; k < 9; k++) same = same && SameBits(K.v[k], v[k]);
        if (!same) {
            VBICevaluate(m, q, v, vbe, vbc, gmin, gmax, charges, &K.e);
            for (int k = 0; k < 9; k++) K.v[k] = v[k];
            K.vbe = vbe;
            K.vbc = vbc;
            K.gmin = gmin;
            K.gmax = gmax;
            K.charges = charges;
            K.valid = true;
        }
        const sVBICeval& e = K.e;
        gcx = e.gcx;
        gbx = e.gbx;
        ge = e.ge;
        gs = e.gs;
        for (int k = 0; k < 9; k++) cur[k] = v[k];
        for (int k = VBICibe; k <= VBICirbp_Vbci; k++) cur[k] = e.i[k - VBICibe];
        for (int k = VBICibcp; k <= VBICiccp_Vbcp; k++) cur[k] = e.ip[k - VBICibcp];
        cur[VBICcqbeo] = s0[st + VBICcqbeo];
        cur[VBICcqbco] = s0[st + VBICcqbco];

        if (charges) {
            q->VBICcapbe = e.cbe;
            q->VBICcapbex = e.cbex;
            q->VBICcapbc = e.cbc;
            q->VBICcapbcx = e.cbcx;
            q->VBICcapbep = e.cbep;
            q->VBICcapbcp = e.cbcp;
            static constexpr int qslot[8] = {VBICqbe, VBICqbex, VBICqbc, VBICqbcx,
                                             VBICqbep, VBICqbeo, VBICqbco, VBICqbcp};
            s0[st + VBICqbe] = e.qbe;
            s0[st + VBICqbex] = e.qbex;
            s0[st + VBICqbc] = e.qbc;
            s0[st + VBICqbcx] = e.qbcx;
            s0[st + VBICqbep] = e.qbep;
            s0[st + VBICqbeo] = e.qbeo;
            s0[st + VBICqbco] = e.qbco;
            s0[st + VBICqbcp] = e.qbcp;
            if (mode & INITSMSIG) {
                s0[st + VBICcqbe] = e.cbe;
                s0[st + VBICcqbeci] = e.cbeci;
                s0[st + VBICcqbex] = e.cbex;
                s0[st + VBICcqbc] = e.cbc;
                s0[st + VBICcqbcx] = e.cbcx;
                s0[st + VBICcqbep] = e.cbep;
                s0[st + VBICcqbepci] = e.cbepci;
                s0[st + VBICcqbeo] = e.cbeo;
                s0[st + VBICcqbco] = e.cbco;
                s0[st + VBICcqbcp] = e.cbcp;
                return;
            }
            if (!((mode & MODETRANOP) && (mode & MODEUIC))) {
                if (mode & INITTRAN)
                    for (int k : qslot) s1[st + k] = s0[st + k];
                // Each charge's companion joins the branch current of its junction; Qbcx
                // keeps a branch of its own.
                // What NIintegrate gives: the current into the state, the conductance
                // (0 for an unknown formula).
                auto integrate = [&](int qs, Real cap) __attribute__((always_inline)) {
                    return f.Current(st + qs) ? f.ag0 * cap : Real(0.0);
                };
                auto fold = [&](int qs, Real cap, int is, int gs) __attribute__((always_inline)) {
                    const Real geq = integrate(qs, cap);
                    cur[is] += s0[st + qs + 1];
                    cur[gs] += geq;
                };
                fold(VBICqbe, e.cbe, VBICibe, VBICibe_Vbei);
                fold(VBICqbex, e.cbex, VBICibex, VBICibex_Vbex);
                fold(VBICqbc, e.cbc, VBICibc, VBICibc_Vbci);
                gqbcx = integrate(VBICqbcx, e.cbcx);
                cqbcx = s0[st + VBICcqbcx];
                fold(VBICqbep, e.cbep, VBICibep, VBICibep_Vbep);
                fold(VBICqbcp, e.cbcp, VBICibcp, VBICibcp_Vbcp);
                if (mode & INITTRAN)
                    for (int k : {VBICcqbe, VBICcqbex, VBICcqbc, VBICcqbcx, VBICcqbep,
                                  VBICcqbcp})
                        s1[st + k] = s0[st + k];
            }
        }

        if (limited && !((mode & INITFIX) && off)) {
            ckt->CKTnoncon++;
            ckt->CKTtroubleElt = q;
        }
        keep = solved && !limited;

        if (mode & (MODETRAN | MODEAC)) {
            Real ceq;
            f.Integrate(&gqbeo, &ceq, e.cbeo, st + VBICqbeo);
            f.Integrate(&gqbco, &ceq, e.cbco, st + VBICqbco);
            if (mode & INITTRAN) {
                s1[st + VBICcqbeo] = s0[st + VBICcqbeo];
                s1[st + VBICcqbco] = s0[st + VBICcqbco];
            }
        }
        cur[VBICcqbeo] = s0[st + VBICcqbeo];
        cur[VBICcqbco] = s0[st + VBICcqbco];

        std::memcpy(s0 + st, cur, sizeof(Real) * (VBICirbp_Vbci + 1));
        s0[st + VBICgqbeo] = gqbeo;
        s0[st + VBICgqbco] = gqbco;
        for (int k = VBICibcp; k <= VBICiccp_Vbcp; k++) s0[st + k] = cur[k];
    }

    // What the charge branches of their own carry, for the terminal currents.
    q->VBICiqbeo = cur[VBICcqbeo];
    q->VBICiqbco = cur[VBICcqbco];
    q->VBICiqbcx = cqbcx;

    // Stamps: the contributions to each element and to each node's right-hand side are
    // summed first and added to the matrix once (62 additions, 31 cache entries).
    Real acc[kVBICnumElements] = {};
    Real racc[kVBICnodes] = {};
    auto add = [&](int r, int c, Real v) { acc[kVBICelementIndex.at[r][c]] += v; };
    // A two-node charge branch a to b controlled by its own voltage.
    auto charge = [&](int a, int b, Real I, Real g, Real vab) {
        const Real ieq = P * (I - g * vab);
        racc[a] -= ieq;
        racc[b] += ieq;
        add(a, a, g);
        add(b, b, g);
        add(a, b, -g);
        add(b, a, -g);
    };
    auto resistor = [&](int a, int b, Real g) {
        add(a, a, g);
        add(b, b, g);
        add(b, a, -g);
        add(a, b, -g);
    };
    // A branch whose current and derivatives are all zero (the parasitic transport without
    // isp, a charge branch without its capacitance) adds nothing: its zeros leave every sum
    // as it is, so it is left out.
    auto none = [](auto... values) { return ((values == 0.0) & ...); };
    // One branch of the table; the index is a constant so that its nodes and elements are.
    auto branch = [&]<int index>() {
        constexpr sVBICbranch br = kVBICbranches[index];
        Real ieq = cur[br.slot];
        #pragma GCC unroll 3
        for (int j = 0; j < br.n; j++) ieq -= cur[br.deriv[j]] * cur[br.volt[j]];
        ieq *= P;
        // Unrolled, every element is a constant of the table.
        #pragma GCC unroll 2
        for (int side = 0; side < 2; side++) {
            const int row = side == 0 ? br.a : br.b;
            const Real sign = side == 0 ? 1.0 : -1.0;
            racc[row] -= sign * ieq;
            #pragma GCC unroll 3
            for (int j = 0; j < br.n; j++) {
                const Real g = cur[br.deriv[j]];
                add(row, kVBICvoltages[br.volt[j]][0], sign * g);
                add(row, kVBICvoltages[br.volt[j]][1], -sign * g);
            }
        }
    };
    if (!none(cur[VBICcqbeo], gqbeo)) charge(VBIC_B, VBIC_E, cur[VBICcqbeo], gqbeo, vbe);
    if (!none(cur[VBICcqbco], gqbco)) charge(VBIC_B, VBIC_C, cur[VBICcqbco], gqbco, vbc);
    if (!none(cqbcx, gqbcx)) charge(VBIC_BI, VBIC_CX, cqbcx, gqbcx, cur[VBICvbcx]);
    // Ibe, Ibex, Itzf, Itzr, Ibc, Ibep.
    branch.template operator()<0>();
    branch.template operator()<1>();
    branch.template operator()<2>();
    branch.template operator()<3>();
    branch.template operator()<4>();
    branch.template operator()<5>();
    resistor(VBIC_C, VBIC_CX, gcx);
    branch.template operator()<6>();  // Irci
    resistor(VBIC_B, VBIC_BX, gbx);
    branch.template operator()<7>();  // Irbi
    resistor(VBIC_E, VBIC_EI, ge);
    branch.template operator()<8>();  // Irbp
    branch.template operator()<9>();  // Ibcp
    if (!none(cur[VBICiccp], cur[VBICiccp_Vbep], cur[VBICiccp_Vbci], cur[VBICiccp_Vbcp]))
        branch.template operator()<10>();  // Iccp
    resistor(VBIC_S, VBIC_SI, gs);

    Real* rhs = ckt->CKTrhs;
    QZpairStamper pairs(ts);  // an even count: no odd one out
    auto put = [&](Real* p, Real v) {
        if constexpr (Direct) *p += v;
        else pairs.Add(p, v);
    };
    #pragma GCC unroll 51
    for (int k = 0; k < kVBICnumElements; k++) put(q->VBICmatrixPtr[k], acc[k]);
    #pragma GCC unroll 11
    for (int k = 0; k < kVBICnodes; k++) put(&rhs[node[k]], racc[k]);
    if (keep) {
        auto& R = q->VBICrepeat;
        std::memcpy(R.acc, acc, sizeof acc);
        std::memcpy(R.racc, racc, sizeof racc);
        R.pass = pass;
        R.kept = true;
    }
}

}  // namespace

void VBICload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int stride = QZstride(NloadThreads);
    const sNIcharge f(ckt);
    const uint64_t pass = PassNumberOf(ckt, f);
    if (ts->direct) {
        QZloadSlotInstances<sVBICinstance>(models, ckt->CKTmeasureLoad, ts, stride, [&](sVBICinstance* q) {
            LoadOne<true>(ckt, f, pass, static_cast<const sVBICmodel*>(q->GENmodPtr), q, ts);
        });
        return;
    }
    QZloadSlotInstances<sVBICinstance>(models, ckt->CKTmeasureLoad, ts, stride, [&](sVBICinstance* q) {
        LoadOne<false>(ckt, f, pass, static_cast<const sVBICmodel*>(q->GENmodPtr), q, ts);
    });
}

void VBICconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int n = QZstride(NconvThreads);
    const Real* x = ckt->CKTrhs;
    const Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sVBICmodel*>(models); m;
         m = static_cast<sVBICmodel*>(m->GENnextModel)) {
        const Real P = m->VBICtype;
        int pos = 0;
        for (auto* gi = m->GENinstances; gi; gi = gi->GENnextInstance, pos++) {
            if (pos % n != ts->index % n) continue;
            if (ckt->CKTnoncon != 0) break;
            auto* q = static_cast<sVBICinstance*>(gi);
            const int st = q->GENstate;
            const int* node = q->VBICnodes;
            Real dv[9];
            for (int k = 0; k < 9; k++)
                dv[k] = P * (x[node[kVBICvoltages[k][0]]] - x[node[kVBICvoltages[k][1]]]) -
                        s0[st + k];
            for (const sVBICbranch& br : kVBICbranches)
                if (BranchMoved(s0, st, br, dv, ckt->CKTreltol, ckt->CKTabstol)) {
                    ckt->CKTnoncon = 1;
                    ckt->CKTtroubleElt = q;
                    return;
                }
        }
    }
}

// The pass reads the tolerances and the step history once and takes one root for the
// thread's whole run.
// The accept-step carry (see DEVforEachCarried) of the eight charges, each by the capacitance
// its companion stamped in its own branch voltage. A formula the load does not integrate
// leaves the charges as they are; models without capacitances or transit times have none.
void VBICaccept(sCKTcircuit* ckt, sGENmodel* models) {
    if (sNIcharge::KindOf(ckt->CKTintegrateMethod, ckt->CKTorder) == sNIcharge::kUnknown) return;
    auto charged = [](const sGENmodel* g) {
        const auto* m = static_cast<const sVBICmodel*>(g);
        for (Real c : {m->cje, m->cjc, m->cjep, m->cjcp, m->cbeo, m->cbco, m->tf, m->tr, m->qco,
                       m->ccso})
            if (c != 0.0) return true;
        return false;
    };
    DEVforEachCarried<sVBICinstance>(ckt, models, charged, [](sVBICinstance* q, const Real* x,
                                                              Real* s0, Real ag0) {
        const Real P = static_cast<const sVBICmodel*>(q->GENmodPtr)->VBICtype;
        const int* node = q->VBICnodes;
        Real* s = s0 + q->GENstate;
        auto diff = [&](int a, int b) { return P * (x[node[a]] - x[node[b]]); };
        auto change = [&](int k) {
            return diff(kVBICvoltages[k][0], kVBICvoltages[k][1]) - s[k];
        };
        DEVcarryCharge(s + VBICqbe, q->VBICcapbe * change(VBICvbei), ag0);
        DEVcarryCharge(s + VBICqbex, q->VBICcapbex * change(VBICvbex), ag0);
        DEVcarryCharge(s + VBICqbc, q->VBICcapbc * change(VBICvbci), ag0);
        DEVcarryCharge(s + VBICqbcx, q->VBICcapbcx * change(VBICvbcx), ag0);
        DEVcarryCharge(s + VBICqbep, q->VBICcapbep * change(VBICvbep), ag0);
        DEVcarryCharge(s + VBICqbcp, q->VBICcapbcp * change(VBICvbcp), ag0);
        DEVcarryCharge(s + VBICqbeo, s[VBICgqbeo] / ag0 * (diff(VBIC_B, VBIC_E) - q->VBICvbeLast),
                       ag0);
        DEVcarryCharge(s + VBICqbco, s[VBICgqbco] / ag0 * (diff(VBIC_B, VBIC_C) - q->VBICvbcLast),
                       ag0);
    });
}

static_assert(VBICcqbe == VBICqbe + 1 && VBICcqbex == VBICqbex + 1 &&
                  VBICcqbc == VBICqbc + 1 && VBICcqbcx == VBICqbcx + 1 &&
                  VBICcqbep == VBICqbep + 1 && VBICcqbcp == VBICqbcp + 1 &&
                  VBICcqbeo == VBICqbeo + 1 && VBICcqbco == VBICqbco + 1,
              "each charge's current follows it");

[[gnu::flatten]] void VBICtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const sCKTterrPass pass(ckt);
    sCKTterrMinimum least(pass, &ts->stepLimit);
    QZforSlotInstances<sVBICinstance>(models, ts, QZstride(NtruncThreads), [&](sVBICinstance* q) {
        const int st = q->GENstate;
        for (int k : {VBICqbe, VBICqbex, VBICqbc, VBICqbcx, VBICqbep, VBICqbeo, VBICqbco,
                      VBICqbcp})
            least.Add(st + k);
    });
    least.Finish();
}

}  // namespace SPICE_NS
