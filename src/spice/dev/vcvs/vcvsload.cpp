// E-source setup, load (threaded, through the stamp cache), AC load and acceptance.
#include "spice/precision.h"

#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/vcvs/vcvsdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/profiling.h"

namespace SPICE_NS {

namespace {

// Models each E source as one extra unknown, its branch current, and one extra row that ties the
// output voltage to the controlling voltage Vc. Setup must run first, since both loads write
// through the matrix pointers it stores. The threaded load forms the row for a plain gain, a table
// or a Laplace source, while the AC load adds it straight into the complex matrix. Acceptance
// extends the history that the Laplace convolution of later loads reads.
inline sVCVSinstance* Inst(sGENinstance* i) { return static_cast<sVCVSinstance*>(i); }

// Entries one instance may need: output column, branch row, limit, coupling, right-hand side.
constexpr int kVCVSstampEntries = 7;

// The branch row reads V(pos) - V(neg) - r*I - c*Vc = rhs; the kind of source decides c and the
// right-hand side. Vc is taken from the last solution, CKTrhsOld.
void LoadOne(sCKTcircuit* ckt, sQZthreadState* ts, sVCVSinstance* e) {
    const Real* x = ckt->CKTrhsOld;
    Real* rhs = ckt->CKTrhs;
    const int br = e->VCVSbranch;
    const Real vc = x[e->contPosNode()] - x[e->contNegNode()];

    QZmakeRoom(ts, kVCVSstampEntries);
    QZstamp(ts, e->VCVSposIbrPtr, e->VCVSnegIbrPtr, 1.0, -1.0);
    QZstamp(ts, e->VCVSibrPosPtr, e->VCVSibrNegPtr, 1.0, -1.0);
    if (e->VCVSibrIbrPtr) {
        const Real r = CTRLtheveninLimit(e->posNode(), e->negNode());
        if (r != 0.0) QZstamp(ts, e->VCVSibrIbrPtr, e->VCVSibrIbrPtr, -r, 0.0);
    }

    Real c;
    if (e->VCVSlaplace) {
        sLaplaceState& st = e->VCVSlaplaceState;
        // No time passes at the transient operating point, so the DC gain stands in for the
        // convolution, and the history restarts from the present Vc.
        if (ckt->CKTmode & MODETRANOP) {
            c = e->VCVSdcGain;
            if (st.impulse) LaplaceResetHistory(&st, &e->VCVShistCount, &e->VCVShistCapacity, vc);
        } else if (!st.impulse) {
            // No transient in the run: the DC gain serves every analysis.
            c = e->VCVSdcGain;
        } else {
            // The history part is known; the step not yet in the history couples to Vc.
            const Real conv = LaplaceConvolution(&st, e->VCVSimpulsePoints, e->VCVShistCount,
                                                 e->VCVScache, ckt->CKTtime);
            QZstamp(ts, &rhs[br], &rhs[br], conv, 0.0);
            c = ckt->CKTdelta * st.impulse[0].v;
        }
    } else if (e->VCVStable) {
        // The table is not scaled during source stepping.
        const Real y = LookupTable(e->VCVStable, e->VCVStableLength, &e->VCVStableCursor, vc,
                                   &e->VCVSgain);
        c = e->VCVSgain;
        // Newton line through the table point: with y = 5 and slope 2 at Vc = 1 the right-hand
        // side is 3, and the row gives 2*Vc + 3, which is 5 again at Vc = 1.
        QZstamp(ts, &rhs[br], &rhs[br], y - vc * c, 0.0);
    } else {
        // Of the three kinds, only the plain gain is scaled by CKTgainFact.
        c = e->VCVSgain * ckt->CKTgainFact;
    }
    QZstamp(ts, e->VCVSibrContPosPtr, e->VCVSibrContNegPtr, -c, c);
}

}  // namespace

// A floating output (neither node is ground, 0) takes FloatTheveninLimit if that is set; otherwise
// TheveninLimit applies. Setup and both loads ask with the same nodes and so agree on the limit.
Real CTRLtheveninLimit(int p, int n) {
    if (FloatTheveninLimit != 0.0 && p != 0 && n != 0) return FloatTheveninLimit;
    return TheveninLimit;
}

void VCVSsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int*) {
    DEVforEach<sVCVSinstance>(models, [&](sVCVSinstance* e) {
        const int p = e->posNode(), n = e->negNode();
        const int cp = e->contPosNode(), cn = e->contNegNode();
        // VCVSfindBr may have made the branch already. A second one would leave its caller with
        // the number of another row.
        if (e->VCVSbranch == 0) e->VCVSbranch = CKTmkCur(ckt, e->GENname, "branch")->number;
        const int br = e->VCVSbranch;
        e->VCVSposIbrPtr = spGetElement(matrix, p, br);
        e->VCVSnegIbrPtr = spGetElement(matrix, n, br);
        e->VCVSibrNegPtr = spGetElement(matrix, br, n);
        e->VCVSibrPosPtr = spGetElement(matrix, br, p);
        e->VCVSibrContPosPtr = spGetElement(matrix, br, cp);
        e->VCVSibrContNegPtr = spGetElement(matrix, br, cn);
        // Null tells both loads to skip the limit term.
        e->VCVSibrIbrPtr = CTRLtheveninLimit(p, n) != 0.0 ? spGetElement(matrix, br, br)
                               : nullptr;
        AddVoltageShort(e->GENname, p, n);
        AddFloatingNodeConnection(p, n);
        AddFloatingNode(cp);
        AddFloatingNode(cn);
        if (!e->VCVSlaplace) {
            // Only a source without a Laplace function needs a gain or a table; the others get
            // their DC gain from LaplaceSetup.
            if (!(e->VCVSflags & (VCVS_TABLE_GIVEN | VCVS_GAIN_GIVEN)))
                SpiceFatal("%s: Missing gain value", Cap(e->GENname));
        } else {
            LaplaceSetup(ckt, &e->VCVSlaplaceState, e->VCVSlaplace, nullptr, e->GENname,
                         &e->VCVSimpulsePoints, e->VCVSnfft, &e->VCVSwindow,
                         &e->VCVSdcGain, &e->VCVScache, e->VCVSmtol, e->VCVSimpulseFile,
                         unsigned(e->VCVSmethod));
        }
    });
}

