// .four over hand-made raw files: table layout, closed-form harmonics, and the logged
// failures.
#include "spice/precision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "spice/fte/four.h"
#include "spice/fte/outplot.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/runflags.h"

using namespace SPICE_NS;

namespace {

constexpr double kPi = 3.141592653589793;

// Pairs the name put in the raw header with the function that supplies the samples; wave takes the
// time in seconds.
struct Column {
    std::string name;
    double (*wave)(double t);
};

// Writes a binary real raw file with the time column and the given waveforms sampled at n+1
// points from 0 to tEnd. The middle point of every third interval can be coded as a parabola.
std::string WriteRaw(const std::string& plotName, const std::vector<Column>& columns,
                     double tEnd, int n, bool doubles = false, bool text = false) {
    // mkstemp fills in the six X characters in place and creates the file, so this has to be a
    // writable array. The std::string return value copies the path before the array goes out of
    // scope.
    char path[] = "/tmp/four_testXXXXXX";
    const int fd = mkstemp(path);
    FILE* fp = fdopen(fd, "wb");
    std::fprintf(fp, "Title: * test\nDate: now\nPlotname: %s\nFlags: real forward%s\n",
                 plotName.c_str(), doubles ? " double" : "");
    // Time is variable 0, hence one more variable than there are columns. Both ends of the span
    // are sampled, hence n + 1 points: n = 2000 over 2 ms gives 2001 points, 1 us apart.
    std::fprintf(fp, "No. Variables: %zu\nNo. Points: %12d\nOffset: %25.16e\n",
                 columns.size() + 1, n + 1, 0.0);
    std::fprintf(fp, "Command: test\nVariables:\n\t0\ttime\ttime\n");
    for (size_t i = 0; i < columns.size(); i++)
        std::fprintf(fp, "\t%zu\t%s\tvoltage\n", i + 1, columns[i].name.c_str());
    std::fprintf(fp, text ? "Values:\n" : "Binary:\n");
    // The text flag sits in both loop conditions, so just one of the two loops writes samples. In
    // text form each point is its index and time on one line, then one line per column.
    for (int p = 0; p <= n && text; p++) {
        std::fprintf(fp, "%d\t\t%.15e\n", p, tEnd * p / n);
        for (const Column& c : columns) std::fprintf(fp, "\t%.15e\n", c.wave(tEnd * p / n));
    }
    for (int p = 0; p <= n && !text; p++) {
        const double t = tEnd * p / n;
        // Time takes 8 bytes in both binary forms; only the waveform values depend on doubles.
        // With one column a point is 12 bytes as float and 16 as double, and the Flags line has to
        // agree with that.
        std::fwrite(&t, 8, 1, fp);
        for (const Column& c : columns) {
            if (doubles) {
                const double v = c.wave(t);
                std::fwrite(&v, 8, 1, fp);
            } else {
                const float v = float(c.wave(t));
                std::fwrite(&v, 4, 1, fp);
            }
        }
    }
    std::fclose(fp);
    return path;
}

// Points cp_out at a temporary file for the length of a test, so that what the code logs can be
// read back with Log(), and removes the raw files made through Raw().
class FourTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = std::tmpfile();
        cp_out = log_;
        // These are globals shared by the whole test program; zeroing them keeps a test from
        // starting with values left by an earlier one.
        StepState = 0;
        FirstPointThisStep = 0;
    }
    void TearDown() override {
        // Cleared before the close so that cp_out never refers to a closed stream.
        cp_out = nullptr;
        std::fclose(log_);
        for (const std::string& p : files_) std::remove(p.c_str());
    }
    std::string Raw(const std::string& plot, const std::vector<Column>& cols, double tEnd,
                    int n, bool doubles = false, bool text = false) {
        // Keeping the path here lets TearDown delete the file even when a fatal assertion ends the
        // test early. The caller gets its own copy of the string, which stays valid when files_
        // grows.
        files_.push_back(WriteRaw(plot, cols, tEnd, n, doubles, text));
        return files_.back();
    }
    // Returns everything logged since the stream was opened or last emptied, not just what is new.
    // The flush and rewind are required when a stream goes from writing to reading; reading to the
    // end leaves later output appended.
    std::string Log() {
        std::fflush(log_);
        std::string text;
        std::rewind(log_);
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, log_)) > 0) text.append(buf, got);
        return text;
    }
    FILE* log_ = nullptr;
    std::vector<std::string> files_;
};

