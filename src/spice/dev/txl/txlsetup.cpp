// Single lossy line: the line constants (Pade fits of the admittance and the propagation),
// setup, destroy and the step limit.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/txl/txldefs.h"
#include "spice/dev/txl/txlpade.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

namespace {

using Cplx = std::complex<Real>;

// The poles and residues of a fit as complex numbers (a pair as its two conjugates).
void AsComplex(const sTXLmode* modes, bool pair, Cplx x[3], Cplx c[3]) {
    x[0] = modes[0].x;
    c[0] = modes[0].c;
    if (pair) {
        x[1] = Cplx(modes[1].x, modes[2].x);
        c[1] = Cplx(modes[1].c, modes[2].c);
        x[2] = std::conj(x[1]);
        c[2] = std::conj(c[1]);
    } else {
        for (int k = 1; k < 3; k++) {
            x[k] = modes[k].x;
            c[k] = modes[k].c;
        }
    }
}

bool Finite(const sTXLline& t) {
    Real sum = t.taul + t.sqtCdL + t.h2 + t.h3 + t.h1C;
    for (const sTXLmode* set : {t.h1, t.h2m})
        for (int k = 0; k < 3; k++) sum += set[k].c + set[k].x;
    for (const sTXLmode& m : t.h3m) sum += m.c + m.x;
    return std::isfinite(sum);
}

// A copy of v in a vector of one, as the coupled lines' models hold their matrices.
Real* One(Real v) {
    auto* p = static_cast<Real*>(std::malloc(sizeof(Real)));
    if (!p) OutOfMemory(sizeof(Real));
    *p = v;
    return p;
}

char* Copy(const char* name) {
    char* p = strdup(name);
    if (!p) OutOfMemory(std::strlen(name) + 1);
    return p;
}

// The line as a coupled line of one conductor on the line's own nodes and branch equations;
// false when the run was stopped.
bool SetupSectioned(MatrixFrame* matrix, const sTXLmodel* m, sTXLinstance* t, sCKTcircuit* ckt,
                    Real length) {
    t->TXLsectioned = new sTXLsectioned();
    sCPLmodel& cm = t->TXLsectioned->model;
    sCPLinstance& cl = t->TXLsectioned->line;
    cm.GENmodName = m->GENmodName;
    cm.GENinstances = &cl;
    cm.CPLr = One(m->TXLr);
    cm.CPLl = One(std::max(m->TXLl, Real(1e-12)));
    cm.CPLg = One(m->TXLg);
    cm.CPLc = One(m->TXLc);
    cm.CPLnr = cm.CPLnl = cm.CPLng = cm.CPLnc = 1;
    cm.CPLlength = length;
    cm.CPLgivenFlags = CPL_R_GIVEN | CPL_L_GIVEN | CPL_G_GIVEN | CPL_C_GIVEN | CPL_LEN_GIVEN;
    cl.GENmodPtr = &cm;
    cl.GENname = t->GENname;
    cl.CPLdimension = 1;
    cl.CPLnumPos = cl.CPLnumNeg = 1;
    cl.CPLposNames = static_cast<char**>(std::calloc(1, sizeof(char*)));
    cl.CPLnegNames = static_cast<char**>(std::calloc(1, sizeof(char*)));
    if (!cl.CPLposNames || !cl.CPLnegNames) OutOfMemory(sizeof(char*));
    cl.CPLposNames[0] = Copy(CKTnodName(ckt, t->TXLposNode));
    cl.CPLnegNames[0] = Copy(CKTnodName(ckt, t->TXLnegNode));
    cl.CPLbranch1[0] = t->TXLbranch1;
    cl.CPLbranch2[0] = t->TXLbranch2;
    cl.CPLlength = length;
    cl.CPLflags = CPL_LENGTH_GIVEN;
    // The coupled lines refuse a maximum step that an earlier analysis left above their
    // delay; this line's delay bounds the step as the fitted lines' do (maxTXLtimestep).
    const Real held = ckt->CKTmaxStep;
    ckt->CKTmaxStep = 0.0;
    CPLsetup(matrix, &cm, ckt, nullptr);
    ckt->CKTmaxStep = held;
    if (!cl.CPLstate) return false;
    SpiceLog("Note: %s runs as a coupled line of one conductor: its fitted admittance and "
             "propagation are unstable, not passive or not close to the line\n",
             Cap(t->GENname));
    // A single line between ends that reflect nearly all keeps its waves for many passes,
    // and what the coupled line leaves of a corner at each arrival adds up over them. The
    // ends may reflect all, so the passes a wave survives are bounded by the line's own
    // loss alone: a share alpha length of the wave per traversal, alpha = r / (2 z0) +
    // g z0 / 2, so 1 / (alpha length) passes hold a wave above 1 / e of itself.
    const Real z0 = std::sqrt(std::max(m->TXLl, Real(1e-12)) / m->TXLc);
    const Real loss = (m->TXLr / (2.0 * z0) + m->TXLg * z0 / 2.0) * length;
    cl.CPLstate->cornerShare = kTXLcornerShare;
    cl.CPLstate->passes = loss > 0.0 ? std::max(Real(1.0), Real(1.0) / loss) : Real(1e300);
    t->TXLprimary.taul = cl.CPLstate->taul[0];
    t->TXLworking = t->TXLprimary;
    return true;
}

void FreeSectioned(sTXLinstance* t) {
    sTXLsectioned* x = t->TXLsectioned;
    if (!x) return;
    for (Real* v : {x->model.CPLr, x->model.CPLl, x->model.CPLc, x->model.CPLg})
        std::free(v);
    sCPLinstance& cl = x->line;
    for (char** names : {cl.CPLposNames, cl.CPLnegNames}) {
        if (names) std::free(names[0]);
        std::free(names);
    }
    std::free(cl.CPLownPtrs);
    std::free(cl.CPLpairPtrs);
    delete cl.CPLstate;
    delete x;
    t->TXLsectioned = nullptr;
}

}  // namespace

