// Single lines, lossless (T cards) and lossy (O cards of every kind), driven by pulse trains
// through a resistor and loaded by another, and their exact references:
// - a lossless line (T, or O with neither r nor g): the closed form of its waves, each end's
//   wave the sum of the source's and of its reflections, every delay and reflection exact;
// - a lossy line early in its run (from its operating point): the converged ladder of the
//   coupled-line references (its one-conductor case); an RC line, which has no inductance
//   for that ladder, by an RC ladder solved the same way; an RG line, which has no dynamics,
//   by its exact DC solution at each instant;
// - a lossy line late in its run: the exact responses of its ends to one rising and one
//   falling edge, shifted to every edge of the train and summed; where their grid would be too
//   fine, once its own transients have died out, the pulse train's periodic steady state from
//   the exact line equations at each harmonic of the train.
// Each run is held to these: within a share of the swing early and late (less 0.1 uV), no point beyond the
// exact peak by more than that share, and the late error no larger than the run's early one
// allows (so that no drift builds up).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace cplref {

enum class SingleKind { kT, kLC, kRLC, kRC, kRG, kRLCG };
const char* KindName(SingleKind k);

// A pulse train: v0 until delay, then every period a rise to v1, a width, a fall to v0.
struct PulseTrain {
    double v0 = 0.0, v1 = 1.0, delay = 0.0, rise = 1e-9, width = 1e-8, fall = 1e-9,
           period = 1e-7;
    double At(double t) const;
    double SlopeAfter(double t) const;  // the slope just after t
};

struct Single {
    std::string name;
    SingleKind kind = SingleKind::kRLC;
    double r = 0.0, l = 0.0, g = 0.0, c = 0.0, len = 1.0;  // per metre; z0 and td for a T
    double rs = 50.0, rl = 50.0;  // the source's resistance and the far end's load (ohms)
    PulseTrain drive;
    double step = 0.0, stop = 0.0;
    bool txl = false;  // a Y card of a txl model (an LC, RLC or RLCG line)
    double Td() const;
    double Z0() const;  // of the lossless part, sqrt(l / c)
};

// The line `index` of the table of seed `seed`, run to `stop` (0: 10 us, 100 us or 1 ms as
// drawn, where the line's delay allows).
Single DrawSingle(uint64_t seed, int index, double stop = 0.0);
// The line `index` of the table of single lossy lines (Y cards) of seed `seed`: the LC, RLC
// and RLCG lines of DrawSingle's table in turn (losses from nil to 500 ohm/m), as Y cards.
Single DrawYLine(uint64_t seed, int index, double stop = 0.0);
std::string SingleDeck(const Single& s);
// Reads a deck of one T, O or Y line between a pulse source's resistor and a load (the shared
// decks' form).
Single ReadSingleDeck(const std::string& path);

// The exact ends of a line with inductance, or of an RC line, at the times `t` (ascending)
// from its operating point, into y[0] (near) and y[1] (far): by the train's edges superposed
// (the late reference), or by the run to t's last taken as one period of a train that then
// rests (the early one). False where every grid of the line (a 400th of the shortest edge,
// or of the line's round trip where shorter) would be too fine. `damped`: the early one by a damped period (what a line takes whose slowest
// transient would need too fine a grid to settle), even where the settled period fits.
// The exact ends of a lossless line (T, or LC) at the times `t` (ascending) by its closed
// form, into y[0] (near) and y[1] (far): by a sweep over the corners of its waves, or
// (`direct`) by summing the waves' reflections at each time.
void LosslessEnds(const Single& s, const std::vector<double>& t, std::vector<double> y[2],
                  bool direct = false);
bool ExactByEdges(const Single& s, const std::vector<double>& t, std::vector<double> y[2]);
bool ExactByTransient(const Single& s, const std::vector<double>& t, std::vector<double> y[2],
                      bool damped = false);
// The ends of a line with inductance by the converged ladder of the coupled-line references
// (to 3e-3 of its swing); false where it did not converge.
bool ExactByLadder(const Single& s, const std::vector<double>& t, std::vector<double> y[2]);

// The worst excess of a run's points (times t, ends y) over the exact peak of the span each
// lies in, of the swing: the early window (to `early`), the late one (from `lateFrom`) and
// the stretch between them, each span's peak the largest magnitude of the references `ref`
// there (NaN where none was formed). A point whose span has no reference is not judged; NaN
// where none is.
struct PeakExcess {
    double over = NAN;
    size_t point = 0;
    int end = 0;
};
PeakExcess ExcessOverPeaks(const std::vector<double>& t, const std::vector<double>* const y[2],
                           const std::vector<double> ref[2], double early, double lateFrom,
                           double swing);

// The figures of one run, of the swing; NaN where a figure does not apply.
struct SingleResult {
    std::string name, error;  // error: the run failed, or a reference could not be formed
    int status = -1;
    bool refused = false;  // the run stopped with an error that names the line
    // No exact reference could be formed (or the ladder's did not converge): the run is
    // neither held nor failed by its figures, and never counts as holding.
    bool unjudged = false;
    double early = NAN, late = NAN, peak = NAN;
    double earlyUntil = NAN, lateFrom = NAN;  // the windows the figures cover
    std::string earlyAt, lateAt, peakAt;
    double seconds = NAN;
    long points = 0;
    // Within `share` of the swing in every figure that applies; a refused line holds when
    // `refusals` allows it.
    bool Holds(double share, bool refusals = true) const;
};

// Runs the lines (in the chosen build), `jobs` at a time, each in a process of its own.
std::vector<SingleResult> RunSingles(const std::vector<Single>& lines, bool extended, int jobs,
                                     const std::string& work);
std::string SingleReport(const std::vector<SingleResult>& results, double share);

}  // namespace cplref