// Peak value 2 at 1 kHz; the pi/6 offset is the 30 degrees expected in the phase column.
double Sine2At30(double t) { return 2.0 * std::sin(2 * kPi * 1e3 * t + kPi / 6); }
// DC 0.5, fundamental 1 at 0 degrees, third harmonic 0.3 at -45, fifth 0.1 at 90.
double Distorted(double t) {
    const double w = 2 * kPi * 1e3 * t;
    return 0.5 + std::sin(w) + 0.3 * std::sin(3 * w - kPi / 4) + 0.1 * std::sin(5 * w + kPi / 2);
}
double Zero(double) { return 0.0; }
double Half(double t) { return 0.5 * Sine2At30(t); }

TEST(FourFormat, ExponentDropsLeadingZeroOfTheExponent) {
    const struct {
        double x;
        const char* text;
    } cases[] = {{1000.0, " 1.000e+3"},   {1e-12, " 1.000e-12"}, {2.0, " 2.000e+0"},
                 {-1.234e-5, "-1.234e-5"}, {0.0, " 0.000e+0"},  {1.5e100, "1.500e+100"}};
    // A positive number keeps a blank where the minus sign would stand, so columns line up. Only
    // padding zeros go from the exponent: 1e-12 keeps both digits and 1.5e100 all three.
    for (const auto& c : cases) EXPECT_STREQ(exponentFmt(c.x), c.text) << c.x;
}

TEST(FourParse, IntegersAndNames) {
    const char* text = " 5 -1 v( out ) i(V1) v([n001], [n002]) x";
    EXPECT_EQ(parseInteger(&text), 5);
    EXPECT_EQ(parseInteger(&text), -1);
    const char* before = text;
    // A result of 0 also means that no number was found; the unmoved pointer is what shows that
    // the names start here.
    EXPECT_EQ(parseInteger(&text), 0);
    EXPECT_EQ(text, before);  // a name is not consumed
    std::vector<std::string> names;
    while (const char* n = ParseFourierVariable(&text)) names.emplace_back(n);
    // The type letter is upper-cased, while blanks and square brackets inside the parentheses are
    // dropped. The trailing x is no variable, so it ends the loop and stays unread.
    EXPECT_EQ(names, (std::vector<std::string>{"V(out)", "I(V1)", "V(n001,n002)"}));
    EXPECT_STREQ(text, " x");
}

TEST_F(FourTest, MalformedNameIsLoggedAndEndsTheList) {
    for (const char* bad : {"v(out", "vout v(x)", "i"}) {
        // Reopening with w+ empties the log but keeps the same FILE object, so cp_out remains
        // valid and each case is compared with its own output alone.
        std::freopen(nullptr, "w+", log_);
        const char* text = bad;
        EXPECT_EQ(ParseFourierVariable(&text), nullptr) << bad;
        EXPECT_EQ(Log(), "Bad data expression in .four statement.\n") << bad;
    }
}

