/*
 * Builds log texts in memory, parses them with ReadLogFile and checks the vectors, the pairing of
 * related tables, the refusal messages and the raw files written from them. A test joins .step
 * lines with tables from Table, parses the text into a LogPtr that frees the result, then passes
 * it to one of the three writers. The file is read back through the fixture's Read, so writer and
 * reader have to agree on names, flags and values. Each output path goes into m_paths before the
 * writer runs.
 */
#include <cmath>
#include <string>

#include "rawtestfile.h"
#include "waveform/logmeas.h"
#include "waveform/rawdataset.h"

namespace {

// Three steps, so a table joined to this text needs three rows; a table of two is refused as
// incoherent in the malformed cases.
const std::string kSteps = "Circuit: * s\n\n.step r=1000\n.step r=2000\n.step r=3000\n\n";

// A stepped table as the measurement output writes it.
std::string Table(const std::string& name, const std::string& column,
                  const std::vector<std::string>& values, int firstIndex = 1) {
    // The leading line feed lets tables be joined directly: it leaves a blank line between one
    // table's last row and the next heading.
    std::string s = "\nMeasurement: " + name + "\n  step\t" + column + "\tFROM\tTO\n";
    char buf[64];
    // Rows are numbered upward from firstIndex. With three values and firstIndex 2 they read 2, 3,
    // 4, which is how the tests make a table whose numbering starts wrongly.
    for (size_t i = 0; i < values.size(); i++) {
        std::snprintf(buf, sizeof buf, "%6d\t", int(firstIndex + i));
        s += buf + values[i] + "\t0\t0.001\n";
    }
    return s;
}

// Owns a parsed log, so it is destroyed even when an ASSERT leaves the test early. For a refused
// log p is null and DestroyLogFile is called with null.
struct LogPtr {
    sLogFile* p;
    ~LogPtr() { DestroyLogFile(p); }
};

class LogMeasure : public RawFileTest {};

// The plain path: two real tables over three steps, ending in the date and elapsed-time lines,
// which must not be taken for further rows of the last table.
TEST_F(LogMeasure, SteppedTablesBecomeADataSetWithTheLogsValues) {
    const std::string text = kSteps + Table("vmax", "MAX(v(out))", {"5", "3.33333", "2.5"}) +
                             Table("tr", "v(out)=1", {"1e-06", "2.5e-06", "-4e-07"}) +
                             "\nDate: today\nTotal elapsed time: 0.009 seconds.\n";
    DString error;
    LogPtr log{ReadLogFile(text.c_str(), &error)};
    ASSERT_NE(log.p, nullptr) << error.str();
    EXPECT_STREQ(log.p->step->column, "r");
    ASSERT_EQ(log.p->nVectors, 2);
    EXPECT_STREQ(log.p->vectors[0]->column, "MAX(v(out))");
    EXPECT_TRUE(AllRealData(log.p));
    EXPECT_FALSE(HasComplexData(log.p));

    const std::string path = PathFor("meas.raw");
    m_paths.push_back(path);
    ASSERT_TRUE(WriteAllDataReal(path.c_str(), log.p, &error)) << error.str();
    bool ok = false;
    auto set = Read(path, &ok);
    ASSERT_TRUE(ok) << m_lastError;
    EXPECT_STREQ(set->m_title, "* .step'ed log file data");
    // The steps 1000, 2000, 3000 rise evenly, yet RAW_LINEAR is not expected here; in
    // StepDirectionFlags the steps 0, 1, 2 do get it.
    EXPECT_EQ(set->m_flags, RAW_REAL | RAW_FORWARD);
    // The step parameter comes first as variable 0, followed by one variable for each table in log
    // order.
    ASSERT_EQ(set->m_nVars, 3u);
    ASSERT_EQ(set->m_nPoints, 3u);
    EXPECT_STREQ(set->m_vars[0].displayName, "r");
    EXPECT_STREQ(set->m_vars[2].displayName, "tr");
    const double r[] = {1000, 2000, 3000}, vmax[] = {5, 3.33333, 2.5}, tr[] = {1e-6, 2.5e-6, -4e-7};
    for (uint64_t p = 0; p < 3; p++) {
        // The step values come back as doubles, the measurements in single precision. Exact
        // comparison therefore needs the cast: 3.33333 returns as float(3.33333), which differs
        // from the double.
        EXPECT_EQ(set->RealValue(0, p), r[p]);
        EXPECT_EQ(set->RealValue(1, p), float(vmax[p]));
        EXPECT_EQ(set->RealValue(2, p), float(tr[p]));
    }
}

// Each text breaks one rule of the format, and the result must be null together with the exact
// message. The messages are compared letter by letter, spelling included, so rewording one in the
// parser fails here.
TEST_F(LogMeasure, MalformedLogsAreRefusedWithTheirReason) {
    // The first table and later tables report the same kind of fault differently: a first table
    // numbered from 2 gives "Initial step index error.", while a second one numbered from 0 gives
    // "initial index error".
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        // the second line of the table numbered 3
        {kSteps + "Measurement: a\n  step\tx\n     1\t1\n     3\t2\n     3\t3\n",
         "subsqent index error"},
        {kSteps + Table("a", "x", {"1", "2"}), "Incoherent .measure data"},
        {".step r=1\n" + Table("a", "x", {"1"}), "Too few data points found"},
        {Table("a", "x", {"1", "2"}), "No .step'ed data found."},
        {kSteps + "no tables here\n", "No .measure data."},
        {kSteps + "Measurement: a\n     1\t2\n", "Expected step afer initial Measurement:..."},
        {kSteps + "Measurement: a\n  step\tx\n", "missing step data point"},
        {kSteps + Table("a", "x", {"1", "2", "3"}, 2), "Initial step index error."},
        {kSteps + Table("a", "x", {"1", "2", "3"}) + "Measurement: b\n",
         "Expected step afer subsequent Measurement:..."},
        {kSteps + Table("a", "x", {"1", "2", "3"}) + "Measurement: b\n  step\ty\n",
         "missing inital step"},
        {kSteps + Table("a", "x", {"1", "2", "3"}) + Table("b", "y", {"1"}, 0),
         "initial index error"},
        {kSteps + Table("a", "x", {"1", "(1,2\xB0)", "3"}), "Unexpected data type change"},
    };
    // The error string and the log are new for each case, so no message can carry over from the
    // case before.
    for (const Case& c : cases) {
        DString error;
        LogPtr log{ReadLogFile(c.text.c_str(), &error)};
        EXPECT_EQ(log.p, nullptr) << c.text;
        EXPECT_STREQ(error.str(), c.error) << c.text;
    }
}

