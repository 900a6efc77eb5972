// Capacitor passes through the compact arrays: the same matrix, states, step limit and
// currents, bit for bit, as the record walk, on a mix of plain capacitors and those the
// plain load leaves to the records, and the arrays follow every change of the capacitors.
#include "devbench.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/cap/capstamps.h"
#include "spice/dev/devsup/devext.h"

#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

namespace SPICE_NS {
namespace {

// One capacitor of a bench: its terminals, capacitance and one more parameter (or none).
struct Row {
    const char* name;
    const char* a;
    const char* b;
    Real farads;
    const char* extra;
    Real value;
};

// Shared nodes and values whose sums round, so that another order of the additions into an
// element shows in its last bits.
const std::vector<Row> kMixedRows = {
    {"c1", "a", "0", 3e-9, nullptr, 0.0},    {"c2", "a", "b", 7e-9, nullptr, 0.0},
    {"c3", "b", "0", 11e-9, "rser", 13.0},   {"c4", "0", "c", 17e-9, nullptr, 0.0},
    {"c5", "b", "c", 19e-9, "cpar", 2e-9},   {"c6", "c", "a", 23e-9, "lser", 1e-6},
    {"c7", "a", "c", 29e-9, "m", 0.0},       {"c8", "c", "0", 2000.0, nullptr, 0.0},
    {"c9", "b", "a", 31e-9, "rpar", 1e5},
};

struct Bench : DevBench {
    sGENmodel* model = Model(DEV_CAP, "C");
    sGENmodel* vcModel = Model(DEV_CAP, "CV");
    std::vector<sCAPinstance*> all;
    std::vector<Real> s3;

    // plainOnly: only what the plain passes cover (no Cpar, Lser or voltage coefficients).
    explicit Bench(bool plainOnly = false, const std::vector<Row>& rows = kMixedRows) {
        QZforgetInstances();
        for (const Row& r : rows) {
            const bool plain = !r.extra || (std::strcmp(r.extra, "cpar") != 0 &&
                                            std::strcmp(r.extra, "lser") != 0);
            if (plainOnly && !plain) continue;
            auto* c = static_cast<sCAPinstance*>(Inst(model, r.name, r.a, r.b));
            EXPECT_EQ(Set(c, "capacitance", r.farads), OK);
            if (r.extra) {
                EXPECT_EQ(Set(c, r.extra, r.value), OK) << r.name;
            }
            all.push_back(c);
        }
        auto* v = static_cast<sCAPinstance*>(Inst(vcModel, "cv", "a", "b"));
        EXPECT_EQ(Set(v, "capacitance", 5e-9), OK);
        if (!plainOnly) {
            EXPECT_EQ(SetModel(vcModel, "vc1", 0.1), OK);
        }
        all.push_back(v);
        Setup();
        MakeHistory();
    }

    // A history of states and steps as a transient run has it, in vectors of the present
    // size.
    void MakeHistory() {
        s3.assign(states[0].size(), 0.0);
        ckt->CKTstates[3] = s3.data();
        for (size_t i = 0; i < states[0].size(); i++)
            for (int k = 0; k < 4; k++)
                ckt->CKTstates[k][i] = 1e-9 * Real(int((i * 7 + size_t(k) * 3) % 11) - 5) / 3.0;
        ckt->CKTintegrateMethod = 1;
        ckt->CKTorder = 2;
        ckt->CKTdelta = 1e-6;
        ckt->CKTtrtol = 7.0;
        ckt->CKTchgtol = 1e-14;
        for (int i = 0; i < 4; i++) ckt->CKTdeltaOld[i] = 1e-6 * (1.0 + 0.1 * i);
        ckt->CKTag[0] = 2e6 / 3.0;
        ckt->CKTag[1] = 1.0;
        ckt->CKTag[2] = -1e5 / 7.0;
        ckt->CKTomega = 2e4 / 3.0;
        const Real volts[] = {0.0, 1.25, -0.375, 2.0 / 3.0};
        for (size_t i = 0; i < 4 && i < rhsOld.size(); i++) {
            rhsOld[i] = volts[i];
            irhs[i] = -volts[i] / 7.0;
        }
    }

