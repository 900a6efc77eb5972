/*
 * Keeps the thread budget, the pass counts and the timing profiles. SetThreadCount and
 * ClearProfile read MultiThreadedSolver when called, so a later change of it takes effect only
 * after both run again. FinishedProfiling just reads the profile states.
 */
#include "spice/shared/run/threadcounts.h"

#include "spice/shared/run/settings.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

int Nthreads = 1;
int Nthreads1 = 0, Nthreads2 = 0, Nthreads3 = 0, Nthreads4 = 0;
int NloadThreads = 2, NtruncThreads = 1, NconvThreads = 1, NspClearThreads = 1;
double SingleThreadedLoadTime = 0.0, SingleThreadedTruncTime = 0.0,
       SingleThreadedConvTime = 0.0, SingleThreadedspClearTime = 0.0;

sProfile spClearProfile, LoadProfile, TruncProfile, ConvProfile;

int SpinCount = 256;

void ClearProfile(sProfile* profile) {
    // State 0 passes as finished in FinishedProfiling, so with threading off no samples are waited
    // for.
    profile->state = MultiThreadedSolver ? 1 : 0;
    profile->nsamples = 0;
    std::fill(std::begin(profile->samples), std::end(profile->samples), 0.0);
}

double CharacteristicTime(const sProfile* profile) {
    double sum = 0.0;
    for (int i = 1; i < kProfileSamples; i++) sum += profile->samples[i];
    return sum / 29.0;
}

bool FinishedProfiling() {
    for (const sProfile* p : {&spClearProfile, &LoadProfile, &TruncProfile, &ConvProfile})
        if (p->state != 0 && p->state != 3) return false;
    return true;
}

void SetThreadCount() {
    int n = 1;
    if (MultiThreadedSolver) {
        // The clamped budget is written back: 40 becomes 16, 0 becomes 1. With threading off
        // Nthreads keeps its value.
        Nthreads = std::clamp(Nthreads, 1, kMaxThreads);
        n = Nthreads;
    }
    NloadThreads = NtruncThreads = NconvThreads = NspClearThreads = n;
}
