// Capacitor AC load and noise.
#include "spice/precision.h"

#include "foundation/cpufeatures.h"
#include "spice/ckt/cktextern.h"
#include "spice/dev/cap/capdefs.h"
#include "spice/dev/cap/capstamps.h"
#include "spice/dev/cap/capwalk.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/spice/runstate.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace SPICE_NS {

using Cplx = std::complex<Real>;

namespace {

// 1 / z. A series impedance without a real part, as an ideal capacitor's, comes out as the
// division makes it: -1 / Im z for the imaginary part and a zero of the sign of Im z for the
// real one, without the general division.
inline Cplx Reciprocal(const Cplx& z) {
    const Real re = z.real(), im = z.imag();
    if (re == 0.0 && !std::signbit(re) && im != 0.0 && std::isfinite(im))
        return Cplx(std::copysign(Real(0.0), im), Real(-1.0) / im);
    return Real(1.0) / z;
}

// The admittance, inlined into the AC load (a returned pair that goes through memory
// costs the load more than the arithmetic).
// C is a record or the values an array entry holds of it.
template <class C>
[[gnu::always_inline]] inline Cplx Admittance(const C* c, Real w, bool guard) {
    const Real m = c->CAPm;
    Cplx y(0.0, w * c->CAPcpar);
    if (c->CAPrpar != 0.0) y += 1.0 / c->CAPrpar;
    if (!guard || w * c->CAPcapac != 0.0) {
        Cplx zsh(0.0, w * c->CAPlser);
        if ((c->CAPflags & CAP_RLSHUNT_GIVEN) && c->CAPrlshunt != 0.0)
            zsh = c->CAPrlshunt * zsh / (c->CAPrlshunt + zsh);
        const Cplx zs = c->CAPrser + zsh + Cplx(0.0, -1.0 / (w * c->CAPcapac));
        y += Reciprocal(zs);
    }
    y *= m;
    return y;
}

// Places ahead that the AC load through the arrays fetches an entry's diagonal element.
constexpr long kCAPfetchAcTargets = 16;

// The entries whose admittances are formed together before they are stamped.
constexpr long kCAPacBlock = 64;

// The double build forms the plain admittances four at a time where the processor can.
#if defined(__x86_64__) && !CORVENA_EXTENDED
#define CAP_AC_VECTORS 1
#else
#define CAP_AC_VECTORS 0
#endif

#if CAP_AC_VECTORS
const bool kHasAvx2 = ProcessorHasAvx2();

static_assert(offsetof(sCAPacPlainValues, CAPcapac) == offsetof(sCAPacPlainValues, CAPm) + 8,
              "m and C of an AC entry are loaded as a pair");

// The admittances of the plain entries ac[0 .. n-1] at w into yr, yi, four at a time, in the
// operations of Admittance on a plain entry in its order: with neither Rser, Lser, Cpar nor
// Rpar the series impedance is  0 + j (w 0 + -1 / (w C))  and the admittance is
//   m (0 + copysign(0, zi), w 0 + -1 / zi).
// IEEE division, multiplication and addition give the same bits in a lane as in scalar code
// (the build forms no fused multiply-add). Returns the entries whose lanes took that path and
// came out with a zero real part (bit j for entry j): the series impedance finite and not zero
// (so w C is not zero) and m finite. The others, and the lanes of entries loaded from their
// values, are left to the scalar code.
[[gnu::target("avx2")]] uint64_t PlainAdmittances(const sCAPacEntry* ac, long n, double w,
                                                   double* yr, double* yi) {
    const __m256d wv = _mm256_set1_pd(w);
    const __m256d z0 = _mm256_set1_pd(w * 0.0);
    const __m256d minusOne = _mm256_set1_pd(-1.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d infinity = _mm256_set1_pd(__builtin_inf());
    uint64_t ok = 0;
    // The four entries before and what they gave: four entries with the same bits of m and C
    // (capacitors of one value side by side) give the same, without the divisions again.
    __m256d lastM = _mm256_setzero_pd(), lastC = _mm256_setzero_pd();
    __m256d lastReal = zero, lastImag = zero;
    uint64_t lastOk = 0;
    bool any = false;
    for (long j = 0; j + 4 <= n; j += 4) {
        const double* p = reinterpret_cast<const double*>(&ac[j].v.CAPm);
        constexpr long kStride = sizeof(sCAPacEntry) / sizeof(double);
        const __m256d a = _mm256_set_m128d(_mm_loadu_pd(p + kStride), _mm_loadu_pd(p));
        const __m256d b =
            _mm256_set_m128d(_mm_loadu_pd(p + 3 * kStride), _mm_loadu_pd(p + 2 * kStride));
        // Lanes 0, 2, 1, 3 of the four entries; put in order again.
        const __m256d m = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xd8);
        const __m256d c = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xd8);
        const __m256i same = _mm256_and_si256(
            _mm256_cmpeq_epi64(_mm256_castpd_si256(m), _mm256_castpd_si256(lastM)),
            _mm256_cmpeq_epi64(_mm256_castpd_si256(c), _mm256_castpd_si256(lastC)));
        if (!any || _mm256_movemask_pd(_mm256_castsi256_pd(same)) != 0xf) {
            const __m256d zi = _mm256_add_pd(z0, _mm256_div_pd(minusOne, _mm256_mul_pd(wv, c)));
            const __m256d re = _mm256_add_pd(zero, _mm256_and_pd(zi, signBit));
            const __m256d im = _mm256_add_pd(z0, _mm256_div_pd(minusOne, zi));
            lastReal = _mm256_mul_pd(re, m);
            lastImag = _mm256_mul_pd(im, m);
            const __m256d finite =
                _mm256_cmp_pd(_mm256_andnot_pd(signBit, zi), infinity, _CMP_LT_OQ);
            const __m256d nonzero = _mm256_cmp_pd(zi, zero, _CMP_NEQ_OQ);
            const __m256d zeroReal = _mm256_cmp_pd(lastReal, zero, _CMP_EQ_OQ);
            lastOk = uint64_t(
                _mm256_movemask_pd(_mm256_and_pd(_mm256_and_pd(finite, nonzero), zeroReal)));
            lastM = m;
            lastC = c;
            any = true;
        }
        _mm256_storeu_pd(yr + j, lastReal);
        _mm256_storeu_pd(yi + j, lastImag);
        ok |= lastOk << j;
    }
    return ok;
}
static_assert(kCAPacBlock <= 64, "one bit per entry of a block");
#endif