    using Snapshot = std::tuple<std::vector<std::pair<Real, Real>>, std::vector<Real>,
                                std::vector<Real>, std::vector<Real>>;

    // The matrix, the right-hand side, the present states and every capacitor's currents
    // (the loads write rhs, which the transient currents read: they see one and the same).
    Snapshot Take(bool complex) const {
        Snapshot s;
        for (int r = 1; r < ckt->CKTmaxEqNum; r++)
            for (int c = 1; c < ckt->CKTmaxEqNum; c++)
                if (Has(r, c)) std::get<0>(s).push_back({M(r, c), Mi(r, c)});
        std::get<1>(s) = rhs;
        std::get<2>(s) = states[0];
        // Asked twice over, in list order and then backwards.
        for (int pass = 0; pass < 2; pass++)
            for (size_t k = 0; k < all.size(); k++) {
                sCAPinstance* c = all[pass == 0 ? k : all.size() - 1 - k];
                if (complex) {
                    const sIFcomplex i = CAPcplxCurrent(ckt, c);
                    std::get<3>(s).push_back(i.real);
                    std::get<3>(s).push_back(i.imag);
                } else {
                    std::get<3>(s).push_back(CAPcurrent(ckt, c));
                    std::get<3>(s).push_back(CAPcurrentSense(ckt, c));
                }
            }
        return s;
    }

    // One pass from the same states through the records, then through the arrays.
    template <class Fn>
    void ExpectBothWalksAgree(Fn pass, bool complex, const char* what) {
        SCOPED_TRACE(what);
        const std::vector<Real> before = states[0];
        QZindexStale = true;  // no walk trusts the index: the records
        pass();
        const Snapshot viaRecords = Take(complex);
        const Real stepViaRecords = QZthreadState[0].stepLimit;
        states[0] = before;
        ckt->CKTstates[0] = states[0].data();
        QZindexInstances(ckt);
        pass();
        ExpectSame(viaRecords, Take(complex));
        EXPECT_EQ(stepViaRecords, QZthreadState[0].stepLimit) << "step limit";
    }

    // The transient load through the arrays one capacitor at a time, then from the same
    // states four at a time where it can.
    void ExpectFourWideAgrees(const char* what) {
        SCOPED_TRACE(what);
        const std::vector<Real> before = states[0];
        QZindexInstances(ckt);
        CAPfourWide = false;
        Load();
        CAPfourWide = true;
        const Snapshot oneAtATime = Take(false);
        states[0] = before;
        ckt->CKTstates[0] = states[0].data();
        Load();
        ExpectSame(oneAtATime, Take(false));
    }

    static void ExpectSame(const Snapshot& a, const Snapshot& b) {
        EXPECT_EQ(std::get<0>(a), std::get<0>(b)) << "matrix";
        EXPECT_EQ(std::get<1>(a), std::get<1>(b)) << "rhs";
        // Equal, or both not a number.
        const auto& sa = std::get<2>(a);
        const auto& sb = std::get<2>(b);
        ASSERT_EQ(sa.size(), sb.size());
        for (size_t i = 0; i < sa.size(); i++)
            if (!(std::isnan(sa[i]) && std::isnan(sb[i]))) {
                EXPECT_EQ(sa[i], sb[i]) << "state " << i;
            }
        EXPECT_EQ(std::get<3>(a), std::get<3>(b)) << "currents";
    }