TEST(FourLookup, SingleAndDifferenceNames) {
    const char* names[] = {"time", "V(out)", "V(in)", "I(R1)"};
    int a = -1, b = -1;
    EXPECT_TRUE(LookupVariableInRawFile("V(OUT)", &a, &b, names, 4));
    EXPECT_EQ(a, 1);
    // Index 0 is the time column, so a second index of 0 stands for a single quantity with nothing
    // to subtract.
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(LookupVariableInRawFile("I(r1)", &a, &b, names, 4));
    EXPECT_EQ(a, 3);
    EXPECT_TRUE(LookupVariableInRawFile("V(in,out)", &a, &b, names, 4));
    // The order follows the expression: V(in,out) gives V(in) at 2 first and V(out) at 1 second.
    // Both have to be found, so one unknown node fails the lookup.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    EXPECT_FALSE(LookupVariableInRawFile("V(in,nowhere)", &a, &b, names, 4));
    EXPECT_FALSE(LookupVariableInRawFile("X(out)", &a, &b, names, 4));
}

TEST(FourInterp, ParabolaCodingAndLinearIntervals) {
    // y = t^2 through (1,1), (2,4), (3,9) with the middle point coded.
    const double times[] = {1.0, -2.0, 3.0};
    const float values[] = {1.0f, 4.0f, 9.0f};
    // The negative time -2 marks the coded point, whose real time is 2. Linear interpolation
    // between (1,1) and (2,4) would give 2.5 here; the parabola gives 1.5 squared, 2.25.
    EXPECT_DOUBLE_EQ(interpQuadCoded2(times, values, 1.5), 2.25);      // interval 0: i+1 coded
    // The pointers start at the coded point, and the parabola also needs the sample before it. A
    // straight line from (2,4) to (3,9) would give 6.5 instead of 6.25.
    EXPECT_DOUBLE_EQ(interpQuadCoded2(times + 1, values + 1, 2.5), 6.25);  // interval 1: i coded
    // A non-finite middle value is replaced by the chord between the outer points.
    const double dv[] = {1.0, NAN, 9.0};
    // Halfway from 1 to 9 is 5, so the NAN does not spread into the result.
    EXPECT_DOUBLE_EQ(interpQuadCoded2(times, dv, 2.0), 5.0);
    const double lt[] = {1.0, 2.0};
    const double lv[] = {10.0, 20.0};
    EXPECT_DOUBLE_EQ(interpQuadCoded2(lt, lv, 1.25), 12.5);
}

