// The AC load with the resistors' kept sums: every element of the complex matrix, both
// right-hand sides and the trash element the same, bit for bit, as a load that clears and
// loads every resistor, on circuits where the sums may be kept and where they may not, and
// after the changes that make kept sums wrong.
#include "ac_fixture.h"

#include "spice/dev/res/resdefs.h"

#include <string>
#include <type_traits>
#include <vector>

namespace ckttest {
namespace {

using AcLoad = SmallSignalTest;

// The bits of a value (the ten significant bytes of an extended one).
std::string Bits(Real x) {
    constexpr size_t n = std::is_same_v<Real, double> ? 8 : 10;
    return std::string(reinterpret_cast<const char*>(&x), n);
}

struct Snapshot {
    std::vector<std::string> matrix, rhs;
    bool operator==(const Snapshot&) const = default;
};

class Loads {
public:
    explicit Loads(sCKTcircuit* ckt) : ckt_(ckt), m_(ckt->CKTmatrix) {}

    // Scribbles over every element and the trash, as a factorisation does, then loads.
    Snapshot LoadOverScribbles() {
        for (int c = 1; c <= m_->Size; c++)
            for (MatrixElement* e = m_->FirstInCol[c]; e; e = e->NextInCol) {
                e->Real = 42.0;
                e->Imag = -7.0;
            }
        m_->TrashCan.Real = m_->TrashCan.Imag = 5.0;
        CKTacLoad(ckt_);
        return Take();
    }

    // A load that cannot use kept sums: the resistors count as changed.
    Snapshot Plain() {
        RESchanged();
        const Snapshot s = LoadOverScribbles();
        EXPECT_FALSE(CKTacLoadKeptResistors());
        return s;
    }

private:
    Snapshot Take() const {
        Snapshot s;
        for (int c = 1; c <= m_->Size; c++)
            for (MatrixElement* e = m_->FirstInCol[c]; e; e = e->NextInCol) {
                s.matrix.push_back(Bits(e->Real));
                s.matrix.push_back(Bits(e->Imag));
            }
        s.matrix.push_back(Bits(m_->TrashCan.Real));
        s.matrix.push_back(Bits(m_->TrashCan.Imag));
        for (int i = 0; i <= CKTextEqCount(ckt_); i++) {
            s.rhs.push_back(Bits(ckt_->CKTrhs[i]));
            s.rhs.push_back(Bits(ckt_->CKTrhsSpare[i]));
        }
        return s;
    }