void sTXLhistory::Append(const sTXLentry& e) {
    entries.push_back(e);
    Compact();
}

void sTXLhistory::Compact() {
    if (head >= 256 && 2 * head >= entries.size()) {
        entries.erase(entries.begin(), entries.begin() + std::ptrdiff_t(head));
        head = 0;
    }
}

bool TXLconstants(Real r, Real l, Real g, Real c, Real length, sTXLline* line) {
    sTXLline& t = *line;
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    l = std::max(l, Real(1e-12));
    const Real tau = std::sqrt(l * c);  // delay per unit length
    t.sqtCdL = std::sqrt(c / l);
    t.taul = tau * length * 1e12;
    t.h2 = 1.0;
    t.h3 = t.sqtCdL;
    // Little loss: the line's series and shunt losses move its waves and its DC by at most
    // 1e-5 of its own impedance.
    const Real z0 = 1.0 / t.sqtCdL;
    if (r / l < 5e5 && g < 0.01 && r * length <= 1e-5 * z0 && g * length * z0 <= 1e-5) {
        t.lossless = 1;
        return true;
    }
    const Real rho = r / l, gam = g / c;
    const Real d = gam - rho;
    const Real m = (rho + gam) / 2.0, n = rho * gam - m * m;
    const Real a0 = m * tau * length;
    // A distortionless line (g / c = r / l): the admittance is sqrt(c / l) at every
    // frequency and the propagation a delay with the loss e^-a0; no mode is needed.
    if (std::fabs(d) <= 1e-9 * (rho + gam)) {
        t.lossless = 1;
        t.h2 = std::exp(-a0);
        t.h3 = t.h2 * t.sqtCdL;
        return true;
    }

    // Characteristic admittance over sqrt(c / l), a series in 1 / s.
    const Real b1 = d / 2.0;
    const Real u = (3.0 * rho * rho - 2.0 * rho * gam - gam * gam) / 2.0;
    const Real B2 = b1 * u / d;
    const Real w = (gam * gam + 3.0 * rho * rho) * b1;
    const Real B3 = (B2 * u + b1 * w) / d;
    const Real z = 9.0 * rho * rho + 3.0 * gam * gam;
    const Real B4 = (B3 * u + b1 * z * B2 + (3.0 * rho * rho - 3.0 * gam * gam) * b1 * b1 * b1) / d;
    const Real B5 = (u * B4 + w * B3 + (b1 * B3 + B2 * B2) * z +
                     (18.0 * rho * rho - 18.0 * gam * gam) * b1 * b1 * B2 +
                     12.0 * gam * gam * b1 * b1 * b1 * b1) /
                    d;
    const Real b[6] = {1.0, b1, B2 / 2.0, B3 / 6.0, B4 / 24.0, B5 / 120.0};
    Real p[3], q[3], cs[3], xs[3];
    // A fit without a pivot, or with a complex pair of admittance poles, holds nothing.
    if (!PADEfit(b, std::sqrt(gam / rho), 1e-16, nullptr, p, q)) return false;
    if (PADEpoles(p, q, 1e-18, false, cs, xs) == 0) return false;
    t.h1C = 0.0;
    for (int k = 0; k < 3; k++) {
        t.h1[k].c = cs[k] * t.sqtCdL;
        t.h1[k].x = xs[k];
        t.h1C += t.h1[k].c;
    }

    // Propagation with the delay split off: e^-(a0 + a1 y + ... + a5 y^5), y = 1 / (tau s).
    Real ap[6];
    ap[0] = m;
    ap[1] = n;
    ap[2] = -3.0 * m * n;
    ap[3] = -4.0 * m * ap[2] - 3.0 * n * n;
    ap[4] = -10.0 * n * ap[2] - 5.0 * m * ap[3];
    ap[5] = -15.0 * n * ap[3] - 10.0 * ap[2] * ap[2] - 6.0 * m * ap[4];
    Real a[6];
    Real power = tau, factorial = 1.0;
    for (int k = 0; k < 6; k++) {
        factorial *= Real(k + 1);
        a[k] = ap[k] * power / factorial * length;
        power *= tau;
    }
    Real e[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int k = 1; k < 6; k++) {
        Real sum = 0.0;
        for (int j = 1; j <= k; j++) sum += Real(j) * -a[j] * e[k - j];
        e[k] = sum / Real(k);
    }
    if (!PADEfit(e, std::exp(a0 - std::sqrt(r * g) * length), 1e-28, nullptr, p, q))
        return false;
    Real scale = tau;
    for (int k = 0; k < 3; k++) {
        p[k] /= scale;
        q[k] /= scale;
        scale *= tau;
    }
    const int kind = PADEpoles(p, q, 1e-16, true, cs, xs);
    if (kind == 2) {
        SpiceLog("WARNING: KSPICE device has two Imaginary Roots.\n");
        t.ifImg = 1;
    }
    t.h2 = std::exp(-a0);
    t.h3 = t.h2 * t.sqtCdL;
    for (int k = 0; k < 3; k++) {
        t.h2m[k].c = cs[k];
        t.h2m[k].x = xs[k];
    }

    // Admittance times propagation, (1 + sum c/(s - x))(1 + sum ec/(s - ex)) - 1, in partial
    // fractions, from the unscaled residues.
    Cplx x[3], cy[3], ex[3], ec[3];
    for (int k = 0; k < 3; k++) {
        x[k] = t.h1[k].x;
        cy[k] = t.h1[k].c / t.sqtCdL;
    }
    AsComplex(t.h2m, t.ifImg != 0, ex, ec);
    for (int k = 0; k < 3; k++) {
        Cplx f = 1.0;
        for (int j = 0; j < 3; j++) f += ec[j] / (x[k] - ex[j]);
        t.h3m[k].c = (cy[k] * f).real() * t.h3;
        t.h3m[k].x = t.h1[k].x;
    }
    for (int j = 0; j < 3; j++) {
        Cplx f = 1.0;
        for (int k = 0; k < 3; k++) f += cy[k] / (ex[j] - x[k]);
        const Cplx residue = ec[j] * f * t.h3;
        if (t.ifImg && j == 2) break;  // the conjugate of the pair's first member
        if (t.ifImg && j == 1) {
            t.h3m[4].c = residue.real();
            t.h3m[4].x = ex[1].real();
            t.h3m[5].c = residue.imag();
            t.h3m[5].x = ex[1].imag();
        } else {
            t.h3m[3 + j].c = residue.real();
            t.h3m[3 + j].x = ex[j].real();
        }
    }
    for (int k = 0; k < 3; k++) t.h2m[k].c *= t.h2;
    return Finite(t) && TXLfitHolds(r, l, g, c, length, t);
}

