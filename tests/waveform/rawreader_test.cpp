/*
 * Tests how a raw file turns into a data set: header texts, flag words, variable names and kinds,
 * then the values from binary, text and column-ordered data. Read parses the header and loads
 * small real files at once; for larger ones a test marks variables with VAR_WANTED and calls
 * ReadMissingPaneTraces, which goes back to the file. Several tests rewrite or remove that file
 * between the two steps, so the set must cope with changed counts, layouts and lengths. Failures
 * come back as text, through m_lastError when opening and RawReadError when loading.
 */
#include <cmath>
#include <cstring>

#include "rawtestfile.h"
#include "waveform/rawdataset.h"

namespace {

class RawReader : public RawFileTest {};

TEST_F(RawReader, HeaderTextsCountsAndBackAnnotation) {
    TestRaw r;
    r.plot = NoiseSpectralDensity;
    // Repeated Backannotation lines add up in file order, while an unknown label is skipped
    // without an error.
    r.extraHeader = {"Output: V(out)",       "Output Reference: V(in)",
                     "Baudrate: 1e+06",      "Eye Diagram delay: 2.5e-07",
                     "Backannotation: x1 a b", "Backannotation: x2 c",
                     "Some Future Label: ignored"};
    r.vars = TestVars(2);
    r.rows = TestRows(2, 3);
    r.offset = 1.5e-3;
    bool ok = false;
    auto set = Read(Write(r.Bytes()), &ok);
    ASSERT_TRUE(ok) << m_lastError;
    EXPECT_STREQ(set->m_title, "* test circuit");
    EXPECT_STREQ(set->m_date, "Mon Dec 21 12:00:00 2026");
    EXPECT_STREQ(set->m_output, "V(out)");
    EXPECT_STREQ(set->m_outputRef, "V(in)");
    EXPECT_TRUE(set->IsNoiseAnal());
    EXPECT_EQ(set->m_nVars, 2u);
    EXPECT_EQ(set->m_nPoints, 3u);
    EXPECT_DOUBLE_EQ(set->m_offset, 1.5e-3);
    EXPECT_DOUBLE_EQ(set->m_baudRate, 1e6);
    EXPECT_DOUBLE_EQ(set->m_eyeDelay, 2.5e-7);
    ASSERT_EQ(set->m_nBackAnno, 2u);
    EXPECT_STREQ(set->m_backAnno[1], "x2 c");
    // A null pointer ends the list, so it can be walked without the count.
    EXPECT_EQ(set->m_backAnno[2], nullptr);
    // One double for the scale and one float: 8 + 4 = 12.
    EXPECT_EQ(set->m_recordSize, 12u);
}

TEST_F(RawReader, FlagWords) {
    // A file without a Flags line counts as real, but an empty line sets no bit at all. Words may
    // be parted by blanks, tabs or commas, and an unknown one such as bogus is passed over.
    struct Case {
        const char* line;  // null: no "Flags:" line
        uint32_t flags;
    } cases[] = {
        {nullptr, RAW_REAL},
        {"", 0},
        {" complex forward log", RAW_COMPLEX | RAW_FORWARD | RAW_LOG},
        {" real double forward nocompression stepped",
         RAW_REAL | RAW_DOUBLE | RAW_FORWARD | RAW_NOCOMPRESSION | RAW_STEPPED},
        {"\treal,reverse, linear bogus fastaccess",
         RAW_REAL | RAW_REVERSE | RAW_LINEAR | RAW_FASTACCESS},
    };
    for (const Case& c : cases) {
        TestRaw r;
        r.withFlags = c.line != nullptr;
        if (c.line) r.flags = c.line;
        r.vars = TestVars(2);
        bool cplx = c.flags & RAW_COMPLEX;
        if (cplx)
            r.crows = {{{1.0, 0.0}, {2.0, 3.0}}};
        else
            r.rows = TestRows(2, 1);
        // Flag words and data layout are separate settings of the test file, so the layout is
        // matched to the expected bits here; a mismatch would make the case fail for the wrong
        // reason.
        r.dbl = c.flags & RAW_DOUBLE;
        r.fastAccess = c.flags & RAW_FASTACCESS;
        bool ok = false;
        auto set = Read(Write(r.Bytes()), &ok);
        ASSERT_TRUE(ok) << (c.line ? c.line : "(none)") << ": " << m_lastError;
        EXPECT_EQ(set->m_flags, c.flags) << (c.line ? c.line : "(none)");
    }
}

// The last # splits the name, as a#b#branch shows, and what follows must match as a whole: branchx
// is left alone. A digit after internal moves into the prefix, giving Int2. The vampmeter_ prefix
// is dropped in upper or lower case, even when no branch suffix follows.
TEST(RawNames, DisplayNameRewriting) {
    struct Case {
        const char* name;
        const char* display;
    } cases[] = {
        {"vampmeter_R1#branch", "I(R1)"}, {"VAMPMETER_x1:r2", "x1:r2"},
        {"v1#branch", "I(v1)"},           {"N5#internal", "Int(N5)"},
        {"N5#internal2", "Int2(N5)"},     {"N5#foo", "N5#foo"},
        {"a#b#branch", "I(a#b)"},         {"N5#branchx", "N5#branchx"},
        {"time", "time"},
    };
    for (const Case& c : cases) EXPECT_EQ(RawDisplayName(c.name), c.display) << c.name;
}

TEST_F(RawReader, VariableKindsUnitsAndLookupNames) {
    TestRaw r;
    r.vars = {{"time", "time"},
              {"V(Out)", "voltage"},
              {"Ix(U1:a)", "device_current"},
              {"vampmeter_R1#branch", "current"},
              {"temp", "TEMPERATURE"},
              {"gain", "gain"},
              {"Z11", "impedance"},
              {"S11", "S-parameter"},
              {"V(x", "subckt_voltage"}};
    r.rows = TestRows(r.vars.size(), 2);
    bool ok = false;
    auto set = Read(Write(r.Bytes()), &ok);
    ASSERT_TRUE(ok) << m_lastError;
    // The lookup name is lower case and loses a V() or I() wrapper, even an unclosed V(, but keeps
    // Ix(). An unknown type such as gain gets no units and no kind bits. The degree byte is a
    // literal of its own because C is a hex digit and would be taken into the escape.
    struct Expect {
        const char* display;
        const char* lookup;
        const char* units;
        uint32_t kind;
    } want[] = {
        {"time", "time", "s", VAR_TIME},
        {"V(Out)", "out", "V", VAR_VOLTAGE},
        {"Ix(U1:a)", "ix(u1:a)", "A", VAR_DEVICE | VAR_CURRENT},
        {"I(R1)", "r1", "A", VAR_CURRENT},
        {"temp", "temp", "\xB0" "C", VAR_TEMPERATURE},
        {"gain", "gain", "", 0},
        {"Z11", "z11", "ohm", VAR_IMPEDANCE},
        {"S11", "s11", "", VAR_NETWORK},
        {"V(x", "x", "V", VAR_SUBCKT | VAR_VOLTAGE},
    };
    for (uint32_t i = 0; i < set->m_nVars; i++) {
        const sVariableProperties& v = set->m_vars[i];
        EXPECT_STREQ(v.displayName, want[i].display);
        EXPECT_STREQ(v.lookupName, want[i].lookup) << want[i].display;
        EXPECT_STREQ(v.units, want[i].units) << want[i].display;
        // Comparing the whole word also shows that reading marks no variable as wanted.
        EXPECT_EQ(v.flags, want[i].kind) << want[i].display;
    }
    // The type is matched without regard to case, but its spelling in the file is kept.
    EXPECT_STREQ(set->m_vars[4].type, "TEMPERATURE");
}

// Real binary data: up to 5 points are loaded at open, more are read column by column.
class RawReaderBinary : public RawReader, public ::testing::WithParamInterface<bool> {};

TEST_P(RawReaderBinary, SmallFilesLoadAtOpenLargeOnesOnDemand) {
    const bool dbl = GetParam();
    // 5 and 6 sit on either side of the limit, and 3000 is well past it.
    for (size_t n : {5u, 6u, 3000u}) {
        TestRaw r;
        if (dbl) r.flags = " real double forward";
        r.dbl = dbl;
        r.vars = TestVars(4);
        r.rows = TestRows(4, n);
        bool ok = false;
        auto set = Read(Write(r.Bytes(), "n" + std::to_string(n)), &ok);
        ASSERT_TRUE(ok) << m_lastError;
        // Four doubles take 32 bytes; otherwise the scale stays a double beside three floats, 8 +
        // 3 * 4 = 20.
        EXPECT_EQ(set->m_recordSize, dbl ? 32u : 20u);
        for (uint32_t v = 0; v < 4; v++) EXPECT_EQ(set->ColumnLoaded(v), n <= 5) << n;
        set->m_vars[2].flags |= VAR_WANTED;
        ASSERT_TRUE(set->ReadMissingPaneTraces(false)) << RawReadError();
        // Column 0 was not marked but comes along, since a trace needs its scale.
        EXPECT_TRUE(set->ColumnLoaded(0));
        EXPECT_TRUE(set->ColumnLoaded(2));
        EXPECT_EQ(set->ColumnLoaded(1), n <= 5);
        // For 3000 points the samples are 0, 997, 1994 and 2991, so the last point gets its own
        // check after the loop.
        for (uint64_t p = 0; p < n; p += (n > 10 ? 997 : 1)) {
            EXPECT_EQ(set->RealValue(0, p), double(p));
            EXPECT_EQ(set->RealValue(2, p), 20.0 + p / 4.0);
        }
        EXPECT_EQ(set->RealValue(2, n - 1), 20.0 + (n - 1) / 4.0);
    }
}

INSTANTIATE_TEST_SUITE_P(FloatAndDouble, RawReaderBinary, ::testing::Bool());

TEST_F(RawReader, ComplexBinaryAndText) {
    for (bool ascii : {false, true}) {
        TestRaw r;
        r.plot = "AC Analysis";
        r.flags = " complex forward log";
        r.ascii = ascii;
        r.vars = {{"frequency", "frequency"}, {"V(out)", "voltage"}, {"I(V1)", "current"}};
        for (int p = 0; p < 7; p++)
            r.crows.push_back({{1e3 * (p + 1), 0.0}, {0.5 * p, -0.25 * p}, {-1e-3 * p, 3.0}});
        bool ok = false;
        auto set = Read(Write(r.Bytes()), &ok);
        ASSERT_TRUE(ok) << m_lastError;
        // Each complex value is two doubles, the scale included: 3 * 16 = 48. The text form
        // reports the same size.
        EXPECT_EQ(set->m_recordSize, 48u);
        // No column is marked wanted, yet columns 1 and 2 are read below, so complex data of 7
        // points must be loaded in full, unlike real binary data of that size.
        EXPECT_TRUE(set->ReadMissingPaneTraces(false));
        for (uint64_t p = 0; p < 7; p++) {
            sComplex z = set->ComplexValue(1, p);
            EXPECT_DOUBLE_EQ(z.re, 0.5 * p);
            EXPECT_DOUBLE_EQ(z.im, -0.25 * p);
            EXPECT_DOUBLE_EQ(set->ComplexValue(0, p).re, 1e3 * (p + 1));
            EXPECT_DOUBLE_EQ(set->ComplexValue(2, p).im, 3.0);
        }
    }
}

TEST_F(RawReader, TextValueForms) {
    // Complex pairs separated by a comma, by white space, and the stepped-ordinate form
    // "\t%.15e," followed by "\t%.15e".
    const std::string header =
        "Title: t\nPlotname: AC Analysis\nFlags: complex\nNo. Variables: 2\n"
        "No. Points: 3\nVariables:\n\t0\tr\tresistance\n\t1\tV(o)\tvoltage\nValues:\n";
    // Point 1 mixes the forms: a tab after the comma, a leading plus sign, and blanks on both
    // sides of a comma.
    std::string data = "0\t\t1.5,-2\n\t1.5 -2\n"
                       "1\t\t2.5,\t0.000000000000000e+00\n\t+4e-1 , 7\n"
                       "2\t\t3,0\n\t-inf,nan\n";
    bool ok = false;
    auto set = Read(Write(header + data), &ok);
    ASSERT_TRUE(ok) << m_lastError;
    EXPECT_EQ(set->ComplexValue(0, 0).re, 1.5);
    EXPECT_EQ(set->ComplexValue(0, 0).im, -2.0);
    EXPECT_EQ(set->ComplexValue(1, 0).re, 1.5);
    EXPECT_EQ(set->ComplexValue(1, 0).im, -2.0);
    EXPECT_EQ(set->ComplexValue(0, 1).re, 2.5);
    EXPECT_EQ(set->ComplexValue(1, 1).re, 0.4);
    EXPECT_EQ(set->ComplexValue(1, 1).im, 7.0);
    EXPECT_TRUE(std::isinf(set->ComplexValue(1, 2).re));
    EXPECT_TRUE(std::isnan(set->ComplexValue(1, 2).im));

    TestRaw r;
    r.ascii = true;
    r.vars = TestVars(3);
    r.rows = TestRows(3, 12);
    ok = false;
    set = Read(Write(r.Bytes(), "real.raw"), &ok);
    ASSERT_TRUE(ok) << m_lastError;
    for (uint32_t v = 0; v < 3; v++) ASSERT_TRUE(set->ColumnLoaded(v));
    EXPECT_EQ(set->RealValue(2, 11), 20.0 + 11 / 4.0);

    // A text file's dropped column is read back from the text.
    set->m_vars[1].flags |= VAR_WANTED;
    // Column 2 carries no wanted mark, so it is freed, while column 1 stays.
    set->CheckMemoryAndFreeData(true);
    EXPECT_FALSE(set->ColumnLoaded(2));
    set->m_vars[2].flags |= VAR_WANTED;
    ASSERT_TRUE(set->ReadMissingPaneTraces(false)) << RawReadError();
    EXPECT_EQ(set->RealValue(2, 7), 20.0 + 7 / 4.0);
    EXPECT_EQ(set->RealValue(1, 7), 10.0 + 7 / 4.0);
}

TEST_F(RawReader, FastAccessLayoutReadsWantedColumnsOnly) {
    for (bool dbl : {false, true}) {
        TestRaw r;
        r.flags = dbl ? " real forward double stepped fastaccess" : " real forward fastaccess";
        r.dbl = dbl;
        r.fastAccess = true;
        r.vars = TestVars(5);
        r.rows = TestRows(5, 4);  // few points: the fast-access bit still defers the load
        bool ok = false;
        auto set = Read(Write(r.Bytes()), &ok);
        ASSERT_TRUE(ok) << m_lastError;
        EXPECT_FALSE(set->ColumnLoaded(0));
        // With 4 points the scale fills 32 bytes and each float column 16, so column 3 starts 32 +
        // 2 * 16 = 64 bytes into the data and the columns between need not be read.
        set->m_vars[3].flags |= VAR_WANTED;
        ASSERT_TRUE(set->ReadMissingPaneTraces(false)) << RawReadError();
        EXPECT_FALSE(set->ColumnLoaded(1));
        for (uint64_t p = 0; p < 4; p++) {
            EXPECT_EQ(set->RealValue(0, p), double(p));
            EXPECT_EQ(set->RealValue(3, p), 30.0 + p / 4.0);
        }
    }
}

TEST_F(RawReader, LongHeaderLinesAreCutNotOverflowed) {
    TestRaw r;
    // The rest of an overlong line has to be skipped. Taken as a line of its own it would have no
    // colon, which makes a header malformed.
    r.title = std::string(5000, 'x');
    r.extraHeader = {"Backannotation: " + std::string(3000, 'b')};
    r.vars = TestVars(2);
    r.rows = TestRows(2, 2);
    bool ok = false;
    auto set = Read(Write(r.Bytes()), &ok);
    ASSERT_TRUE(ok) << m_lastError;
    // A line keeps 1022 characters, so 1015 of the title remain after its 7-character label.
    EXPECT_EQ(std::strlen(set->m_title), 1022u - std::strlen("Title: "));
    EXPECT_EQ(set->RealValue(1, 1), 10.25);
}

TEST_F(RawReader, CarriageReturnsAndBlankLinesInTheHeader) {
    // Blanks stand in for tabs in the variable lines, a keyword is indented, and values may sit on
    // lines of their own. After the point index come 1 and 2 for point 0, then 3 and 4 for point
    // 1.
    std::string text =
        "Title: t\r\n\r\n  \t\nPlotname: DC transfer characteristic\r\nFlags: real\r\n"
        "No. Variables:    2\r\nNo. Points: 2\r\n  Variables:\r\n 0 v1 voltage\r\n"
        "1 V(2) voltage\r\nvalues:\r\n0 1\r\n 2\r\n1 3\r\n4\r\n";
    bool ok = false;
    auto set = Read(Write(text), &ok);
    ASSERT_TRUE(ok) << m_lastError;
    EXPECT_STREQ(set->m_plotName, "DC transfer characteristic");
    EXPECT_EQ(set->RealValue(1, 1), 4.0);
}

// Every malformed file fails with a message; none crashes or reads past its data.
TEST_F(RawReader, MalformedFilesFail) {
    TestRaw good;
    good.vars = TestVars(3);
    good.rows = TestRows(3, 3);
    const std::string header = good.Header();
    const std::string data = good.Data();
    // Edits the header alone and puts the data back unchanged. The check names a pattern that no
    // longer occurs when the header's wording has changed.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = header;
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to) + data;
    };
    TestRaw text = good;
    text.ascii = true;
    const std::string textBytes = text.Bytes();
    auto textReplaced = [&](const std::string& from, const std::string& to) {
        std::string s = textBytes;
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    // Three records of 16 bytes less 3 leave 45, so two points are complete. 2147483648 still fits
    // 32 bits and is refused for exceeding the listed variables, while 4294967296 does not fit and
    // is malformed as a number.
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;  // a part of the expected message
    } cases[] = {
        {"empty file", "", "Variables:"},
        {"header only", header.substr(0, header.find("Variables:")), "Variables:"},
        {"line without colon", replaced("Command:", "Command"), "Variables:"},
        {"no variables", replaced("No. Variables: 3", "No. Variables: 0"), "no variables"},
        {"no points", replaced("           3\n", "           0\n"), "no points"},
        {"count not a number", replaced("No. Variables: 3", "No. Variables: three"), "malformed"},
        {"negative count", replaced("No. Variables: 3", "No. Variables: -3"), "malformed"},
        {"index out of order", replaced("\t1\tV(n1)", "\t2\tV(n1)"), "index"},
        {"missing type word", replaced("\t2\tV(n2)\tvoltage", "\t2\tV(n2)"), "malformed"},
        {"missing variable line", header.substr(0, header.find("\t2\t")), "before variable line 2"},
        {"keyword with trailing blank", replaced("Binary:\n", "Binary: \n"), "Binary:"},
        {"keyword missing", replaced("Binary:\n", "Data:\n"), "Binary:"},
        {"ends in the third point", header + data.substr(0, data.size() - 3), "2 complete points"},
        {"count larger than the data", replaced("           3\n", "           4\n"),
         "3 complete points"},
        {"absurd variable count", replaced("No. Variables: 3", "No. Variables: 4000000000"),
         "more than the file lists"},
        {"2^31 variables", replaced("No. Variables: 3", "No. Variables: 2147483648"),
         "more than the file lists"},
        {"2^32 variables", replaced("No. Variables: 3", "No. Variables: 4294967296"), "malformed"},
        {"text point index out of order", textReplaced("1\t\t1.0", "2\t\t1.0"), "point 1"},
        {"text ends early", textBytes.substr(0, textBytes.rfind("2\t\t")), "ends early"},
        {"text value not a number", textReplaced("\t1.025", "\tl.025"), "malformed value"},
        {"text value with junk", textReplaced("\t1.025000000000000e+01", "\t10.25V"),
         "malformed value"},
    };
    for (const Case& c : cases) {
        // Starts as true so that Read has to clear it.
        bool ok = true;
        const std::string path = Write(c.bytes, "bad.raw");
        auto set = Read(path, &ok);
        EXPECT_FALSE(ok) << c.what;
        // rfind with position 0 matches at the start alone: the message has to begin with the
        // path.
        EXPECT_EQ(m_lastError.rfind(path + ": ", 0), 0u) << c.what << ": " << m_lastError;
        EXPECT_NE(m_lastError.find(c.message), std::string::npos)
            << c.what << ": \"" << m_lastError << "\"";
    }

    // A count beyond the data of a file opened without its columns fails at the first load,
    // before anything is allocated for it.
    bool ok = false;
    // Both counts are 12 characters wide. The huge one is over the limit for loading at open, so
    // Read succeeds, whereas the count of 4 in the table fails at once.
    auto set = Read(Write(replaced("           3\n", "999999999999\n"), "absurd.raw"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(set->ReadMissingPaneTraces(false));
    EXPECT_NE(std::string(RawReadError()).find("3 complete points"), std::string::npos)
        << RawReadError();
}

TEST_F(RawReader, KeywordCaseAndShorterCount) {
    TestRaw r;
    r.vars = TestVars(2);
    r.rows = TestRows(2, 4);
    r.points = 3;  // the writer's count lags behind its data: the extra record is ignored
    r.keyword = "bINARY:";
    bool ok = false;
    auto set = Read(Write(r.Bytes()), &ok);
    ASSERT_TRUE(ok) << m_lastError;
    EXPECT_EQ(set->m_nPoints, 3u);
    EXPECT_EQ(set->RealValue(1, 2), 10.5);
}

TEST_F(RawReader, ColumnLoadAfterTheFileGrew) {
    TestRaw r;
    r.vars = TestVars(3);
    r.rows = TestRows(3, 10);
    std::string path = Write(r.Bytes());
    bool ok = false;
    auto set = Read(path, &ok);
    ASSERT_TRUE(ok);
    set->m_vars[1].flags |= VAR_WANTED;
    ASSERT_TRUE(set->ReadMissingPaneTraces(false));
    EXPECT_EQ(set->m_nPoints, 10u);

    r.rows = TestRows(3, 25);
    // The default name is used again, so this replaces the file the set refers to.
    Write(r.Bytes());
    set->m_vars[2].flags |= VAR_WANTED;
    ASSERT_TRUE(set->ReadMissingPaneTraces(false)) << RawReadError();
    // Loading one column also brings the two loaded ones up to 25 points. They come from the file
    // and are not appended, so no spare capacity is recorded.
    EXPECT_EQ(set->m_nPoints, 25u);
    EXPECT_EQ(set->m_capacity, 0u);
    EXPECT_EQ(set->RealValue(0, 24), 24.0);
    EXPECT_EQ(set->RealValue(1, 24), 16.0);
    EXPECT_EQ(set->RealValue(2, 24), 26.0);

    // A file rewritten with other variables or as complex data is not taken.
    r.vars = TestVars(4);
    r.rows = TestRows(4, 25);
    Write(r.Bytes());
    // Column 2 is dropped first, so that the next request for it has to go to the file.
    set->m_vars[1].flags &= ~VAR_WANTED;
    set->m_vars[2].flags &= ~VAR_WANTED;
    set->CheckMemoryAndFreeData(true);
    EXPECT_FALSE(set->ColumnLoaded(2));
    set->m_vars[2].flags |= VAR_WANTED;
    EXPECT_FALSE(set->ReadMissingPaneTraces(false));
    EXPECT_NE(std::string(RawReadError()).find("4 variables"), std::string::npos);
    EXPECT_TRUE(set->ColumnLoaded(0));

    TestRaw c;
    c.flags = " complex forward";
    // Three variables again, so the count matches and the complex flag is the ground for refusal.
    c.vars = TestVars(3);
    c.crows.assign(25, {{1.0, 0.0}, {2.0, 0.0}, {3.0, 0.0}});
    Write(c.Bytes());
    EXPECT_FALSE(set->ReadMissingPaneTraces(false));
    EXPECT_NE(std::string(RawReadError()).find("complex"), std::string::npos);
}

TEST_F(RawReader, FailedColumnLoadLeavesNoHalfColumn) {
    TestRaw r;
    r.vars = TestVars(3);
    r.rows = TestRows(3, 100);
    std::string bytes = r.Bytes();
    std::string path = Write(bytes);
    bool ok = false;
    auto set = Read(path, &ok);
    ASSERT_TRUE(ok);
    set->m_vars[1].flags |= VAR_WANTED;
    ASSERT_TRUE(set->ReadMissingPaneTraces(false));

    // 1600 bytes less 30 leave 1570: 98 records of 16 bytes and 2 bytes over.
    Write(bytes.substr(0, bytes.size() - 30));  // cut inside point 98
    set->m_vars[2].flags |= VAR_WANTED;
    EXPECT_FALSE(set->ReadMissingPaneTraces(false));
    EXPECT_NE(std::string(RawReadError()).find("98 complete points"), std::string::npos)
        << RawReadError();
    EXPECT_FALSE(set->ColumnLoaded(2));
    ASSERT_TRUE(set->ColumnLoaded(1));
    // The earlier column keeps all 100 points although the file now has fewer: 10 + 99 / 4 =
    // 34.75.
    EXPECT_EQ(set->RealValue(1, 99), 10.0 + 99 / 4.0);

    std::remove(path.c_str());
    // Column 2 is still wanted and missing, which is why the file has to be opened again.
    EXPECT_FALSE(set->ReadMissingPaneTraces(false));
    EXPECT_NE(std::string(RawReadError()).find("cannot open"), std::string::npos);
}

// More than 4096 variables with one column missing: the value is fetched point by point.
TEST_F(RawReader, VeryWideFiles) {
    for (bool dbl : {false, true}) {
        TestRaw r;
        r.dbl = dbl;
        if (dbl) r.flags = " real double forward";
        r.vars = TestVars(5000);
        // Seven points are more than the 5 loaded at open, so the columns are still missing.
        r.rows = TestRows(5000, 7);
        std::string path = Write(r.Bytes());
        bool ok = false;
        auto set = Read(path, &ok);
        ASSERT_TRUE(ok) << m_lastError;
        ASSERT_TRUE(set->ReadMissingPaneTraces(false));  // column 0 alone
        set->m_vars[4321].flags |= VAR_WANTED;
        ASSERT_TRUE(set->ReadMissingPaneTraces(false));  // one column
        for (uint64_t p = 0; p < 7; p++) EXPECT_EQ(set->RealValue(4321, p), 43210.0 + p / 4.0);
        EXPECT_FALSE(set->ColumnLoaded(4320));
        set->m_vars[17].flags |= VAR_WANTED;
        set->m_vars[4999].flags |= VAR_WANTED;
        ASSERT_TRUE(set->ReadMissingPaneTraces(false));  // two: the whole file
        for (uint64_t p = 0; p < 7; p++) {
            EXPECT_EQ(set->RealValue(0, p), double(p));
            EXPECT_EQ(set->RealValue(4321, p), 43210.0 + p / 4.0);
            EXPECT_EQ(set->RealValue(17, p), 170.0 + p / 4.0);
            EXPECT_EQ(set->RealValue(4999, p), 49990.0 + p / 4.0);
        }
        // Reading whole records for two columns must not leave the unrequested ones loaded.
        EXPECT_FALSE(set->ColumnLoaded(18));

        // Truncated under a single-column load: an error and no half column.
        std::string bytes = r.Bytes();
        // Cutting 100 bytes damages just the last record. Column 2000 lies well before the cut, at
        // 8 + 1999 * 4 = 8004 of 20004 bytes with floats, so its last value is still there; the
        // load has to fail because the record is incomplete.
        Write(bytes.substr(0, bytes.size() - 100));
        set->m_vars[2000].flags |= VAR_WANTED;
        EXPECT_FALSE(set->ReadMissingPaneTraces(false));
        EXPECT_FALSE(set->ColumnLoaded(2000));
    }
}

// The layout bit is taken afresh from the file, in both directions. Eight points leave the columns
// unloaded at open, so the value checked in between has to come from the new column layout.
TEST_F(RawReader, UpdateFastAccessStatus) {
    TestRaw r;
    r.vars = TestVars(2);
    r.rows = TestRows(2, 8);
    std::string path = Write(r.Bytes());
    bool ok = false;
    auto set = Read(path, &ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(set->m_flags & RAW_FASTACCESS);

    r.flags = " real forward fastaccess";
    r.fastAccess = true;
    Write(r.Bytes());
    set->UpdateFastAccessStatus();
    EXPECT_EQ(set->m_flags, RAW_REAL | RAW_FORWARD | RAW_FASTACCESS);
    set->m_vars[1].flags |= VAR_WANTED;
    ASSERT_TRUE(set->ReadMissingPaneTraces(false));
    EXPECT_EQ(set->RealValue(1, 7), 11.75);

    r.flags = " real forward";
    r.fastAccess = false;
    Write(r.Bytes());
    set->UpdateFastAccessStatus();
    EXPECT_EQ(set->m_flags, RAW_REAL | RAW_FORWARD);
}

}  // namespace
