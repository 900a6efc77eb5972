// G-source setup, load (threaded, through the stamp cache), AC load and acceptance.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/vccs/vccsdefs.h"
#include "spice/dev/vcvs/vcvsdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/profiling.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

inline sVCCSinstance* Inst(sGENinstance* i) { return static_cast<sVCCSinstance*>(i); }

// Entries one instance may need.
constexpr int kVCCSstampEntries = 10;

inline bool GminCurrents(const sCKTcircuit* ckt) {
    return ckt->CKTflags & CKTF_GMINCURRENTS;
}

void LoadOne(sCKTcircuit* ckt, sQZthreadState* ts, sVCCSinstance* g) {
    const Real* x = ckt->CKTrhsOld;
    Real* rhs = ckt->CKTrhs;
    const Real vc = x[g->contPosNode()] - x[g->contNegNode()];

    QZmakeRoom(ts, kVCCSstampEntries);
    if (GminCurrents(ckt) && g->VCCSposPosPtr) {
        const Real gmin = ckt->CKTgmin;
        QZstampConductance(ts, g->VCCSposPosPtr, g->VCCSnegNegPtr, g->VCCSposNegPtr,
                           g->VCCSnegPosPtr, gmin);
    }

    Real c;
    if (g->VCCSlaplace) {
        sLaplaceState& st = g->VCCSlaplaceState;
        g->VCCSlaplaceRhs = 0.0;
        if (ckt->CKTmode & MODETRANOP) {
            c = g->VCCSdcGain;
            // The G source starts its history from the control voltage rounded to double.
            if (st.impulse)
                LaplaceResetHistory(&st, &g->VCCShistCount, &g->VCCShistCapacity,
                                    Real(double(vc)));
        } else if (!st.impulse) {
            // No transient in the run: the DC gain serves every analysis.
            c = g->VCCSdcGain;
        } else {
            // The history part is known; the step not yet in the history couples to Vc.
            const Real conv = LaplaceConvolution(&st, g->VCCSimpulsePoints, g->VCCShistCount,
                                                 g->VCCScache, ckt->CKTtime);
            QZstampCurrent(ts, rhs, g->posNode(), g->negNode(), conv);
            g->VCCSlaplaceRhs = conv;
            c = ckt->CKTdelta * st.impulse[0].v;
        }
        // What the output functions report: the current stamped, c Vc + conv.
        g->VCCSgain = c;
    } else if (g->VCCStable) {
        // Table and square law are not scaled during source stepping.
        const Real i = VCCSnonlinearCurrent(g, vc, &g->VCCSgain);
        c = g->VCCSgain;
        g->VCCSoutCurrent = i;
        QZstampCurrent(ts, rhs, g->posNode(), g->negNode(), i - vc * c);
    } else {
        c = g->VCCSgain * ckt->CKTgainFact;
    }
    QZstamp(ts, g->VCCSposContPosPtr, g->VCCSposContNegPtr, c, -c);
    QZstamp(ts, g->VCCSnegContPosPtr, g->VCCSnegContNegPtr, -c, c);
}

}  // namespace

Real VCCSnonlinearCurrent(sVCCSinstance* g, Real vc, Real* slope) {
    if (g->VCCSdir != 0) {
        const Real k = g->VCCStable[0];
        const Real d = vc - g->VCCSvto;
        const bool conducts = g->VCCSdir > 0 ? d > 0.0 : g->VCCSvto > vc;
        if (!conducts) {
            *slope = 0.0;
            return 0.0;
        }
        const Real sign = g->VCCSdir > 0 ? 1.0 : -1.0;
        *slope = sign * 2.0 * k * d;
        return sign * k * d * d;
    }
    return LookupTable(g->VCCStable, g->VCCStableLength, &g->VCCStableCursor, vc, slope);
}

void VCCSsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int*) {
    DEVforEach<sVCCSinstance>(models, [&](sVCCSinstance* g) {
        const int p = g->posNode(), n = g->negNode();
        const int cp = g->contPosNode(), cn = g->contNegNode();
        AddFloatingNode(n);
        AddFloatingNode(p);
        AddFloatingNode(cp);
        AddFloatingNode(cn);
        if (GminCurrents(ckt)) {
            g->VCCSposPosPtr = spGetElement(matrix, p, p);
            g->VCCSposNegPtr = spGetElement(matrix, p, n);
            g->VCCSnegPosPtr = spGetElement(matrix, n, p);
            g->VCCSnegNegPtr = spGetElement(matrix, n, n);
        }
        g->VCCSposContPosPtr = spGetElement(matrix, p, cp);
        g->VCCSposContNegPtr = spGetElement(matrix, p, cn);
        g->VCCSnegContPosPtr = spGetElement(matrix, n, cp);
        g->VCCSnegContNegPtr = spGetElement(matrix, n, cn);
        if (!g->VCCSlaplace) {
            // The square law's k is the gain: a table does not stand in for it.
            const bool given = g->VCCSdir != 0
                                   ? (g->VCCSflags & VCCS_GAIN_GIVEN)
                                   : (g->VCCSflags & (VCCS_TABLE_GIVEN | VCCS_GAIN_GIVEN));
            if (!given)
                SpiceFatal("Missing value of transconductance for \"%s\"",
                           Cap(g->GENname));
        } else {
            LaplaceSetup(ckt, &g->VCCSlaplaceState, g->VCCSlaplace, nullptr, g->GENname,
                         &g->VCCSimpulsePoints, g->VCCSnfft, &g->VCCSwindow,
                         &g->VCCSdcGain, &g->VCCScache, g->VCCSmtol, g->VCCSimpulseFile,
                         unsigned(g->VCCSmethod));
        }
        // A given table holds at least four numbers: a one-number table is k already
        // (the gain field holds the slope once loads have run).
        if (g->VCCSdir != 0 && !g->VCCSlaplace && g->VCCStableLength != 1) {
            std::free(g->VCCStable);
            g->VCCStable = static_cast<Real*>(std::calloc(1, sizeof(Real)));
            g->VCCStable[0] = g->VCCSgain;
            g->VCCStableLength = 1;
            g->VCCStableCursor = g->VCCStable;
        }
    });
}

void VCCSload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sVCCSinstance>(models, ts, QZstride(NloadThreads),
                                      [&](sVCCSinstance* g) { LoadOne(ckt, ts, g); });
}

void VCCSacload(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sVCCSinstance>(models, [&](sVCCSinstance* g) {
        // No gain factor here: table and square-law sources hold their slope at the
        // operating point.
        sIFcomplex h{g->VCCSgain, 0.0};
        if (g->VCCSlaplace) {
            const sComplex z = LaplaceEval(g->VCCSlaplace, ckt->CKTomega);
            h = {z.re, z.im};
            g->VCCSgain = h.real;
            g->VCCSacImag = h.imag;
        }
        g->VCCSposContPosPtr[0] += h.real;
        g->VCCSposContPosPtr[1] += h.imag;
        g->VCCSposContNegPtr[0] -= h.real;
        g->VCCSposContNegPtr[1] -= h.imag;
        g->VCCSnegContPosPtr[0] -= h.real;
        g->VCCSnegContPosPtr[1] -= h.imag;
        g->VCCSnegContNegPtr[0] += h.real;
        g->VCCSnegContNegPtr[1] += h.imag;
        if (GminCurrents(ckt) && g->VCCSposPosPtr) {
            const Real gmin = ckt->CKTgmin;
            g->VCCSposPosPtr[0] += gmin;
            g->VCCSnegNegPtr[0] += gmin;
            g->VCCSposNegPtr[0] -= gmin;
            g->VCCSnegPosPtr[0] -= gmin;
        }
    });
}

// The controlling voltage of every Laplace source joins its history at an accepted point.
void VCCSaccept(sCKTcircuit* ckt, sGENmodel* models) {
    DEVforEach<sVCCSinstance>(models, [&](sVCCSinstance* g) {
        if (!g->VCCSlaplace || !g->VCCSlaplaceState.impulse) return;
        const Real* x = ckt->CKTrhsOld;
        const Real vc = x[g->contPosNode()] - x[g->contNegNode()];
        LaplaceAcceptPoint(&g->VCCSlaplaceState, &g->VCCShistCount, &g->VCCShistCapacity,
                           ckt->CKTtime, vc, g->VCCSwindow, ckt->CKTreltol,
                           ckt->CKTvoltTol);
    });
}

}  // namespace SPICE_NS
