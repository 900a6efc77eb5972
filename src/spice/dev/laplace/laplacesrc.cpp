// What the E, G and B families do alike with a transfer function: setup (impulse response
// or the DC gain alone), the convolution at a transient load and the history update at an
// accepted time point.
#include "spice/precision.h"

#include "spice/dev/laplace/laplace.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "spice/ckt/dctran.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {

sJOB* LaplaceTranJob(sCKTcircuit* ckt) {
    if (ckt && ckt->CKTcurJob && ckt->CKTcurJob->JOBtype == ANAL_TRAN) return ckt->CKTcurJob;
    if (TheJob && TheJob->JOBtype == ANAL_TRAN) return TheJob;
    return nullptr;
}

void LaplaceSetup(sCKTcircuit* ckt, sLaplaceState* state, sINPparseTree* tree,
                  sASRCinstance* asrc, const char* name, unsigned* count, int nfft,
                  Real* window, Real* dcGain, int* cache, Real mtol, const char* dumpFile,
                  unsigned method) {
    std::free(state->impulse);
    state->impulse = nullptr;
    if (LaplaceTranJob(ckt)) {
        struct Restore {
            StatusFunction saved = StatusBarString;
            ~Restore() {
                StatusBarString = saved;
                LaplaceDevice = nullptr;
            }
        } restore;
        LaplaceDevice = name;
        StatusBarString = LaplaceStatusBar;
        *count = unsigned(nfft > 0 ? nfft : 0);
        state->impulse = ImpluseResponse(ckt, tree, count, window, dcGain, &state->cacheInterval,
                                         cache, mtol, name, dumpFile, asrc, method);
        // The extended build keeps the window rounded to double.
        if constexpr (Build::kExtended) *window = Real(double(*window));
        return;
    }
    // Without a transient only H(0) is needed; a failure to evaluate it does not end the run.
    int tableCount = 0;
    const bool table = asrc && ASRCfrequencyTable(asrc, &tableCount) && tableCount >= 3;
    const bool armed = IsValidJmpBuf();
    char savedMessage[sizeof SpiceErrMessage];
    std::memcpy(savedMessage, SpiceErrMessage, sizeof savedMessage);
    if (!armed) ArmJmpBuf();
    try {
        const sComplex h = table ? LaplaceFreqEval(asrc, 0.0) : LaplaceEval(tree, 0.0);
        *dcGain = h.re;
    } catch (const SpiceUnwind&) {
        std::memcpy(SpiceErrMessage, savedMessage, sizeof savedMessage);
        QuietSpiceLog("%s: Trouble evaluating Laplacian at DC.\n", Cap(name));
        *dcGain = 0.0;
    }
    if (!armed) ClearJmpBuf();
}

Real LaplaceConvolution(sLaplaceState* st, unsigned count, int nu, int cache, Real t) {
    sDataPoint* h = st->impulse;
    const int nh = int(count);
    if (cache == 0) {
        if (t != st->lastEvalTime) {
            st->convolution = HistoryConvolution(st, h, nh, nu, t);
            st->lastEvalTime = t;
        }
        return st->convolution;
    }
    if (t > st->nextCacheTime ||
        (st->history && st->frozen < nu && st->history[st->frozen].t > st->cacheTime)) {
        st->cachedNow = HistoryConvolution(st, h, nh, nu, t);
        st->cacheTime = t;
        st->nextCacheTime = t + st->cacheInterval;
        st->cachedLater = HistoryConvolution(st, h, nh, nu, st->nextCacheTime);
        st->histEndAtCaching = nu > 0 ? st->history[nu - 1].t : Real(0.0);
        st->convolution = st->cachedNow;
    } else if (t != st->lastEvalTime) {
        // The interpolation weight and its complement are doubles in both builds.
        const double f =
            st->cacheInterval > 0.0 ? double((t - st->cacheTime) / st->cacheInterval) : 0.0;
        st->convolution = (1.0 - f) * st->cachedNow + f * st->cachedLater +
                          PartialInnerProduct(h, nh, st->history, nu, 0, t, st->histEndAtCaching);
        st->lastEvalTime = t;
    }
    return st->convolution;
}

void LaplaceResetHistory(sLaplaceState* st, int* count, int* capacity, Real v) {
    InitHistory(0, st->impulse, count, capacity, &st->history, v);
    st->frozen = 0;
    st->momentCount = 0;
    // A convolution computed over the old history no longer holds.
    st->lastEvalTime = st->cacheTime = st->nextCacheTime = -1.0;
}

void LaplaceAcceptPoint(sLaplaceState* st, int* count, int* capacity, Real t, Real v,
                        Real window, Real reltol, Real vntol) {
    if (!st->history) LaplaceResetHistory(st, count, capacity, v);
    sDataPoint* hist = st->history;
    int drop = 0;
    if (st->frozen >= 2) {
        // Corners older than the window go, except one that still reaches past its far end.
        int i = 1;
        while (i < st->frozen && !(t - hist[i].t <= window)) i++;
        drop = i - 1;
        if (drop > 0) {
            std::memmove(hist, hist + drop, sizeof(sDataPoint) * size_t(*count - drop));
            *count -= drop;
            st->frozen -= drop;
        }
    }
    hist = AddPoint(count, capacity, &st->history, t, v);
    // The corners take their running integrals at the end, whatever way the update ends.
    struct Moments {
        sLaplaceState* st;
        int dropped;
        ~Moments() { UpdateHistoryMoments(st, dropped); }
    } moments{st, drop};
    const int n = *count - st->frozen;
    if (n < 3) return;
    if (n < 101 && AreAstraightLine(hist + st->frozen, n, reltol, vntol)) return;
    if (n == 3) {
        st->frozen++;
        return;
    }
    // Close the straight run: keep its first point, the second-newest (the new frozen point)
    // and the newest.
    const int old = st->frozen;
    hist[old + 1] = hist[*count - 2];
    hist[old + 2] = hist[*count - 1];
    st->frozen = old + 1;
    *count = old + 3;
}

void LaplaceFree(sLaplaceState* st) {
    std::free(st->history);
    std::free(st->impulse);
    std::free(st->moments);
    st->history = nullptr;
    st->impulse = nullptr;
    st->moments = nullptr;
    st->momentCount = st->momentCapacity = 0;
}

}  // namespace SPICE_NS
