// A coupled line and the circuit around it as the references see it: the per-unit-length
// matrices, the length, and at each end of every conductor a resistor to a source (or to
// ground), the sources piecewise linear. Lines are drawn at random from a seed and an index,
// written out as decks for the simulator and ngspice, and read back from decks of that form.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dense.h"

namespace cplref {

// A source voltage: constant before its first corner and after its last, linear between.
// `deck` is its text on a source card ("0", "pwl(...)" or "pulse(...)").
struct Waveform {
    std::vector<std::pair<double, double>> corners;  // (time s, volts), times increasing
    std::string deck = "0";
    double At(double t) const;
    double Final() const { return corners.empty() ? 0.0 : corners.back().second; }
    double Initial() const { return corners.empty() ? 0.0 : corners.front().second; }
    bool Constant() const;
    static Waveform Dc(double v);
    static Waveform Step(double v0, double v1, double delay, double rise);
    static Waveform Pulse(double v0, double v1, double delay, double rise, double width,
                          double fall);
    // Edges of raised-cosine shape, each of `segments` straight pieces (the pieces' slopes
    // change little from one to the next, where a ladder's dispersion smears a corner of a
    // straight ramp over many sections); a pulse when `width` is finite.
    static Waveform Smooth(double v0, double v1, double delay, double rise, double width,
                           double fall, int segments);
};

// One end of one conductor: a resistor of `ohms` to the source (ohms 0: the source is on the
// node itself; infinite: the end is open).
struct End {
    double ohms = std::numeric_limits<double>::infinity();
    Waveform source;
    bool Driven() const { return !source.corners.empty(); }
};

struct Line {
    std::string name;  // "seed S line I", or the deck's file name
    int n = 0;
    Matrix<double> R, L, G, C;  // full n by n, per metre, as written on the model card
    double length = 1.0;
    std::vector<End> near, far;  // per conductor
    double step = 0.0, stop = 0.0;  // the transient's step and stop time
    double tmax = 0.0;              // its largest step, where one is set
    bool ladder = false;            // compared point by point against the converged ladder
    // Where positive, the span from 0 compared point by point against the exact line
    // (ExactWave) in place of the ladder.
    double exact = 0.0;

    // R as the element holds it: each conductor's own resistance below 1e-4 ohm/m raised to
    // 1e-4, the mutual ones as written.
    Matrix<double> ModelR() const;
    // The delays of the fastest and the slowest mode (the square roots of the extreme
    // eigenvalues of L C, times the length).
    std::pair<double, double> Delays() const;
    // The largest magnitude of any source voltage, and the largest change of any source.
    double Drive() const;
    double Swing() const;
    // Every corner time of every source, sorted, without repeats.
    std::vector<double> Corners() const;
};

// splitmix64: the same numbers on every platform.
struct Random {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Log(double lo, double hi) { return lo * std::pow(hi / lo, Unit()); }
    double Sign() { return Unit() < 0.5 ? -1.0 : 1.0; }
    int Int(int count) { return int(Unit() * count) % count; }
};

std::string Lower(std::string s);
// A number with the usual scale suffixes (f p n u m k meg g t); throws when there is none.
double Value(const std::string& word);
// The words of a card, parentheses and '=' standing alone.
std::vector<std::string> Words(const std::string& card);

// The table the tests run: its seed and its number of lines.
constexpr uint64_t kTableSeed = 20270101;
constexpr int kTableCount = 64;

// The line `index` of the table of seed `seed` (the same on every platform). Every line is
// valid: R, L and C positive definite, G positive semidefinite.
Line Draw(uint64_t seed, int index);

// A line of the table's shapes (one to four conductors) with its sources' edges straight
// and of 1/100 to 1/20 of its fastest delay, run 6 slow delays past them, with the default
// steps (even indices) or tmax a fiftieth of the rise (odd), compared against the exact line.
Line DrawFastEdge(uint64_t seed, int index);
// A line of 100 m to 1e6 m (one to four conductors, 0.01 to 20 ohm/m), edges of 0.2 to 2 ns,
// its first 20 to 60 ns compared against the exact line: no wave returns within them.
Line DrawLongLine(uint64_t seed, int index);

// The deck of the line: its transient (op false) or its operating point with every source at
// the level its edges rise to (op true, each source written as its value after its first
// rise). `ngspice` writes what ngspice reads.
std::string Deck(const Line& k, bool op);
// The time at which the op deck's sources stand (the end of the sources' first rise).
double OpTime(const Line& k);

// Reads a deck of the form Deck writes and of the shared line decks (V, R, P cards, a cpl
// model, a .tran): the circuit around the line. Throws std::runtime_error naming what it
// cannot read.
Line ParseDeck(const std::string& text, const std::string& name);
// A deck file read by ParseDeck, named by its file name; compared point by point against the
// ladder when its first line names one, against the exact line when that line's first word
// is "exact" (over the run, or 20 slow delays after its sources' last corner where that is
// shorter; "exact 40n" over the first 40 ns).
Line ReadDeckFile(const std::string& path);

// A file name for the line's decks ("seed-S-line-I" for a line of a table).
std::string FileName(const Line& k);

}  // namespace cplref
