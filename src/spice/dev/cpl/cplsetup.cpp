// Coupled lines: setup, destroy and the step limit.
#include "spice/precision.h"

#include "spice/ckt/dctran.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/cpl/cpldefs.h"
#include "spice/dev/cpl/cplcheck.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/vsrc/srcwave.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

namespace SPICE_NS {

namespace {

// The equation number of the node of that name (the last of that name), or -1.
int NodeNamed(sCKTcircuit* ckt, const char* name) {
    int number = -1;
    for (sCKTnode* node = ckt->CKTnodes; node; node = node->next)
        if (node->name && name && std::strcmp(node->name, name) == 0) number = node->number;
    return number;
}

// The shortest time scale of a source's waveform: a PULSE's edges, the PWL segments along
// which it changes, the half period of a SIN (of an SFFM at its highest frequency), an
// EXP's time constants; 0 for none.
Real FastestEdge(const sSRCwaveRef& w) {
    const Real* c = *w.coeffs;
    const int count = c ? *w.count : 0;
    Real fastest = 0.0;
    auto take = [&](Real t) {
        if (t > 0.0 && std::isfinite(t) && (fastest == 0.0 || t < fastest)) fastest = t;
    };
    auto at = [&](int k) { return k < count ? c[k] : Real(0.0); };
    switch (*w.kind) {
    case SRC_PULSE:
        take(at(3));
        take(at(4));
        break;
    case SRC_SINE:
        if (at(2) > 0.0) take(0.5 / at(2));
        break;
    case SRC_EXP:
        take(at(3));
        take(at(5));
        break;
    case SRC_SFFM:
        if (at(2) > 0.0) take(0.5 / (at(2) + std::fabs(at(3)) * std::fabs(at(4))));
        break;
    case SRC_PWL:
        for (int k = 0; k + 3 < count; k += 2)
            if (c[k + 3] != c[k + 1]) take(c[k + 2] - c[k]);
        break;
    default:
        break;
    }
    return fastest;
}

// The sources' fastest edge in a transient (0 outside one, or where no source has an edge).
Real FastestDrive(sCKTcircuit* ckt) {
    if (!TheJob || TheJob->JOBtype != ANAL_TRAN) return 0.0;
    Real fastest = 0.0;
    auto take = [&](Real t) {
        if (t > 0.0 && (!(fastest > 0.0) || t < fastest)) fastest = t;
    };
    DEVforEach<sVSRCinstance>(ckt->CKThead[DEV_VSRC], [&](sVSRCinstance* v) { take(FastestEdge(v->wave())); });
    DEVforEach<sISRCinstance>(ckt->CKThead[DEV_ISRC], [&](sISRCinstance* i) { take(FastestEdge(i->wave())); });
    return fastest;
}

// The run's finest time scale a line must carry: a transient's step, or the sources' fastest
// edge where that is shorter (0 outside a transient).
Real FinestTime(sCKTcircuit* ckt, Real drive) {
    if (!TheJob || TheJob->JOBtype != ANAL_TRAN) return 0.0;
    const Real step = static_cast<const sTRANan*>(TheJob)->TRANstep;
    return drive > 0.0 && (!(step > 0.0) || drive < step) ? drive : step;
}

// The transient's span (0 outside one).
Real RunSpan() {
    if (!TheJob || TheJob->JOBtype != ANAL_TRAN) return 0.0;
    return static_cast<const sTRANan*>(TheJob)->TRANfinalTime;
}

// The transient's largest step (0 outside one or where none is given).
Real RunMaxStep(const sCKTcircuit* ckt) {
    if (!TheJob || TheJob->JOBtype != ANAL_TRAN) return 0.0;
    return TRANlargestStep(ckt, static_cast<const sTRANan*>(TheJob));
}

// Sets up one line; `built` is a line of the same model set up before it, whose sections,
// check and DC two-port serve a line of its conductors and length as they are.
bool SetupOne(MatrixFrame* matrix, sCPLmodel* m, sCPLinstance* t, sCKTcircuit* ckt,
              const sCPLinstance* built, Real builtLength, Real* lengthOut) {
    const int n = t->CPLdimension;
    if (n < 1 || n > kCPLmaxConductors || t->CPLnumPos != n || t->CPLnumNeg != n) {
        SpiceError("CPL: %s: a coupled line needs 1 to %d conductors, each with a near-end and "
                   "a far-end node",
                   Cap(t->GENname), kCPLmaxConductors);
        return false;
    }
    sCPLline line;
    if (!CPLcheckLine(m, t, &line)) return false;
    for (int k = 0; k < n; k++) {
        t->CPLposNodes[k] = NodeNamed(ckt, t->CPLposNames[k]);
        t->CPLnegNodes[k] = NodeNamed(ckt, t->CPLnegNames[k]);
        if (t->CPLposNodes[k] < 0 || t->CPLnegNodes[k] < 0) {
            SpiceError("CPL: %s: node %s is not in the circuit", Cap(t->GENname),
                       t->CPLposNodes[k] < 0 ? t->CPLposNames[k] : t->CPLnegNames[k]);
            return false;
        }
        if (t->CPLbranch1[k] == 0) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "branch1_%d", k);
            t->CPLbranch1[k] = CKTmkCur(ckt, t->GENname, suffix)->number;
        }
        if (t->CPLbranch2[k] == 0) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "branch2_%d", k);
            t->CPLbranch2[k] = CKTmkCur(ckt, t->GENname, suffix)->number;
        }
    }
    std::free(t->CPLownPtrs);
    std::free(t->CPLpairPtrs);
    t->CPLownPtrs = static_cast<Real**>(std::calloc(size_t(8 * n), sizeof(Real*)));
    t->CPLpairPtrs = static_cast<Real**>(std::calloc(size_t(8 * n * n), sizeof(Real*)));
    for (int k = 0; k < n; k++) {
        const int p = t->CPLposNodes[k], q = t->CPLnegNodes[k];
        const int b1 = t->CPLbranch1[k], b2 = t->CPLbranch2[k];
        Real** own = t->CPLownPtrs + 8 * k;
        own[0] = spGetElement(matrix, b1, b1);
        own[1] = spGetElement(matrix, b2, b2);
        own[2] = spGetElement(matrix, p, b1);
        own[3] = spGetElement(matrix, q, b2);
        own[4] = spGetElement(matrix, p, p);
        own[5] = spGetElement(matrix, q, q);
        own[6] = spGetElement(matrix, p, q);
        own[7] = spGetElement(matrix, q, p);
        AddFloatingNodeConnection(p, q);
        for (int j = 0; j < n; j++) {
            Real** pair = t->CPLpairPtrs + 8 * (k * n + j);
            const int pj = t->CPLposNodes[j], qj = t->CPLnegNodes[j];
            pair[0] = spGetElement(matrix, b1, pj);
            pair[1] = spGetElement(matrix, b2, qj);
            pair[2] = spGetElement(matrix, b1, qj);
            pair[3] = spGetElement(matrix, b2, pj);
            pair[4] = spGetElement(matrix, b1, t->CPLbranch2[j]);
            pair[5] = spGetElement(matrix, b2, t->CPLbranch1[j]);
            // The couplings of one end's currents among themselves: a conductor's own are
            // there already; those between conductors only where the DC two-port needs them.
            pair[6] = j == k ? own[0] : nullptr;
            pair[7] = j == k ? own[1] : nullptr;
        }
    }

    const std::vector<Real>& R = line.R;
    const std::vector<Real>& L = line.L;
    const std::vector<Real>& G = line.G;
    const std::vector<Real>& C = line.C;
    const Real length = line.length;
    *lengthOut = length;

    delete t->CPLstate;
    t->CPLstate = new sCPLstate();
    sCPLstate& s = *t->CPLstate;
    s.n = n;
    const sCPLstate* same =
        built && built->CPLstate && built->CPLstate->n == n && builtLength == length
            ? built->CPLstate
            : nullptr;
    if (same) {
        s = *same;
    } else if (const Real drive = FastestDrive(ckt);
               !CPLmodel(n, R.data(), L.data(), G.data(), C.data(), length, &s, Cap(t->GENname),
                         FinestTime(ckt, drive), RunSpan(), drive, RunMaxStep(ckt))) {
        return false;
    }
    // A DC two-port without an admittance couples one end's currents among themselves.
    if (!s.admittance)
        for (int k = 0; k < n; k++)
            for (int j = 0; j < n; j++) {
                if (j == k) continue;
                Real** pair = t->CPLpairPtrs + 8 * (k * n + j);
                pair[6] = spGetElement(matrix, t->CPLbranch1[k], t->CPLbranch1[j]);
                pair[7] = spGetElement(matrix, t->CPLbranch2[k], t->CPLbranch2[j]);
            }
    // The AC's matrices.
    for (auto [to, from] : {std::pair{&s.R, &R}, {&s.L, &L}, {&s.G, &G}, {&s.C, &C}}) {
        *to = *from;
        for (Real& v : *to) v *= length;
    }
    // A maximum step already held (by an earlier analysis) that exceeds a mode delay.
    for (int k = 0; k < n; k++) {
        if (ckt->CKTmaxStep > s.taul[k] * 1e-12) {
            SpiceError("Tau of coupled lines is larger than max time step");
            return false;
        }
    }
    t->CPLflags = uint8_t(t->CPLflags & ~CPL_HISTORY_STARTED);
    return true;
}

}  // namespace