    sCKTcircuit* ckt_;
    MatrixFrame* m_;
};

constexpr double kOmegas[] = {6.283185307179586e3, 1.2345e7, 3.0};

TEST_F(AcLoad, KeptResistorSumsGiveThePlainLoadBitForBit) {
    struct Case {
        const char* what;
        bool kept;  // whether the loads after the first may keep the resistors' sums
        std::function<void()> build;
    };
    // Resistors that share elements with each other and with capacitors, so that another
    // order of the additions shows in the last bits; a capacitor between two nodes and one
    // to ground from either side.
    auto ladder = [this] {
        VSource("v1", "in", "0", 0.0, 1.0);
        Resistor("r1", "in", "a", 1e3 / 3.0);
        Capacitor("c1", "a", "0", 1e-9 / 3.0);
        Resistor("r2", "a", "b", 2.2e3 / 7.0);
        Resistor("r3", "a", "b", 4.7e3 / 11.0);
        Capacitor("c2", "a", "b", 3.3e-9 / 7.0);
        Capacitor("c3", "0", "b", 1e-12 / 9.0);
        Resistor("r4", "b", "0", 13.0);
    };
    const Case cases[] = {
        {"capacitors, then resistors", true, ladder},
        {"resistors only", true,
         [this] {
             VSource("v1", "a", "0", 0.0, 1.0);
             Resistor("r1", "a", "b", 3.0);
             Resistor("r2", "a", "b", 7.0);
             Resistor("r3", "b", "0", 11.0);
         }},
        {"an \"ac\" resistance", true,
         [&, this] {
             ladder();
             Param(Resistor("r5", "a", "0", 17.0), DEV_RES, "ac", 19.0 / 3.0);
         }},
        {"another family before the resistors", false,
         [&, this] {
             ladder();
             TestElement("t1", "a", "b", 1e-9);
         }},
        {"a capacitor with a series resistance", false,
         [&, this] {
             ladder();
             Param(Capacitor("c4", "b", "0", 2e-9), DEV_CAP, "rser", 5.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.build();
        ASSERT_EQ("", Build());
        ckt->CKTmode = MODEAC;
        Loads loads(ckt);
        ckt->CKTomega = kOmegas[0];
        loads.Plain();  // the elements and the clear list are made
        ckt->CKTmatrix->Complex = 1;  // as NIacSolve leaves it
        for (double w : kOmegas) {
            ckt->CKTomega = w;
            const Snapshot plain = loads.Plain();
            EXPECT_TRUE(plain == loads.LoadOverScribbles()) << w;
            EXPECT_EQ(c.kept, CKTacLoadKeptResistors()) << w;
            EXPECT_TRUE(plain == loads.LoadOverScribbles()) << "again at " << w;
        }
    }
}

TEST_F(AcLoad, ChangesAfterTheSumsWereKeptGiveThePlainLoad) {
    VSource("v1", "in", "0", 0.0, 1.0);
    sGENinstance* r1 = Resistor("r1", "in", "a", 1e3 / 3.0);
    sGENinstance* r2 = Resistor("r2", "a", "b", 2.2e3 / 7.0);
    sGENinstance* c1 = Capacitor("c1", "a", "0", 1e-9 / 3.0);
    Capacitor("c2", "a", "b", 3.3e-9 / 7.0);
    Resistor("r3", "b", "0", 4.7e3 / 11.0);
    ASSERT_EQ("", Build());
    ckt->CKTmode = MODEAC;
    ckt->CKTomega = kOmegas[0];
    MatrixFrame* m = ckt->CKTmatrix;
    Loads loads(ckt);

    m->Complex = 1;
    CKTacLoad(ckt);
    CKTacLoad(ckt);
    EXPECT_TRUE(CKTacLoadKeptResistors());
    // The first point after the operating point's real matrix clears the real parts only:
    // the kept sums, which come with zero imaginary parts, are not used.
    m->Complex = 0;
    m->PreviousMatrixWasComplex = 0;
    CKTacLoad(ckt);
    EXPECT_FALSE(CKTacLoadKeptResistors());
    m->Complex = 1;

    auto expectPlain = [&](const char* what, bool kept) {
        SCOPED_TRACE(what);
        const Snapshot got = loads.LoadOverScribbles();
        EXPECT_EQ(kept, CKTacLoadKeptResistors());
        EXPECT_TRUE(loads.Plain() == got);
        loads.LoadOverScribbles();  // keeps the sums again where it may
    };
    expectPlain("as kept", true);

    // A resistor's new value (as .alter or a parameter sets it) is loaded afresh.
    Param(r2, DEV_RES, "resistance", 5.6e3 / 13.0);
    ASSERT_EQ("", FatalText([&] { CKTtemp(ckt); }));
    expectPlain("a resistor changed", false);

    // A capacitor that now has a series resistance adds a real part: the load starts again
    // without the kept sums, and keeps none while it does.
    Param(c1, DEV_CAP, "rser", 3.0);
    ASSERT_EQ("", FatalText([&] { CKTtemp(ckt); }));
    expectPlain("a capacitor with a real part", false);
    expectPlain("a capacitor with a real part, again", false);
    Param(c1, DEV_CAP, "rser", 0.0);
    ASSERT_EQ("", FatalText([&] { CKTtemp(ckt); }));
    loads.LoadOverScribbles();
    expectPlain("the series resistance gone", true);

    // The two-port analysis leaves its terminations out of the load.
    static_cast<sRESinstance*>(r1)->RESflags |= RES_DOTNET;
    RESchanged();
    loads.LoadOverScribbles();
    DoNotStampACsources = 1;
    expectPlain("terminations left out", false);
    expectPlain("terminations left out, again", true);
    DoNotStampACsources = 0;
    expectPlain("terminations in again", false);

    // An ordering, and a new clear list.
    m->Complex = 1;
    ASSERT_EQ(0, spOrderAndFactor(m, nullptr, ckt->CKTpivotRelTol, ckt->CKTpivotAbsTol, 1));
    expectPlain("after an ordering", true);
    m->ClearCount = 0;  // as a change of the matrix's structure leaves it
    expectPlain("after the structure changed", false);
    expectPlain("with the new clear list", true);
}

}  // namespace
}  // namespace ckttest