    void Trunc() {
        QZthreadState[0].stepLimit = 1.0;
        DEVices[DEV_CAP]->trunc(ckt->CKThead[DEV_CAP], ckt, &QZthreadState[0]);
    }
};

TEST(CapacitorArrays, PassesDoWhatTheRecordWalkDoesAndFollowChanges) {
    Bench b;
    auto all = [&](const char* what) {
        SCOPED_TRACE(what);
        for (long mode : {MODETRAN | INITFLOAT, MODETRAN | INITPRED}) {
            b.ckt->CKTmode = mode;
            b.ExpectBothWalksAgree([&] { b.Load(); }, false, "transient load");
        }
        b.ExpectBothWalksAgree([&] { b.Trunc(); }, false, "truncation");
        b.ckt->CKTorder = 1;
        b.ExpectBothWalksAgree([&] { b.Trunc(); }, false, "truncation at order 1");
        b.ckt->CKTorder = 2;
        b.ckt->CKTmode = MODEAC;
        b.ExpectBothWalksAgree([&] { b.AcLoad(); }, true, "AC load");
        b.ckt->CKTomega *= 3.0;  // a frequency no load has made: the admittance is made anew
        b.ExpectBothWalksAgree([] {}, true, "AC currents of another frequency");
        b.ckt->CKTomega /= 3.0;
    };
    all("as made");

    // New values take effect with the next temperature pass, on either walk.
    EXPECT_EQ(DevBench::Set(b.all[1], "capacitance", 5e-9), OK);
    EXPECT_EQ(DevBench::Set(b.all[3], "m", 2.0), OK);
    EXPECT_EQ(DevBench::Set(b.all[2], "rser", 3.0), OK);  // one with a chain since setup
    b.Temp();
    all("after new values");
    EXPECT_EQ(DevBench::SetModel(b.vcModel, "vc1", 0.0), OK);  // now a plain capacitor
    b.Temp();
    all("after a model change");
    b.ckt->CKTgfarad = 1e3 / 3.0;  // a leak across every capacitor without Rpar that shows
    b.Temp();
    all("with a leak");
}

// Only an AC load makes the AC part of the arrays: a transient holds none of it, the first
// AC load through the arrays makes it for every capacitor, and arrays made again for a change
// leave it to the next AC load, which sees the new values.
TEST(CapacitorArrays, OnlyAnAcLoadMakesTheAcPart) {
    Bench b(true);
    QZindexInstances(b.ckt);
    b.ckt->CKTmode = MODETRAN | INITFLOAT;
    b.Load();
    ASSERT_NE(CAParraysOf(b.ckt->CKThead[DEV_CAP]), nullptr);
    EXPECT_FALSE(CAParrays.acMade);
    EXPECT_TRUE(CAParrays.acOut.empty());
    EXPECT_TRUE(CAParrays.ac.empty());
    for (const sCAPacSet& set : CAParrays.acSets) EXPECT_TRUE(set.y.empty());
    b.ckt->CKTmode = MODEAC;
    b.ExpectBothWalksAgree([&] { b.AcLoad(); }, true, "first AC load");
    EXPECT_TRUE(CAParrays.acMade && CAParrays.acLive);
    EXPECT_EQ(CAParrays.acOut.size(), b.all.size());
    EXPECT_EQ(DevBench::Set(b.all[1], "capacitance", 5e-9), OK);
    b.Temp();
    b.ckt->CKTmode = MODETRAN | INITFLOAT;
    b.ExpectBothWalksAgree([&] { b.Load(); }, false, "transient load after a change");
    EXPECT_FALSE(CAParrays.acMade);
    b.ckt->CKTmode = MODEAC;
    b.ExpectBothWalksAgree([&] { b.AcLoad(); }, true, "AC load after a change");
    EXPECT_TRUE(CAParrays.acMade && CAParrays.acLive);
}

// The AC load of plain capacitors forms several admittances at once where the processor
// can: each the same, bit for bit, as the record's, also where the series impedance is zero,
// not finite or not a number, with signed zeros and any multiplier.
TEST(CapacitorArrays, AcAdmittancesOfUnusualValuesAreThoseOfTheRecords) {
    DevBench b;
    QZforgetInstances();
    sGENmodel* model = b.Model(DEV_CAP, "C");
    const Real inf = std::numeric_limits<Real>::infinity();
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const Real farads[] = {1e-9 / 3.0, 0.0, -0.0, -2e-9, 1e-320, 1e-300, 1e300, inf, -inf, nan};
    const Real multipliers[] = {1.0, 3.0, -2.0, 1e-310, inf};
    std::vector<sCAPinstance*> caps;
    for (size_t k = 0; k < std::size(farads) * std::size(multipliers); k++) {
        const std::string name = "c" + std::to_string(k);
        const std::string node = "n" + std::to_string(k % 7);
        caps.push_back(static_cast<sCAPinstance*>(
            b.Inst(model, name.c_str(), node.c_str(), k % 3 ? "0" : "n9")));
        EXPECT_EQ(DevBench::Set(caps.back(), "capacitance", 1e-9), OK);
    }
    b.Setup();
    const Real omegas[] = {2e4 / 3.0, 0.0, 1e-300, 1e300, -7.0, inf, nan};
    // The ten significant bytes of an extended value.
    auto bits = [](Real x) {
        return std::string(reinterpret_cast<const char*>(&x), sizeof(Real) == 8 ? 8 : 10);
    };
    // The capacitance and multiplier of capacitor k (indices into farads and multipliers):
    // every pair; or capacitances in runs of eight under one multiplier, so that four side by
    // side repeat the four before them, also where a run ends in the last of four.
    using Layout = std::pair<size_t, size_t> (*)(size_t);
    const std::pair<const char*, Layout> layouts[] = {
        {"every pair", [](size_t k) { return std::pair{k % 10, k / 10}; }},
        {"runs of eight", [](size_t k) { return std::pair{k / 8 % 10, k / 24}; }},
        {"runs ending in the fourth", [](size_t k) { return std::pair{(k + 1) / 8 % 10, k / 24}; }},
    };
    static_assert(std::size(farads) == 10);
    for (const auto& [layout, of] : layouts)
    for (Real w : omegas) {
        SCOPED_TRACE(layout);
        for (size_t k = 0; k < caps.size(); k++) {
            caps[k]->CAPcapac = farads[of(k).first];
            caps[k]->CAPm = multipliers[of(k).second];
        }
        CAPchanged();
        QZindexInstances(b.ckt);
        SCOPED_TRACE(double(w));
        b.ckt->CKTomega = w;
        b.AcLoad();
        ASSERT_TRUE(CAParrays.acLive);
        for (size_t k = 0; k < CAParrays.acOut.size(); k++) {
            const auto* c = static_cast<const sCAPinstance*>(CAParrays.acOut[k].inst);
            const sCAPacSet& set = CAParrays.acSets[CAParrays.acRead];
            const sIFcomplex y = CAPadmittance(c, w, true);
            EXPECT_EQ(bits(y.real), bits(set.y[k].y[0])) << c->GENname;
            EXPECT_EQ(bits(y.imag), bits(set.y[k].y[1])) << c->GENname;
            EXPECT_EQ(w * c->CAPcapac != 0.0, set.valid[k] != 0) << c->GENname;
            EXPECT_EQ(bits(w), bits(set.omega));
        }
    }
    // A record job holds the set of the last load (as a hand-over marks it): the next loads
    // write the other set and leave that one as it was.
    b.ckt->CKTomega = 1e5;
    b.AcLoad();
    const int held = CAParrays.acRead;
    const sCAPacSet before = CAParrays.acSets[held];
    CAParrays.acNext = held ^ 1;
    for (Real w : {2e5, 3e5}) {
        b.ckt->CKTomega = w;
        b.AcLoad();
        EXPECT_EQ(held ^ 1, CAParrays.acRead);
    }
    const sCAPacSet& now = CAParrays.acSets[held];
    EXPECT_EQ(bits(before.omega), bits(now.omega));
    EXPECT_EQ(before.valid, now.valid);
    for (size_t k = 0; k < before.y.size(); k++) {
        EXPECT_EQ(bits(before.y[k].y[0]), bits(now.y[k].y[0])) << k;
        EXPECT_EQ(bits(before.y[k].y[1]), bits(now.y[k].y[1])) << k;
    }
}

// The truncation of plain capacitors only, several states at once where the processor can:
// the same step limit as state by state, at every order and with states whose estimate
// is not positive or not a number.
TEST(CapacitorArrays, TruncationOfPlainCapacitorsIsThatOfTheRecords) {
    Bench b(true);
    ASSERT_EQ(b.all.size(), 8u);  // seven charge states (one m 0): four at once, three after
    for (int order : {1, 2, 3}) {
        b.ckt->CKTorder = order;
        b.ExpectBothWalksAgree([&] { b.Trunc(); }, false, "history as made");
    }
    b.ckt->CKTorder = 2;
    // A state without change (a zero difference), one of infinite and one of no number.
    const int q = b.all[5]->GENstate;
    for (int k = 0; k < 4; k++) b.ckt->CKTstates[k][q] = 1e-9;
    b.ExpectBothWalksAgree([&] { b.Trunc(); }, false, "a constant charge");
    b.ckt->CKTstates[2][b.all[2]->GENstate] = std::numeric_limits<Real>::infinity();
    b.ExpectBothWalksAgree([&] { b.Trunc(); }, false, "an infinite charge");
    b.ckt->CKTstates[1][b.all[6]->GENstate] = std::numeric_limits<Real>::quiet_NaN();
    b.ckt->CKTstates[2][b.all[2]->GENstate] = 0.0;
    b.ExpectBothWalksAgree([&] { b.Trunc(); }, false, "a charge of no number");
    // A step history of unequal steps, smallest first.
    for (int i = 0; i < 4; i++) b.ckt->CKTdeltaOld[i] = 1e-7 / Real(3 + 2 * i);
    b.ExpectBothWalksAgree([&] { b.Trunc(); }, false, "unequal steps");
}

// Runs of plain capacitors to ground on either side and between nodes, mixed within a run,
// of every kind of losses, ended by those the runs leave out (above 1000 F, Cpar, m 0,
// another kind of losses) and by their end.
std::vector<Row> RunRows() {
    std::vector<Row> rows;
    const char* const ends[][2] = {{"a", "0"}, {"b", "a"}, {"0", "c"}, {"c", "b"},
                                   {"b", "0"}, {"a", "c"}, {"c", "0"}};
    int k = 0;
    auto add = [&](int count, const char* extra, Real value) {
        for (int i = 0; i < count; i++, k++) {
            const auto& t = ends[k % 7];
            static std::deque<std::string> names;  // the rows point into them
            names.push_back("r" + std::to_string(k));
            rows.push_back({names.back().c_str(), t[0], t[1], Real(3 + 2 * k) * 1e-9 / 3.0,
                            extra, value * Real(1 + k % 3)});
        }
    };
    add(9, nullptr, 0.0);
    add(1, nullptr, 0.0);
    rows.back().farads = 2000.0;
    add(6, "rser", 13.0 / 3.0);
    add(4, "rpar", 1e5 / 3.0);
    add(1, "cpar", 2e-9);
    add(5, nullptr, 0.0);
    add(1, "m", 0.0);
    add(8, "rpar", 1e4 / 3.0);  // losses without a series resistance: no division
    add(7, nullptr, 0.0);
    return rows;
}

// The transient load four capacitors at a time does what it does one at a time, bit for bit,
// on runs of every kind, at every formula, at a point and at its prediction, adding into the
// matrix directly and through the stamp cache.
TEST(CapacitorArrays, FourWideLoadIsTheLoadOneAtATime) {
    Bench b(false, RunRows());
    const bool wasDirect = QZthreadState[0].direct;
    for (Real leak : {0.0, 1e3 / 3.0}) {
        b.ckt->CKTgfarad = leak;  // with a leak, only those with Rpar or Rser have losses
        b.Temp();
        for (bool direct : {true, false}) {
            QZthreadState[0].direct = direct;
            for (auto [method, order] : {std::pair{1, 1}, {1, 2}, {2, 2}}) {
                b.ckt->CKTintegrateMethod = method;
                b.ckt->CKTorder = order;
                for (long mode : {MODETRAN | INITFLOAT, MODETRAN | INITPRED}) {
                    b.ckt->CKTmode = mode;
                    b.ExpectFourWideAgrees(
                        ("leak " + std::to_string(double(leak)) + (direct ? " direct" : "") +
                         " method " + std::to_string(method) + " order " +
                         std::to_string(order) + (mode & INITPRED ? " predicted" : ""))
                            .c_str());
                }
            }
        }
    }
    QZthreadState[0].direct = wasDirect;
}

// The truncation of long stretches of plain charge states (eight or four at a time where the
// processor can, the rest one by one) is that of the records, with estimates that are not
// positive or not a number among the vectors.
TEST(CapacitorArrays, TruncationOfLongStretchesIsThatOfTheRecords) {
    Bench b(false, RunRows());
    for (int order : {1, 2, 3}) {
        b.ckt->CKTorder = order;
        b.ExpectBothWalksAgree([&] { b.Trunc(); }, false, "history as made");
    }
    // The one state that limits the step, in a vector of eight, of four, and one by one.
    for (size_t c : {5, 17, 25}) {
        b.MakeHistory();
        const int q = b.all[c]->GENstate;
        for (int k = 0; k < 4; k++) b.ckt->CKTstates[k][q] = k % 2 ? -1e-6 : 1e-6;
        for (int order : {1, 2}) {
            b.ckt->CKTorder = order;
            b.ExpectBothWalksAgree([&] { b.Trunc(); }, false,
                                   ("a fast charge in " + std::to_string(c)).c_str());
        }
    }
    b.MakeHistory();
    b.ckt->CKTorder = 2;
    const int q = b.all[3]->GENstate;
    for (int k = 0; k < 4; k++) b.ckt->CKTstates[k][q] = 1e-9;
    b.ExpectBothWalksAgree([&] { b.Trunc(); }, false, "a constant charge");
    b.ckt->CKTstates[1][b.all[6]->GENstate] = std::numeric_limits<Real>::quiet_NaN();
    b.ckt->CKTstates[2][b.all[12]->GENstate] = std::numeric_limits<Real>::infinity();
    b.ExpectBothWalksAgree([&] { b.Trunc(); }, false, "a charge of no number");
    b.ckt->CKTorder = 1;
    b.ExpectBothWalksAgree([&] { b.Trunc(); }, false, "at order 1");
}

// A capacitor made after the arrays, and the setup that gives every capacitor new places in
// the state vectors: the arrays are made again and take it in.
TEST(CapacitorArrays, ANewCapacitorTakesPartAfterItsSetup) {
    Bench b;
    b.ckt->CKTmode = MODETRAN | INITFLOAT;
    QZindexInstances(b.ckt);
    b.Load();  // through the arrays
    b.Trunc();
    auto* c = static_cast<sCAPinstance*>(b.Inst(b.model, "c11", "b", "0"));
    EXPECT_EQ(DevBench::Set(c, "capacitance", 37e-9), OK);
    b.all.push_back(c);
    const int before = b.all[0]->GENstate;
    b.numStates = 0;
    b.Setup();
    EXPECT_NE(b.all[0]->GENstate, before);  // the new one comes first in its list
    b.MakeHistory();
    for (long mode : {MODETRAN | INITFLOAT, MODETRAN | INITPRED}) {
        b.ckt->CKTmode = mode;
        b.ExpectBothWalksAgree([&] { b.Load(); }, false, "transient load");
    }
    b.ExpectBothWalksAgree([&] { b.Trunc(); }, false, "truncation");
    b.ckt->CKTmode = MODEAC;
    b.ExpectBothWalksAgree([&] { b.AcLoad(); }, true, "AC load");
}

// The currents of the last transient load stay right when a load through the records or a
// change of the capacitors ends the arrays' hold on them.
TEST(CapacitorArrays, CurrentsSurviveTheArraysBeingLeftOrMadeAgain) {
    Bench b;
    b.ckt->CKTmode = MODETRAN | INITFLOAT;
    QZindexInstances(b.ckt);
    b.Load();  // through the arrays
    std::vector<Real> expected;
    for (sCAPinstance* c : b.all) expected.push_back(CAPcurrent(b.ckt, c));
    // A change makes the arrays stale before the currents are asked.
    EXPECT_EQ(DevBench::Set(b.all[2], "temp", 350.0), OK);
    for (size_t k = 0; k < b.all.size(); k++)
        EXPECT_EQ(CAPcurrent(b.ckt, b.all[k]), expected[k]) << b.all[k]->GENname;
    // And a load through the records replaces them (both from the same states).
    const std::vector<Real> before = b.states[0];
    b.Load();
    const std::vector<Real> again = [&] {
        std::vector<Real> v;
        for (sCAPinstance* c : b.all) v.push_back(CAPcurrent(b.ckt, c));
        return v;
    }();
    b.states[0] = before;
    b.ckt->CKTstates[0] = b.states[0].data();
    QZindexStale = true;
    b.Load();
    for (size_t k = 0; k < b.all.size(); k++)
        EXPECT_EQ(CAPcurrent(b.ckt, b.all[k]), again[k]) << b.all[k]->GENname;
}

}  // namespace
}  // namespace SPICE_NS