bool TXLfitHolds(Real r, Real l, Real g, Real c, Real length, const sTXLline& t) {
    if (t.lossless) return true;
    // A pole in the right half-plane (a complex pair keeps its real part in its first mode)
    // grows without bound, whatever the response on the axis.
    for (int k = 0; k < 3; k++)
        if (!(t.h1[k].x < 0.0) || (!(t.ifImg && k == 2) && !(t.h2m[k].x < 0.0))) return false;
    l = std::max(l, Real(1e-12));
    const Real z0 = std::sqrt(l / c), delay = t.taul * 1e-12;
    const bool pair = t.ifImg != 0;
    // The even (V1 = V2) and odd (V1 = -V2) reflections of a line of admittance Y and
    // propagation P (with its delay) referred to z: the eigenvalues of its scattering matrix
    // between equal ends of z.
    auto reflections = [](Real z, Cplx Y, Cplx P, Cplx* even, Cplx* odd) {
        const Cplx a = Real(1.0) + P, b = Real(1.0) - P;
        *even = (a - z * Y * b) / (a + z * Y * b);
        *odd = (b - z * Y * a) / (b + z * Y * a);
    };
    // The references the ends are held to: kTXLfitEnds decades each side of z0, 8 points a
    // decade.
    Real refs[16 * kTXLfitEnds + 1];
    for (int k = 0; k <= 16 * kTXLfitEnds; k++)
        refs[k] = z0 * std::pow(Real(10.0), Real(k - 8 * kTXLfitEnds) / 8.0);
    auto holds = [&](Real omega) {
        const Cplx s(0.0, omega);
        const Cplx Yf = PADEvalue(
            t.sqtCdL, 3, false, s, [&](int k) { return t.h1[k].c; },
            [&](int k) { return t.h1[k].x; });
        const Cplx Pf = PADEvalue(
                            t.h2, 3, pair, s, [&](int k) { return t.h2m[k].c; },
                            [&](int k) { return t.h2m[k].x; }) *
                        std::exp(-s * delay);
        const Cplx z = Cplx(r, omega * l), y = Cplx(g, omega * c);
        const Cplx Ye = std::sqrt(y / z), Pe = std::exp(-std::sqrt(z * y) * length);
        // Passive, and close at the line's own impedance (a NaN fails every comparison).
        Cplx fe, fo, ee, eo;
        reflections(z0, Yf, Pf, &fe, &fo);
        reflections(z0, Ye, Pe, &ee, &eo);
        const Real most = 1.0 + 1e-9;
        if (!(std::abs(fe) <= most && std::abs(fo) <= most && std::abs(fe - ee) <= kTXLfitTolerance &&
              std::abs(fo - eo) <= kTXLfitTolerance))
            return false;
        // Close enough for every end: between ends far from z0 a small error of the
        // reflections at z0 can be a large one of the terminated line's response (a fit
        // within 3.2e-3 at z0 was 0.11 off at 15 kohm, and its line between 156 and 27 kohm
        // 1.5 % off its exact response). With the mode admittances m (even Y (1 - P) /
        // (1 + P), odd its inverse ratio) the reflections' difference at z is
        // 2 z (me - mf) / ((1 + z mf)(1 + z me)), compared squared to spare the divisions.
        const Cplx a = Real(1.0) + Pf, b = Real(1.0) - Pf, ae = Real(1.0) + Pe, be = Real(1.0) - Pe;
        const Cplx modes[2][2] = {{Yf * b / a, Ye * be / ae}, {Yf * a / b, Ye * ae / be}};
        const Real bound = kTXLfitEndsTolerance * kTXLfitEndsTolerance;
        for (const auto& m : modes) {
            const Real gap = 4.0 * std::norm(m[1] - m[0]);
            for (const Real ref : refs)
                if (!(ref * ref * gap <=
                      bound * std::norm(Real(1.0) + ref * m[0]) * std::norm(Real(1.0) + ref * m[1])))
                    return false;
        }
        return true;
    };
    // Without shunt loss the odd wave of zero frequency is 0 / 0; the lowest point stands
    // for it.
    if (g > 0.0 && !holds(0.0)) return false;
    for (int k = -280; k <= 200; k++)
        if (!holds(std::pow(Real(10.0), Real(k) / 40.0) / delay)) return false;
    return true;
}

void TXLsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int*) {
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        auto* m = static_cast<sTXLmodel*>(gm);
        if (!(m->TXLgivenFlags & TXL_LEN_GIVEN) || !(m->TXLlength > 0.0)) m->TXLlength = 1.0;
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* t = static_cast<sTXLinstance*>(gi);
            if (t->TXLposNode == 0) t->TXLposNode = t->GENnode[0];
            if (t->TXLnegNode == 0) t->TXLnegNode = t->GENnode[1];
            const int pos = t->TXLposNode, neg = t->TXLnegNode;
            if (t->TXLbranch1 == 0) t->TXLbranch1 = CKTmkCur(ckt, t->GENname, "branch1")->number;
            if (t->TXLbranch2 == 0) t->TXLbranch2 = CKTmkCur(ckt, t->GENname, "branch2")->number;
            const int b1 = t->TXLbranch1, b2 = t->TXLbranch2;
            t->TXLbr1br1Ptr = spGetElement(matrix, b1, b1);
            t->TXLbr2br2Ptr = spGetElement(matrix, b2, b2);
            t->TXLposbr1Ptr = spGetElement(matrix, pos, b1);
            t->TXLnegbr2Ptr = spGetElement(matrix, neg, b2);
            t->TXLbr1posPtr = spGetElement(matrix, b1, pos);
            t->TXLbr2negPtr = spGetElement(matrix, b2, neg);
            t->TXLbr1negPtr = spGetElement(matrix, b1, neg);
            t->TXLbr2posPtr = spGetElement(matrix, b2, pos);
            t->TXLbr1br2Ptr = spGetElement(matrix, b1, b2);
            t->TXLbr2br1Ptr = spGetElement(matrix, b2, b1);
            AddFloatingNodeConnection(pos, neg);

            const Real length = (t->TXLflags & TXL_LENGTH_GIVEN) ? t->TXLlength : m->TXLlength;
            if (length == 0.0) {
                SpiceError("TXL: transmission line of zero length");
                return;
            }
            if (!(length > 0.0) || !std::isfinite(length)) {
                SpiceError("TXL: %s: the transmission line's length must be positive",
                           Cap(t->GENname));
                return;
            }
            if (!(m->TXLc > 0.0)) {
                SpiceError("TXL: %s: the capacitance per length of model \"%s\" must be "
                           "positive",
                           Cap(t->GENname), m->GENmodName);
                return;
            }
            const bool fitted =
                TXLconstants(m->TXLr, m->TXLl, m->TXLg, m->TXLc, length, &t->TXLprimary);
            FreeSectioned(t);
            if (!fitted && !SetupSectioned(matrix, m, t, ckt, length)) return;
            t->TXLworking = t->TXLprimary;
            delete t->TXLhistory;
            t->TXLhistory = new sTXLhistory();
            t->TXLflags = uint8_t(t->TXLflags & ~TXL_HISTORY_STARTED);
        }
    }
}

void TXLdestroy(sGENmodel** models) {
    DEVdestroyModels<sTXLinstance>(models, 4, [](sTXLinstance* t) {
        FreeSectioned(t);
        delete t->TXLhistory;
        t->TXLhistory = nullptr;
    });
}

Real maxTXLtimestep(sCKTcircuit* ckt) {
    // The pseudo-transient operating-point search takes the lines as they stand at DC, so
    // their delays bound nothing there.
    if (ckt->CKTinPseudoTran) return 0.0;
    Real shortest = 0.0;
    bool any = false;
    DEVforEach<sTXLinstance>(ckt->CKThead[DEV_TXL], [&](sTXLinstance* t) {
        const Real ps = std::floor(t->TXLprimary.taul);
        if (!any || ps < shortest) shortest = ps;
        any = true;
    });
    if (!any) return 0.0;
    // Whole picoseconds, the seconds formed in double in both builds.
    return std::max(Real(double(shortest) * 1e-12), Real(1e-12));
}

}  // namespace SPICE_NS
