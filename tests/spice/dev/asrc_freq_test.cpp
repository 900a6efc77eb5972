// The behavioral source's frequency table (formats, sorting, interpolation) and its small
// name helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "spice/ckt/devdefs.h"
#include "spice/dev/asrc/asrcdefs.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {
namespace {

// Owns the table and frees it on destruction, so an object must not be copied.
struct Table {
    sASRCinstance b{};
    Table(std::vector<double> numbers, int mag = 0, int phase = 0) {
        b.GENname = const_cast<char*>("b1");
        // Counts numbers, not rows: two rows of frequency, magnitude and phase give 6.
        b.ASRCfreqCount = int(numbers.size());
        b.ASRCfreqTable = static_cast<Real*>(std::malloc(sizeof(Real) * (numbers.size() + 1)));
        for (size_t i = 0; i < numbers.size(); ++i) b.ASRCfreqTable[i] = numbers[i];
        b.ASRCmagFormat = mag;
        b.ASRCphaseFormat = phase;
        // Comes last because the preparation converts the rows according to the formats set above.
        ASRCprepareFreqTable(&b);
    }
    ~Table() { std::free(b.ASRCfreqTable); }
    // Takes hertz, as the table does, and converts to the angular frequency that LaplaceFreqEval
    // expects.
    sComplex At(double hz) { return LaplaceFreqEval(&b, 2.0 * M_PI * hz); }
};

// 100 Hz lies midway between 10 and 1000 on a log scale, giving -20 dB. The phase is linear in
// hertz: (100 - 10) / (1000 - 10) of -1 rad, about -0.091.
TEST(AsrcFreqTable, LogInterpolatesMagnitudeAndLinearPhase) {
    Table t({10, 0, 0, 1000, -40, -1}, 0, ASRC_FMT_RAD);
    ASSERT_TRUE(t.b.hasTable());
    const sComplex h = t.At(100.0);
    EXPECT_NEAR(20.0 * std::log10(std::hypot(h.re, h.im)), -20.0, 1e-9);
    EXPECT_NEAR(std::atan2(h.im, h.re), -90.0 / 990.0, 1e-9);
    // Outside the table: the end rows.
    const sComplex lo = t.At(1.0), hi = t.At(1e6);
    EXPECT_NEAR(lo.re, 1.0, 1e-12);
    EXPECT_NEAR(lo.im, 0.0, 1e-12);
    // The last row's -40 dB is a magnitude of 0.01.
    EXPECT_NEAR(std::hypot(hi.re, hi.im), 0.01, 1e-12);
}

TEST(AsrcFreqTable, FormatsAndSorting) {
    // Default db/deg; the rows come out sorted.
    Table sorted({100, 0, 0, 10, -20, 90});
    // The 10 Hz row, given second, moves to the front with its values, and its 90 degrees is
    // stored as pi/2 radians.
    EXPECT_EQ(sorted.b.ASRCfreqTable[0], 10.0);
    EXPECT_NEAR(sorted.b.ASRCfreqTable[2], M_PI / 2.0, 1e-12);
    // One row of mag/rad holds at every frequency.
    Table one({50, 2, 0.5}, ASRC_FMT_MAG, ASRC_FMT_RAD);
    for (double f : {0.0, 50.0, 1e9}) {
        const sComplex h = one.At(f);
        EXPECT_NEAR(h.re, 2.0 * std::cos(0.5), 1e-12) << f;
        EXPECT_NEAR(h.im, 2.0 * std::sin(0.5), 1e-12) << f;
    }
    // Real and imaginary parts.
    Table ri({1, 0, -1, 2, 3, 4}, ASRC_FMT_RI);
    // Evaluated exactly at the last row, so the result is its own pair, 3 and 4.
    const sComplex h = ri.At(2.0);
    EXPECT_NEAR(h.re, 3.0, 1e-12);
    EXPECT_NEAR(h.im, 4.0, 1e-12);
}

TEST(AsrcFreqTable, DelayAddsLinearPhase) {
    Table t({0, 0, 0, 1000, 0, 0}, ASRC_FMT_DB, ASRC_FMT_RAD);
    EXPECT_NEAR(t.At(1000.0).im, 0.0, 1e-12);
    // Built by hand because Table prepares its rows in the constructor, before a delay could be
    // set.
    sASRCinstance b{};
    b.GENname = const_cast<char*>("b2");
    const Real rows[] = {0, 0, 0, 1000, 0, 0};
    b.ASRCfreqTable = static_cast<Real*>(std::malloc(sizeof rows));
    std::memcpy(b.ASRCfreqTable, rows, sizeof rows);
    b.ASRCfreqCount = 6;
    b.ASRCphaseFormat = ASRC_FMT_RAD;
    b.ASRCdelay = 1e-4;
    b.ASRCgiven2 = ASRC_DELAY_GIVEN;
    ASRCprepareFreqTable(&b);
    // The last row's phase becomes the delay times the angular frequency, about 0.628 rad, with a
    // positive sign.
    EXPECT_NEAR(b.ASRCfreqTable[5], 1e-4 * 2.0 * M_PI * 1000.0, 1e-12);
    std::free(b.ASRCfreqTable);
}

// The name runs from the opening parenthesis to the closing one or the end of the text; without a
// parenthesis it is empty, and null stays null. Keywords are case-sensitive.
TEST(AsrcNames, DeviceNameAndKeywords) {
    EXPECT_STREQ(DeviceName("ic(q1)"), "q1");
    EXPECT_STREQ(DeviceName("i(x1:r2"), "x1:r2");
    EXPECT_STREQ(DeviceName("novalue"), "");
    EXPECT_EQ(DeviceName(nullptr), nullptr);
    for (const char* k : {"v", "i", "r", "p", "laplace", "freq", "r_i", "cpar", "nojacob"})
        EXPECT_TRUE(ASRCvariableTypeIsValid(k)) << k;
    for (const char* k : {"V", "gain", "", "tripdvx"}) EXPECT_FALSE(ASRCvariableTypeIsValid(k)) << k;
    // Starts as null: the first call creates the array, and the second must keep the 7 when it
    // adds the 9.
    int* list = nullptr;
    list = AddAcontrollingNode(&list, 0, 7);
    list = AddAcontrollingNode(&list, 1, 9);
    EXPECT_EQ(list[0], 7);
    EXPECT_EQ(list[1], 9);
    std::free(list);
}

}  // namespace
}  // namespace SPICE_NS