TEST_F(FourTest, PureSineTableLayout) {
    const std::string raw = Raw("Transient Analysis", {{"V(out)", Sine2At30}}, 5e-3, 5000);
    // With no counts on the card the defaults apply: nine harmonics over one period, here one of
    // the five periods in the data.
    DoFourierSingleCommand(".four 1k v(out)", raw.c_str());
    const std::string log = Log();
    const std::string head =
        "N-Period=1\n"
        "Fourier components of V(out)\n"
        "DC component:";
    ASSERT_EQ(log.compare(0, head.size(), head), 0) << log;
    // The degree sign is the single byte 0xB0, not a UTF-8 pair. Normalized phase is relative to
    // the fundamental, so row 1 shows 0.00 beside its 30.00.
    const std::string table =
        "\n\nHarmonic\tFrequency\t Fourier \tNormalized\t Phase  \tNormalized\n"
        " Number \t  [Hz]   \tComponent\t Component\t[degree]\tPhase [deg]\n"
        "    1   \t 1.000e+3\t 2.000e+0\t 1.000e+0\t   30.00\xB0\t    0.00\xB0\n";
    EXPECT_NE(log.find(table), std::string::npos) << log;
    int rows = 0;
    // Three blanks, a tab and a blank occur once per row, after the harmonic number, and nowhere
    // in the heading. Stepping on by one keeps a match from being found again.
    for (size_t at = 0; (at = log.find("   \t ", at)) != std::string::npos; at++) rows++;
    EXPECT_EQ(rows, 9);
    EXPECT_NE(log.find("    9   \t 9.000e+3\t"), std::string::npos);
    EXPECT_NEAR(LastFourierResult.magnitude[1], 2.0, 1e-4);
    EXPECT_NEAR(LastFourierResult.phase[1], 30.0, 1e-3);
    EXPECT_LT(LastFourierResult.thd, 1e-4);
    EXPECT_LT(LastFourierResult.residual, 1e-2);
    EXPECT_NE(log.find("Total Harmonic Distortion: "), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
}

TEST_F(FourTest, DistortedWaveMatchesClosedForm) {
    const std::string raw =
        Raw("Transient Analysis", {{"V(out)", Distorted}}, 3e-3, 6000, /*doubles=*/true);
    // The first integer is the number of harmonics, the second the number of periods: five
    // harmonics over two of the three periods available.
    DoFourierSingleCommand(".four 1k 5 2 v(out)", raw.c_str());
    const sFourierResult& r = LastFourierResult;
    ASSERT_EQ(r.harmonics, 5);
    EXPECT_NEAR(r.dc, 0.5, 1e-5);
    const double mag[] = {0, 1.0, 0.0, 0.3, 0.0, 0.1};
    for (int k = 1; k <= 5; k++) EXPECT_NEAR(r.magnitude[k], mag[k], 1e-4) << k;
    EXPECT_NEAR(r.phase[1], 0.0, 0.01);
    EXPECT_NEAR(r.phase[3], -45.0, 0.05);
    EXPECT_NEAR(r.phase[5], 90.0, 0.1);
    // The fundamental is 1, so no division is needed: the root of 0.09 + 0.01 is about 0.316. All
    // the distortion lies within five harmonics, which is why the residual figure agrees.
    const double thd = std::sqrt(0.3 * 0.3 + 0.1 * 0.1);
    EXPECT_NEAR(r.thd, thd, 1e-4);
    EXPECT_NEAR(r.residual, thd, 1e-3);
    const std::string log = Log();
    EXPECT_NE(log.find("N-Period=2\n"), std::string::npos);
    char line[128];
    // Formatted from the stored fraction itself, so the text must match digit for digit; the log
    // shows percent, about 31.6 here.
    std::snprintf(line, sizeof line, "Total Harmonic Distortion: %f%%", 100.0 * r.thd);
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST_F(FourTest, TextRawFileGivesTheSameFigures) {
    // The zero column in front puts V(out) at index 2, so reading the wrong column would give
    // magnitudes of 0.
    const std::string raw = Raw("Transient Analysis", {{"V(x)", Zero}, {"V(out)", Distorted}},
                                3e-3, 6000, /*doubles=*/false, /*text=*/true);
    DoFourierSingleCommand(".four 1k 5 v(out)", raw.c_str());
    EXPECT_NEAR(LastFourierResult.dc, 0.5, 1e-5);
    EXPECT_NEAR(LastFourierResult.magnitude[3], 0.3, 1e-4);
    EXPECT_NEAR(LastFourierResult.phase[3], -45.0, 0.05);
}

TEST_F(FourTest, AllPeriodsFromTimeZero) {
    const std::string raw = Raw("Transient Analysis", {{"V(out)", Sine2At30}}, 4e-3, 4000);
    // A period count of -1 selects all periods and is logged as the word all.
    DoFourierSingleCommand(".four 1k 5 -1 v(out)", raw.c_str());
    const std::string log = Log();
    EXPECT_EQ(log.rfind("N-Period=all\n", 0), 0u) << log;
    EXPECT_NE(log.find("    5   \t 5.000e+3"), std::string::npos);
    EXPECT_EQ(log.find("    6   \t"), std::string::npos);
    EXPECT_NEAR(LastFourierResult.magnitude[1], 2.0, 1e-4);
}

TEST_F(FourTest, CardAndWaveformFailuresAreLogged) {
    const std::string tran = Raw("Transient Analysis",
                                 {{"V(out)", Sine2At30}, {"V(in)", Half}}, 2e-3, 2000);
    const std::string ac = Raw("Operating Point", {{"V(out)", Zero}}, 1.0, 1);
    const struct {
        const char* card;
        const std::string* raw;
        const char* expected;  // the whole log
    } cases[] = {
        {".four 0 v(out)", &tran, "Bad frequency found in .fourier command: \".four 0 v(out)\"\n"},
        {".four abc v(out)", &tran,
         "Bad frequency found in .fourier command: \".four abc v(out)\"\n"},
        {".four 1k v(out)", &ac,
         "Note: .fourier statements are only valid with a .tran command.\n"
         "      No Fourier analysis performed.\n"},
        {".four 1k v(out,gone)", &tran,
         ".fourier quantity \"V(out,gone)\" not pressent in data.\n\n"},
    };
    // Each expected text is the whole log, so these cases also show that no heading or table
    // follows the message.
    for (const auto& c : cases) {
        std::freopen(nullptr, "w+", log_);
        DoFourierSingleCommand(c.card, c.raw->c_str());
        EXPECT_EQ(Log(), c.expected) << c.card;
    }
    std::freopen(nullptr, "w+", log_);
    DoFourierSingleCommand(".four 1k v(out)", "/nonexistent/dir/x.raw");
    EXPECT_EQ(Log(), "Error: Could not open raw file for .four statement processing\n");
}

TEST_F(FourTest, NegativeHarmonicCountStopsTheRun) {
    const std::string raw = Raw("Transient Analysis", {{"V(out)", Sine2At30}}, 1e-3, 100);
    // The bad count ends in a SpiceUnwind exception rather than a logged note, so the call sits
    // between ArmJmpBuf and ClearJmpBuf. The message is then read from SpiceErrMessage.
    ArmJmpBuf();
    EXPECT_THROW(DoFourierSingleCommand(".four 1k -3 v(out)", raw.c_str()), SpiceUnwind);
    ClearJmpBuf();
    EXPECT_STREQ(SpiceErrMessage, "Bad number given for the number of harmonics, -3, is not a "
                                  "positive definite number.");
    EXPECT_EQ(Log().find("Fourier components"), std::string::npos);
}

TEST_F(FourTest, MissingNameDoesNotStopTheOthers) {
    const std::string raw = Raw("Transient Analysis",
                                {{"V(out)", Sine2At30}, {"V(in)", Half}}, 2e-3, 2000);
    // LastFourierResult keeps the last quantity processed, so the difference has to stand last on
    // the card for the check below: 2 minus 1 leaves 1.
    DoFourierSingleCommand(".four 1k 3 v(nothere) v(in) v(out,in)", raw.c_str());
    const std::string log = Log();
    EXPECT_NE(log.find(".fourier quantity \"V(nothere)\" not pressent in data.\n"),
              std::string::npos);
    EXPECT_NE(log.find("Fourier components of V(in)\n"), std::string::npos);
    EXPECT_NE(log.find("Fourier components of V(out,in)\n"), std::string::npos);
    // V(out) - V(in) is half the sine.
    EXPECT_NEAR(LastFourierResult.magnitude[1], 1.0, 1e-4);
}

TEST_F(FourTest, TwentyNamesAreAllProcessed) {
    const std::string raw = Raw("Transient Analysis", {{"V(out)", Sine2At30}}, 1e-3, 200);
    std::string card = ".four 1k 1";
    // Repeated names are not merged; each one yields a table of its own.
    for (int i = 0; i < 20; i++) card += " v(out)";
    DoFourierSingleCommand(card.c_str(), raw.c_str());
    const std::string log = Log();
    int tables = 0;
    for (size_t at = 0; (at = log.find("Fourier components of V(out)", at)) != std::string::npos;
         at++)
        tables++;
    EXPECT_EQ(tables, 20);
}

TEST_F(FourTest, StatusText) {
    // The quantity is a global that selects between the two texts, so it is set back to null at
    // the end.
    currentFourierQuantity = nullptr;
    EXPECT_STREQ(FourierStatusBar(), "Processing .Fourier command.");
    currentFourierQuantity = "V(out)";
    EXPECT_STREQ(FourierStatusBar(), "Processing .Fourier command for V(out)");
    currentFourierQuantity = nullptr;
}

}  // namespace
