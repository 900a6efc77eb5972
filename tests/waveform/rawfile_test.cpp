/*
 * Exercises the interface that opens a raw file, finds variables by name and hands out whole
 * columns as real or complex values. Test files are built in memory, written to disk and opened
 * through an object whose column calls depend on the last Open having succeeded. A failed call
 * gives an empty or false result, and Error holds the reason. The last test feeds shortened copies
 * of four kinds of file and expects a message for each.
 */
#include "waveform/rawfile.h"

#include <vector>

#include "rawtestfile.h"

namespace {

class RawFileApi : public RawFileTest {};

TEST_F(RawFileApi, RealColumnsByNameAndIndex) {
    TestRaw r;
    r.vars = {{"time", "time"}, {"V(out)", "voltage"}, {"vampmeter_R1#branch", "current"}};
    r.rows = TestRows(3, 40);
    RawFile raw;
    ASSERT_TRUE(raw.Open(Write(r.Bytes()))) << raw.Error();
    EXPECT_EQ(raw.PlotName(), "Transient Analysis");
    EXPECT_EQ(raw.NumPoints(), 40u);
    ASSERT_EQ(raw.NumVariables(), 3u);
    EXPECT_EQ(raw.Variables()[2].name, "I(R1)");
    EXPECT_EQ(raw.Variables()[2].units, "A");
    EXPECT_EQ(raw.Variables()[1].kind, VAR_VOLTAGE);
    // Lookup ignores case and accepts the bare name inside V() or I(), so out finds V(out) and r1
    // finds I(R1).
    EXPECT_EQ(raw.Find("v(OUT)"), 1);
    EXPECT_EQ(raw.Find("out"), 1);
    EXPECT_EQ(raw.Find("r1"), 2);
    EXPECT_EQ(raw.Find("V(nothing)"), -1);

    auto i = raw.Real("I(R1)");
    ASSERT_TRUE(i) << raw.Error();
    ASSERT_EQ(i->size(), 40u);
    EXPECT_EQ((*i)[39], 20.0 + 39 / 4.0);
    auto z = raw.Complex(1);
    ASSERT_TRUE(z);
    // Real data comes back with a zero imaginary part; point 4 of column 1 is 10 + 4 / 4 = 11.
    EXPECT_EQ((*z)[4], std::complex<double>(11.0, 0.0));
    EXPECT_FALSE(raw.Real("V(nothing)"));
    EXPECT_NE(raw.Error().find("V(nothing)"), std::string::npos);
    EXPECT_FALSE(raw.Real(3));
    // A file without steps counts as one step. Steps are numbered from 1 and the last point is
    // inclusive, hence 39 for 40 points.
    EXPECT_EQ(raw.NumSteps(), 1);
    uint64_t first = 0, last = 0;
    ASSERT_TRUE(raw.StepRange(1, &first, &last));
    EXPECT_EQ(last, 39u);
    EXPECT_FALSE(raw.StepRange(2, &first, &last));
}

TEST_F(RawFileApi, ScaleAddsTheOffsetAndUnfoldsMidpointMarks) {
    TestRaw r;
    r.vars = TestVars(2);
    r.rows = {{0, 1}, {-0.5, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 7}};
    r.offset = 10.0;
    RawFile raw;
    ASSERT_TRUE(raw.Open(Write(r.Bytes()))) << raw.Error();
    auto x = raw.Scale();
    ASSERT_TRUE(x);
    // The mark is removed before the offset is added: -0.5 becomes 0.5 and then 10.5. Real(0)
    // below still returns the stored -0.5.
    EXPECT_EQ(*x, (std::vector<double>{10, 10.5, 11, 12, 13, 14, 15}));
    EXPECT_EQ((*raw.Real(0))[1], -0.5);
}

TEST_F(RawFileApi, SteppedComplexFile) {
    TestRaw r;
    r.plot = "AC Analysis";
    r.flags = " complex forward log stepped";
    r.ascii = true;
    r.vars = {{"frequency", "frequency"}, {"V(out)", "voltage"}};
    for (int run = 0; run < 3; run++)
        for (double f : {1.0, 10.0, 100.0}) r.crows.push_back({{f, 0.0}, {run + 0.0, -f}});
    RawFile raw;
    ASSERT_TRUE(raw.Open(Write(r.Bytes()))) << raw.Error();
    EXPECT_TRUE(raw.IsComplex());
    EXPECT_EQ(raw.NumSteps(), 3);
    uint64_t first = 0, last = 0;
    ASSERT_TRUE(raw.StepRange(3, &first, &last));
    EXPECT_EQ(first, 6u);
    EXPECT_EQ(last, 8u);
    EXPECT_FALSE(raw.StepRange(4, &first, &last));
    auto v = raw.Complex("V(out)");
    ASSERT_TRUE(v);
    // Point 7 is the second point of run 2, counting runs from 0: real part 2, imaginary part -10.
    EXPECT_EQ((*v)[7], std::complex<double>(2.0, -10.0));
    EXPECT_EQ((*raw.Real("frequency"))[8], 100.0);
}

TEST_F(RawFileApi, OpenFailuresCarryTheReason) {
    TestRaw r;
    r.vars = TestVars(3);
    r.rows = TestRows(3, 50);
    std::string bytes = r.Bytes();
    RawFile raw;
    // Fifty records of 16 bytes less 165 leave 635 bytes, which is 39 whole records and 11 bytes
    // over.
    EXPECT_FALSE(raw.Open(Write(bytes.substr(0, bytes.size() - 16 * 10 - 5))));
    EXPECT_NE(raw.Error().find("39 complete points"), std::string::npos) << raw.Error();
    EXPECT_FALSE(raw.Real(0));

    EXPECT_FALSE(raw.Open(PathFor("missing.raw")));
    EXPECT_NE(raw.Error().find("cannot open"), std::string::npos) << raw.Error();

    EXPECT_FALSE(raw.Open(Write("Title: x\nthis is no raw file\n")));
    EXPECT_NE(raw.Error().find("Variables:"), std::string::npos) << raw.Error();

    EXPECT_FALSE(raw.Open(std::string(2000, 'a')));
    EXPECT_NE(raw.Error().find("too long"), std::string::npos);
}

}  // namespace