void VCVSload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sVCVSinstance>(models, ts, QZstride(NloadThreads),
                                      [&](sVCVSinstance* e) { LoadOne(ckt, ts, e); });
}

void VCVSacload(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sVCVSinstance>(models, [&](sVCVSinstance* e) {
        // Element [0] is the real part and [1] the imaginary part.
        e->VCVSposIbrPtr[0] += 1.0;
        e->VCVSnegIbrPtr[0] -= 1.0;
        e->VCVSibrPosPtr[0] += 1.0;
        e->VCVSibrNegPtr[0] -= 1.0;
        if (e->VCVSibrIbrPtr) e->VCVSibrIbrPtr[0] -= CTRLtheveninLimit(e->posNode(),
                                                                      e->negNode());
        // No gain factor here: a table source holds its slope at the operating point.
        sIFcomplex h{e->VCVSgain, 0.0};
        if (e->VCVSlaplace) {
            // The transfer function is evaluated at the present angular frequency, so AC needs
            // neither the impulse response nor the history.
            const sComplex z = LaplaceEval(e->VCVSlaplace, ckt->CKTomega);
            h = {z.re, z.im};
        }
        e->VCVSibrContPosPtr[0] -= h.real;
        e->VCVSibrContPosPtr[1] -= h.imag;
        e->VCVSibrContNegPtr[0] += h.real;
        e->VCVSibrContNegPtr[1] += h.imag;
    });
}

// The controlling voltage of every Laplace source joins its history at an accepted point.
void VCVSaccept(sCKTcircuit* ckt, sGENmodel* models) {
    DEVforEach<sVCVSinstance>(models, [&](sVCVSinstance* e) {
        // Without an impulse response the load uses the DC gain and reads no history.
        if (!e->VCVSlaplace || !e->VCVSlaplaceState.impulse) return;
        const Real* x = ckt->CKTrhsOld;
        const Real vc = x[e->contPosNode()] - x[e->contNegNode()];
        LaplaceAcceptPoint(&e->VCVSlaplaceState, &e->VCVShistCount, &e->VCVShistCapacity,
                           ckt->CKTtime, vc, e->VCVSwindow, ckt->CKTreltol,
                           ckt->CKTvoltTol);
    });
}

}  // namespace SPICE_NS