// One log with each kind of vector: a magnitude and phase pair, complex literals, literals that
// turn out real, and a real and imaginary pair. It then goes through all three writers, which
// treat these vectors differently.
TEST_F(LogMeasure, ComplexValuesPairsAndTheCombinedFile) {
    const std::string text = kSteps + Table("gmag", "MAX(mag(v(out)))", {"20", "0", "-20"}) +
                             Table("gphi", "FIND(ph(v(out)))", {"0", "90", "180"}) +
                             Table("z", "MAX(v(out))", {"(20dB,0\xB0)", "(0dB,90\xB0)", "(6dB,45\xB0)"}) +
                             Table("w", "MAX(v(in))", {"(1,0\xB0)", "(2,0\xB0)", "(3,0\xB0)"}) +
                             Table("hre", "x", {"1", "2", "3"}) +
                             // the last line without its line feed
                             "\nMeasurement: him\n  step\ty\n     1\t4\n     2\t5\n     3\t6";
    DString error;
    LogPtr log{ReadLogFile(text.c_str(), &error)};
    ASSERT_NE(log.p, nullptr) << error.str();
    ASSERT_EQ(log.p->nVectors, 6);
    sVectorData** v = log.p->vectors;
    ASSERT_NE(v[2]->second, nullptr);
    // 20 dB is a magnitude of 10 to the power 20/20, which is 10; at 0 degrees that gives real
    // part 10 and imaginary part 0.
    EXPECT_NEAR(v[2]->values[0], 10.0, 1e-12);
    EXPECT_NEAR(v[2]->second[0], 0.0, 1e-12);
    // The second literal, 0 dB at 90 degrees, has magnitude 1 lying wholly on the imaginary axis.
    EXPECT_NEAR(v[2]->second[1], 1.0, 1e-12);
    EXPECT_EQ(v[3]->second, nullptr);  // every imaginary part 0: real
    EXPECT_EQ(v[3]->values[2], 3.0);
    // Tables pair when they share a stem and end in mag and phi, or in re and im. The kinds
    // expected are 1 for magnitude, 2 for phase, 8 for real and 4 for imaginary, so the real part
    // has the higher number although its table comes first.
    EXPECT_EQ(v[0]->pair, v[1]);
    EXPECT_EQ(v[0]->pairKind, 1);
    EXPECT_EQ(v[1]->pairKind, 2);
    EXPECT_EQ(v[4]->pair, v[5]);
    EXPECT_EQ(v[4]->pairKind, 8);
    EXPECT_EQ(v[5]->pairKind, 4);
    // This value stands on the last line, which has no line feed, and must still be read.
    EXPECT_EQ(v[5]->values[2], 6.0);
    // z has a second array and w has none, so the log is neither all real nor all complex.
    EXPECT_TRUE(HasComplexData(log.p));
    EXPECT_FALSE(AllRealData(log.p));
    EXPECT_FALSE(AllCplxData(log.p));

    const std::string path = PathFor("comb.raw");
    m_paths.push_back(path);
    ASSERT_TRUE(WriteAllCombinedCplx(path.c_str(), log.p, &error)) << error.str();
    bool ok = false;
    auto set = Read(path, &ok);
    ASSERT_TRUE(ok) << m_lastError;
    EXPECT_TRUE(set->IsComplex());
    // The combined file holds r and one variable for each pair, named by the stem. The unpaired z
    // and w are left out, even though z is complex.
    ASSERT_EQ(set->m_nVars, 3u);
    EXPECT_STREQ(set->m_vars[1].displayName, "g");
    EXPECT_STREQ(set->m_vars[2].displayName, "h");
    const sComplex g1 = set->ComplexValue(1, 1), g2 = set->ComplexValue(1, 2);
    // Pairs of magnitude and phase are read as decibels and degrees. Point 1 is 0 dB at 90
    // degrees, so 0 + 1i; point 2 is -20 dB at 180 degrees, magnitude 0.1 turned to -0.1.
    EXPECT_NEAR(g1.re, 0.0, 1e-12);
    EXPECT_NEAR(g1.im, 1.0, 1e-12);
    EXPECT_NEAR(g2.re, -0.1, 1e-12);
    // The other pair needs no conversion: hre gives the real part 1 and him the imaginary part 4.
    EXPECT_EQ(set->ComplexValue(2, 0).re, 1.0);
    EXPECT_EQ(set->ComplexValue(2, 0).im, 4.0);
    EXPECT_EQ(set->ComplexValue(0, 2).re, 3000.0);

    const std::string all = PathFor("all.raw");
    m_paths.push_back(all);
    ASSERT_TRUE(WriteAllDataCplx(all.c_str(), log.p, &error)) << error.str();
    auto cset = Read(all, &ok);
    ASSERT_TRUE(ok) << m_lastError;
    // Nothing is merged here: r and the six vectors make seven variables, with z at index 3.
    ASSERT_EQ(cset->m_nVars, 7u);
    EXPECT_NEAR(cset->ComplexValue(3, 1).im, 1.0, 1e-12);
    // Outside the combined file, gmag keeps its logged number; -20 is not turned into a ratio.
    EXPECT_EQ(cset->ComplexValue(1, 2).re, -20.0);

    // A real file writes the complex measurement as two variables.
    const std::string real = PathFor("real.raw");
    m_paths.push_back(real);
    ASSERT_TRUE(WriteAllDataReal(real.c_str(), log.p, &error)) << error.str();
    auto rset = Read(real, &ok);
    ASSERT_TRUE(ok) << m_lastError;
    // r, the five real vectors and the two parts of z make eight, so the variables after z stand
    // one place later than in the complex file.
    ASSERT_EQ(rset->m_nVars, 8u);
    EXPECT_STREQ(rset->m_vars[3].displayName, "z.re");
    EXPECT_STREQ(rset->m_vars[4].displayName, "z.im");
    EXPECT_NEAR(rset->RealValue(4, 1), 1.0, 1e-6);

    // The folder does not exist, so the file cannot be created. The writer returns false and its
    // message quotes the path and ends in a line feed.
    EXPECT_FALSE(WriteAllDataReal("/nonexistent-dir/x.raw", log.p, &error));
    EXPECT_STREQ(error.str(), "Counld not create file \"/nonexistent-dir/x.raw\"\n");
}