Real CPLfastestDrive(sCKTcircuit* ckt) { return FastestDrive(ckt); }

void CPLsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int*) {
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        auto* m = static_cast<sCPLmodel*>(gm);
        const sCPLinstance* built = nullptr;
        Real builtLength = 0.0;
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* t = static_cast<sCPLinstance*>(gi);
            Real length = 0.0;
            if (!SetupOne(matrix, m, t, ckt, built, builtLength, &length)) return;
            built = t;
            builtLength = length;
        }
    }
}

void CPLdestroy(sGENmodel** models) {
    if (!models) return;
    for (sGENmodel* gm = *models; gm; gm = gm->GENnextModel) {
        auto* m = static_cast<sCPLmodel*>(gm);
        for (Real** v : {&m->CPLr, &m->CPLl, &m->CPLc, &m->CPLg}) {
            std::free(*v);
            *v = nullptr;
        }
    }
    DEVdestroyModels<sCPLinstance>(models, 0, [](sCPLinstance* t) {
        for (int k = 0; k < t->CPLnumPos; k++) std::free(t->CPLposNames[k]);
        for (int k = 0; k < t->CPLnumNeg; k++) std::free(t->CPLnegNames[k]);
        std::free(t->CPLposNames);
        std::free(t->CPLnegNames);
        std::free(t->CPLownPtrs);
        std::free(t->CPLpairPtrs);
        delete t->CPLstate;
        t->CPLstate = nullptr;
    });
}