namespace {

// Cut at every byte: each prefix fails with a message, a text file cut inside its last
// number included. Run under the sanitizers this also shows that nothing reads past the data.
TEST_F(RawFileApi, EveryTruncationFailsCleanly) {
    std::vector<std::string> files;
    // Form 0 is short binary data, 1 is text, 2 is binary with more points and 3 is complex.
    for (int form = 0; form < 4; form++) {
        TestRaw r;
        r.ascii = form == 1;
        r.vars = TestVars(3);
        r.rows = TestRows(3, form == 2 ? 9 : 4);
        if (form == 3) {
            r.flags = " complex forward";
            r.crows.assign(3, {{1.0, 0.0}, {2.0, -1.0}, {3.0, 0.5}});
        }
        files.push_back(r.Bytes());
    }
    for (const std::string& bytes : files) {
        for (size_t cut = 0; cut < bytes.size(); cut++) {
            RawFile raw;
            std::string path = Write(bytes.substr(0, cut), "cut.raw");
            EXPECT_FALSE(raw.Open(path)) << "cut at " << cut << " of " << bytes.size();
            EXPECT_FALSE(raw.Error().empty()) << cut;
        }
        // The uncut file must open, or the failures above would prove nothing.
        RawFile whole;
        ASSERT_TRUE(whole.Open(Write(bytes, "whole.raw"))) << whole.Error();
        for (int v = 1; v < 3; v++) ASSERT_TRUE(whole.Real(v)) << whole.Error();
    }
}

}  // namespace