// A magnitude measured in an AC run is logged in its (dB,degrees) form; combined with its
// phase, the trace's magnitude is the logged dB value, not that value's linear ratio read as dB.
TEST_F(LogMeasure, ACombinedMagnitudeLoggedInDecibelsKeepsTheLoggedValue) {
    const std::string text =
        kSteps + Table("gmag", "MAX(mag(v(out)))", {"(-1.44507dB,0\xB0)", "(0dB,0\xB0)", "(20dB,0\xB0)"}) +
        Table("gphi", "FIND(ph(v(out)))", {"0", "-90", "45"});
    DString error;
    LogPtr log{ReadLogFile(text.c_str(), &error)};
    ASSERT_NE(log.p, nullptr) << error.str();
    ASSERT_EQ(log.p->nVectors, 2);
    EXPECT_EQ(log.p->vectors[0]->pairKind, 1);
    // The pairing is what counts here: the same two names left unpaired, as in the next test, make
    // HasComplexData return false.
    ASSERT_TRUE(HasComplexData(log.p));
    const std::string path = PathFor("combdb.raw");
    m_paths.push_back(path);
    ASSERT_TRUE(WriteAllCombinedCplx(path.c_str(), log.p, &error)) << error.str();
    bool ok = false;
    auto set = Read(path, &ok);
    ASSERT_TRUE(ok) << m_lastError;
    ASSERT_EQ(set->m_nVars, 2u);
    // Point 1, for example, is 0 dB at -90 degrees: the file should hold about 0 - 1i, which the
    // two formulas below turn back into 0 and -90.
    const double db[] = {-1.44507, 0, 20}, deg[] = {0, -90, 45};
    for (uint64_t p = 0; p < 3; p++) {
        const sComplex z = set->ComplexValue(1, p);
        // The file holds doubles written with 15 digits: the magnitude in dB to 1e-12.
        EXPECT_NEAR(20 * std::log10(std::hypot(z.re, z.im)), db[p], 1e-12) << p;
        EXPECT_NEAR(std::atan2(z.im, z.re) * 57.29577951308232, deg[p], 1e-10) << p;
    }
}