Real maxCPLtimestep(sCKTcircuit* ckt) {
    // The pseudo-transient operating-point search takes the lines as they stand at DC, so
    // their delays bound nothing there.
    if (ckt->CKTinPseudoTran) return 0.0;
    Real shortest = 0.0;
    bool any = false;
    DEVforEach<sCPLinstance>(ckt->CKThead[DEV_CPL], [&](sCPLinstance* t) {
        if (!t->CPLstate) return;
        for (int k = 0; k < t->CPLstate->n; k++) {
            const Real ps = std::floor(t->CPLstate->taul[k]);
            if (!any || ps < shortest) shortest = ps;
            any = true;
        }
    });
    if (!any) return 0.0;
    return std::max(shortest * 1e-12, Real(1e-12));
}

bool CPLnotMentionedIn(sCKTcircuit* ckt, int node) {
    // The names that stand for the node: those of its entries that no later node of the
    // same name takes. The lines' names are compared with them, so that the scan of every
    // node of a circuit of many lines walks the node list once a node, not once a line end.
    std::vector<const char*> own;
    for (sCKTnode* p = ckt->CKTnodes; p; p = p->next)
        if (p->number == node && p->name && NodeNamed(ckt, p->name) == node) own.push_back(p->name);
    bool free = true;
    DEVforEach<sCPLinstance>(ckt->CKThead[DEV_CPL], [&](sCPLinstance* t) {
        for (char** names : {t->CPLposNames, t->CPLnegNames}) {
            if (!names) continue;
            const int count = names == t->CPLposNames ? t->CPLnumPos : t->CPLnumNeg;
            for (int k = 0; k < count && free; k++)
                for (const char* name : own)
                    if (names[k] && std::strcmp(names[k], name) == 0) free = false;
        }
    });
    return free;
}

}  // namespace SPICE_NS