// One capacitor's share of the AC load through the arrays: its output entry and its stamps.
// valid: w C is not zero, with the capacitance its admittance y was formed with.
[[gnu::always_inline]] inline void StampAc(const sCAPacEntry& e, const sCAPbranch*& branch,
                                           sCAPacSet& out, bool valid, Real yr, Real yi) {
    out.valid[e.out] = valid;
    sCAPacAdmittance& o = out.y[e.out];
#if defined(__x86_64__) && !CORVENA_EXTENDED
    // Past the caches: the load never reads it, the output (on another thread) later.
    _mm_stream_pd(o.y, _mm_set_pd(yi, yr));
#else
    o.y[0] = yr;
    o.y[1] = yi;
#endif
    // diag is (n-,n-) when n+ is ground.
    if (!e.ground) {
        e.diag[0] += yr;
        e.diag[1] += yi;
    }
    if (e.kind & kCAPentryBranch) {
        const sCAPbranch& br = *branch++;
        br.negNeg[0] += yr;
        br.negNeg[1] += yi;
        br.posNeg[0] -= yr;
        br.posNeg[1] -= yi;
        br.negPos[0] -= yr;
        br.negPos[1] -= yi;
    }
}

}  // namespace

sIFcomplex CAPadmittance(const sCAPinstance* c, Real w, bool guard) {
    const Cplx y = Admittance(c, w, guard);
    return {y.real(), y.imag()};
}

void CAPacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    if (sCAParrays* a = CAPacArraysOf(models)) {
        sCAPacSet& out = a->acSets[a->acNext];
        out.omega = w;
        const sCAPbranch* branch = a->branches.data();
        const sCAPacValues* values = a->acValues.data();
        // An entry skipped (m 0) keeps its admittance invalid from the arrays' making.
        const long count = long(a->ac.size());
        const sCAPacEntry* ac = a->ac.data();
        bool realsZero = true;
        for (long k0 = 0; k0 < count; k0 += kCAPacBlock) {
            const long n = std::min(kCAPacBlock, count - k0);
            uint64_t ok = 0;
            [[maybe_unused]] Real yr[kCAPacBlock], yi[kCAPacBlock];
#if CAP_AC_VECTORS
            if (kHasAvx2) ok = PlainAdmittances(ac + k0, n, w, yr, yi);
#endif
            for (long j = 0; j < n; j++) {
                const long k = k0 + j;
                if (k + kCAPfetchAcTargets < count)
                    __builtin_prefetch(ac[k + kCAPfetchAcTargets].diag, 1);
                const sCAPacEntry& e = ac[k];
                const bool record = e.kind & kCAPentryRecord;
                if (!record && ((ok >> j) & 1)) {
                    StampAc(e, branch, out, true, yr[j], yi[j]);
                    continue;
                }
                const Real C = record ? values->CAPcapac : e.v.CAPcapac;
                const Cplx y = record ? Admittance(values++, w, true) : Admittance(&e.v, w, true);
                realsZero = realsZero && y.real() == 0.0;
                StampAc(e, branch, out, w * C != 0.0, y.real(), y.imag());
            }
        }
#if defined(__x86_64__) && !CORVENA_EXTENDED
        _mm_sfence();
#endif
        a->acRead = a->acNext;
        a->acLive = true;
        a->acRealsZero = realsZero;
        return;
    }
    CAParrays.acRealsZero = false;
    CAParrays.acLive = false;
    auto targets = [](const sCAPinstance* c) {
        __builtin_prefetch(c->CAPposPosPtr, 1);
        if (c->negNode() != 0) {
            __builtin_prefetch(c->CAPnegNegPtr, 1);
            __builtin_prefetch(c->CAPposNegPtr, 1);
            __builtin_prefetch(c->CAPnegPosPtr, 1);
        }
    };
    auto fetch = [](const sCAPinstance* c) { CAPprefetchRecord(c, &c->CAPcpar); };
    CAPwalk(models, 0, 1, false, fetch, targets, [&](sCAPinstance* c, const sCAPmodel*) {
        if (c->CAPm == 0.0) {
            c->CAPacYvalid = false;
            return;
        }
        const Cplx a = Admittance(c, w, true);
        const Real yr = a.real(), yi = a.imag();
        // Without the guard the output would make the same admittance unless w C is 0.
        c->CAPacYvalid = w * c->CAPcapac != 0.0;
        c->CAPacOmega = w;
        c->CAPacY[0] = yr;
        c->CAPacY[1] = yi;
        // The imaginary part of a complex element follows its real part. Row and column 0
        // (the trash element) take no part in the equations and are left out.
        const int p = c->posNode(), n = c->negNode();
        if (p != 0) {
            c->CAPposPosPtr[0] += yr;
            c->CAPposPosPtr[1] += yi;
        }
        if (n != 0) {
            c->CAPnegNegPtr[0] += yr;
            c->CAPnegNegPtr[1] += yi;
        }
        if (p != 0 && n != 0) {
            c->CAPposNegPtr[0] -= yr;
            c->CAPposNegPtr[1] -= yi;
            c->CAPnegPosPtr[0] -= yr;
            c->CAPnegPosPtr[1] -= yi;
        }
    });
}

namespace {

bool Present(const sCAPinstance* c, uint32_t flag, Real value, bool stepped) {
    return (c->CAPflags & flag) && (stepped || value != 0.0);
}

bool TakesPart(const sCAPinstance* c, bool stepped) {
    if ((c->CAPflags & CAP_NOISELESS) || c->CAPm == 0.0) return false;
    return Present(c, CAP_RPAR_GIVEN, c->CAPrpar, stepped) ||
           Present(c, CAP_RSER_GIVEN, c->CAPrser, stepped) ||
           (Present(c, CAP_RLSHUNT_GIVEN, c->CAPrlshunt, stepped) &&
            (stepped || c->CAPlser != 0.0));
}

}  // namespace

int CAPnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    const bool stepped = StepJob != nullptr;
    DEVforEach<sCAPinstance>(models, [&](sCAPinstance* c) {
        if (!TakesPart(c, stepped)) return;
        if (mode == 1) {
            NOISEaddSourceName(data, IFnewUid(nullptr, c->GENname ? c->GENname : "", 32,
                                              nullptr));
            return;
        }
        if (mode != 2) return;
        const int p = c->posNode(), n = c->negNode();
        const Real w = 2.0 * M_PI * NOISEfrequency(data);
        const Real T = c->CAPtemp;
        const Real mm = c->CAPm;
        const Real Rs = c->CAPrser / mm, Ls = c->CAPlser / mm;
        const Real Ce = mm * c->CAPcapac;
        const Real vn2 = NTransconductance(ckt, p, n);  // |Vn|^2
        const bool shunt = (c->CAPflags & CAP_RLSHUNT_GIVEN) && c->CAPrlshunt != 0.0;
        const Real Rsh = c->CAPrlshunt / mm;
        Cplx zl(0.0, 0.0), zsh(0.0, 0.0);
        if (Ls != 0.0) {
            zl = Cplx(0.0, w * Ls);
            if (shunt) zl = Rsh * zl / (Rsh + zl);
            zsh = zl;
        }
        const Cplx zcap = Ce != 0.0 && w != 0.0 ? Cplx(0.0, -1.0 / (w * Ce)) : Cplx(0.0);
        Real density = 0.0;
        if (c->CAPgpar != 0.0) density += NevalThermNoise(ckt, p, n, c->CAPgpar, T);
        if ((c->CAPflags & CAP_RSER_GIVEN) && Rs != 0.0) {
            const Real z2 = std::norm(Rs + zcap + zl);
            if (z2 != 0.0) density += 4.0 * kDEVboltz * T * Rs * vn2 / z2;
        }
        if (shunt && Ls != 0.0) {
            const Real z2 = std::norm(Rs + zcap + zsh);
            if (z2 != 0.0)
                density += 4.0 * kDEVboltz * T / Rsh * vn2 * std::norm(zsh) / z2;
        }
        *totalDensity += density;
        NOISEaddOutput(data, std::sqrt(density));
    });
    return 0;
}

}  // namespace SPICE_NS