// The variable made from gmag and gphi would be called g. A table already has that name, so the
// two stay separate real vectors.
TEST_F(LogMeasure, ATableNamedByTheBasePreventsThePairing) {
    const std::string text = kSteps + Table("gmag", "a", {"1", "2", "3"}) +
                             Table("gphi", "b", {"1", "2", "3"}) + Table("g", "c", {"1", "2", "3"});
    DString error;
    LogPtr log{ReadLogFile(text.c_str(), &error)};
    ASSERT_NE(log.p, nullptr) << error.str();
    EXPECT_EQ(log.p->vectors[0]->pair, nullptr);
    EXPECT_FALSE(HasComplexData(log.p));
}

// The table is the same in each case, so the flags can differ through the .step lines alone.
// Falling steps give RAW_REVERSE; 1, 2, 1 turns back at its third step and gives RAW_STEPPED
// beside RAW_FORWARD.
TEST_F(LogMeasure, StepDirectionFlags) {
    struct Case {
        const char* steps;
        uint32_t flags;
    } cases[] = {
        {".step r=3\n.step r=2\n.step r=1\n", RAW_REAL | RAW_REVERSE},
        {".step r=0\n.step r=1\n.step r=2\n", RAW_REAL | RAW_LINEAR | RAW_FORWARD},
        {".step r=1\n.step r=2\n.step r=1\n", RAW_REAL | RAW_FORWARD | RAW_STEPPED},
    };
    for (const Case& c : cases) {
        DString error;
        LogPtr log{ReadLogFile((std::string(c.steps) + Table("a", "x", {"1", "2", "3"})).c_str(),
                               &error)};
        ASSERT_NE(log.p, nullptr) << error.str();
        // The same file name serves all the cases, so each write has to replace the contents left
        // by the one before.
        const std::string path = PathFor("dir.raw");
        m_paths.push_back(path);
        ASSERT_TRUE(WriteAllDataReal(path.c_str(), log.p, &error));
        bool ok = false;
        auto set = Read(path, &ok);
        ASSERT_TRUE(ok) << m_lastError;
        EXPECT_EQ(set->m_flags, c.flags) << c.steps;
    }
}

}  // namespace
