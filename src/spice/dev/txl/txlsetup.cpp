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

void TXLconstants(Real r, Real l, Real g, Real c, Real length, sTXLline* line) {
    sTXLline& t = *line;
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    l = std::max(l, Real(1e-12));
    const Real tau = std::sqrt(l * c);  // delay per unit length
    t.sqtCdL = std::sqrt(c / l);
    t.taul = tau * length * 1e12;
    t.h2 = 1.0;
    t.h3 = t.sqtCdL;
    if (r / l < 5e5 && g < 0.01) {
        t.lossless = 1;
        return;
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
        return;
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
    PADEfit(b, std::sqrt(gam / rho), 1e-16, "TXL: can not choose a pivot", p, q);
    if (PADEpoles(p, q, 1e-18, false, cs, xs) == 0) {
        SpiceError("TXL: Two Imaginary Roots in Characteristic Admittance.");
        return;
    }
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
    PADEfit(e, std::exp(a0 - std::sqrt(r * g) * length), 1e-28, "TXL: can not choose a pivot",
            p, q);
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
            TXLconstants(m->TXLr, m->TXLl, m->TXLg, m->TXLc, length, &t->TXLprimary);
            if (!Finite(t->TXLprimary)) {
                SpiceError("TXL: %s: model \"%s\" gives the line no finite response",
                           Cap(t->GENname), m->GENmodName);
                return;
            }
            t->TXLworking = t->TXLprimary;
            delete t->TXLhistory;
            t->TXLhistory = new sTXLhistory();
            t->TXLflags = uint8_t(t->TXLflags & ~TXL_HISTORY_STARTED);
        }
    }
}

void TXLdestroy(sGENmodel** models) {
    DEVdestroyModels<sTXLinstance>(models, 4, [](sTXLinstance* t) {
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
