// The waveform data export: the table reads back equal to the raw data, step by step, with
// the checks before it and the complex formats.
#include "dialogs/dataexport.h"

#include "../waveform/rawtestfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "waveform/stepinfo.h"

namespace {

// Opened in binary so that a stray carriage return stays in its line and fails an exact
// comparison. The newline that ends the last row adds no empty entry, and a file that can't be
// opened gives an empty list, which the size checks catch.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Splits at tabs only, so a cell may hold spaces. Text that is no number reads as 0, which is why
// callers check the column count before the values.
std::vector<double> Numbers(const std::string& line) {
    std::vector<double> v;
    std::istringstream words(line);
    std::string w;
    while (std::getline(words, w, '\t')) v.push_back(std::strtod(w.c_str(), nullptr));
    return v;
}

class DataExport : public RawFileTest {
protected:
    // Writes the raw data to disk and reads it back, so the export works on a set made by the real
    // reader. Callers test the result for null before using it.
    std::unique_ptr<CRawSimDataSet> Set(const TestRaw& raw, const std::string& name) {
        return Read(Write(raw.Bytes(), name));
    }
    std::string Out(const std::string& name) {
        const std::string p = PathFor(name);
        m_paths.push_back(p);
        return p;
    }
};

}  // namespace

TEST(DataExportNames, TheProposedFileAndTheChecks) {
    // The extension is matched without case, and only a raw one is replaced; any other is kept and
    // gets .txt after it.
    EXPECT_EQ(DefaultExportName("/a/run.RAW"), "/a/run.txt");
    EXPECT_EQ(DefaultExportName("/a/run.dat"), "/a/run.dat.txt");
    // All three inputs are bad here, so the result shows that the absence of data is reported
    // ahead of a missing selection or name.
    EXPECT_EQ(CheckExport(0, 0, "", false).kind, ExportCheck::NothingToExport);
    EXPECT_EQ(CheckExport(2, 0, "x.txt", false).text, "No data traces are selected for export.");
    EXPECT_EQ(CheckExport(2, 1, "   ", false).text, "No output file name specified.");
    const std::string dir = ::testing::TempDir();
    EXPECT_EQ(CheckExport(2, 1, dir, false).text,
              "That file name is a direcotry.\n\nPlease enter a file name.");
    const std::string existing = dir + "export_existing.txt";
    std::ofstream(existing) << "mine\n";
    // The blanks around the name must be trimmed before the disk is looked at, or the existing
    // file would not be found.
    const ExportCheck ask = CheckExport(2, 1, " " + existing + " ", false);
    EXPECT_EQ(ask.kind, ExportCheck::AskOverwrite);
    EXPECT_EQ(ask.text, "There already is a file by that name.  It would be overwritten.");
    const ExportCheck yes = CheckExport(2, 1, existing, true);
    EXPECT_EQ(yes.kind, ExportCheck::Export);
    EXPECT_EQ(yes.path, existing);
    std::remove(existing.c_str());
    const ExportCheck home = CheckExport(1, 1, "~/corvena-export-test-none.txt", false);
    EXPECT_EQ(home.kind, ExportCheck::Export);
    EXPECT_EQ(home.path.find('~'), std::string::npos);
}

TEST_F(DataExport, EveryStepReadsBackEqualToTheRawData) {
    TestRaw raw;
    raw.flags = " real forward stepped";
    raw.vars = TestVars(3);
    // Each step restarts at time 0, and its values name their origin: step 2, p 3 gives V(n1) =
    // 2.375 and V(n2) = -2.1875. A swapped column or step therefore can't pass.
    for (int step = 0; step < 3; step++)
        for (int p = 0; p < 5; p++)
            raw.rows.push_back({p * 1e-3, step + p / 8.0, -step - p / 16.0});
    auto set = Set(raw, "steps.raw");
    ASSERT_NE(set, nullptr);
    sStepInfo* table = nullptr;
    for (const char* s : {"r=1", "r=2", "r=3"}) ParseOneStep(&table, s);
    ASSERT_NE(table, nullptr);
    const std::string out = Out("steps.txt");
    // The traces are asked for in reverse order and in another case: columns follow the request,
    // while the header takes the spelling of the raw data.
    ASSERT_EQ(ExportWaveformData(set.get(), {"v(n2)", "V(N1)"}, out, 0, table), "");
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), 1u + 3u * 6u);
    EXPECT_EQ(lines[0], "time\tV(n2)\tV(n1)");
    for (int step = 0; step < 3; step++) {
        const size_t at = 1 + step * 6;
        EXPECT_EQ(lines[at].rfind("Step Information: ", 0), 0u) << lines[at];
        EXPECT_EQ(lines[at], std::string("Step Information: ") + StepInfoStr(table, step));
        for (int p = 0; p < 5; p++) {
            const auto v = Numbers(lines[at + 1 + p]);
            ASSERT_EQ(v.size(), 3u);
            EXPECT_EQ(v[0], p * 1e-3);
            // Float columns written with seven digits: exact for these eighths and sixteenths.
            EXPECT_EQ(v[1], -step - p / 16.0);
            EXPECT_EQ(v[2], step + p / 8.0);
        }
    }
    // Without a step table only the first step is written.
    const std::string first = Out("first.txt");
    ASSERT_EQ(ExportWaveformData(set.get(), {"V(n1)"}, first, 0, nullptr), "");
    EXPECT_EQ(Lines(first).size(), 1u + 5u);
    DestroyStepInfo(table);
}

TEST_F(DataExport, RepeatedScalesExpressionsAndParabolas) {
    // A transient with a repeated time and a point coded as the middle of a parabola:
    // y = t^2 through t = 1, 2, 3 (the middle stored with a negated time).
    TestRaw raw;
    raw.flags = " real forward double";
    raw.dbl = true;
    raw.vars = TestVars(2);
    raw.rows = {{0.0, 0.0}, {0.0, 0.0}, {1.0, 1.0}, {-2.0, 4.0}, {3.0, 9.0}};
    auto set = Set(raw, "quad.raw");
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->IsQuadratic());
    const std::string out = Out("quad.txt");
    ASSERT_EQ(ExportWaveformData(set.get(), {"V(n1)", "V(n1)*2"}, out, 0, nullptr), "");
    const auto lines = Lines(out);
    EXPECT_EQ(lines[0], "time\tV(n1)\tV(n1)*2");
    // Rows: t = 0 (once), t = 1, six rows across (1, 3), t = 3.
    ASSERT_EQ(lines.size(), 1u + 1u + 1u + 6u + 1u);
    // The curve has to be followed between the stored points too: at t = 9/7 the parabola gives
    // 1.653, where a straight line from (1, 1) to (2, 4) would give 1.857.
    for (size_t i = 1; i < lines.size(); i++) {
        const auto v = Numbers(lines[i]);
        ASSERT_EQ(v.size(), 3u) << lines[i];
        EXPECT_NEAR(v[1], v[0] * v[0], 1e-12) << lines[i];
        EXPECT_NEAR(v[2], 2 * v[0] * v[0], 1e-12) << lines[i];
    }
    // Six rows inside (1, 3) cut it into seven equal parts of 2/7, so the first lies at 9/7 and
    // the coded middle point t = 2 gets no row of its own.
    EXPECT_NEAR(Numbers(lines[3])[0], 1.0 + 2.0 / 7.0, 1e-15);

    const std::string bad = Out("bad.txt");
    EXPECT_NE(ExportWaveformData(set.get(), {"nosuchfunction(V(n1)"}, bad, 0, nullptr), "");
    EXPECT_EQ(ExportWaveformData(set.get(), {"V(n1)"}, "/nonexistent-dir/x.txt", 0, nullptr),
              "Trouble creating that output file.");
}

TEST_F(DataExport, ComplexDataInBothFormats) {
    TestRaw raw;
    raw.plot = "AC Analysis";
    raw.flags = " complex forward";
    raw.vars = {{"frequency", "frequency"}, {"V(out)", "voltage"}};
    // Chosen for easy polar values: 1+1i is about 3.01 dB at 45 degrees, and -0.5i about -6.02 dB
    // at -90 degrees.
    raw.crows = {{1e3, {1.0, 1.0}}, {2e3, {0.0, -0.5}}};
    auto set = Set(raw, "ac.raw");
    ASSERT_NE(set, nullptr);
    const std::string db = Out("db.txt");
    ASSERT_EQ(ExportWaveformData(set.get(), {"V(out)"}, db, 0, nullptr), "");
    auto lines = Lines(db);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Freq.\tV(out)");
    char expected[160];
    // The degree sign is the single byte B0, not a UTF-8 pair, and the line is compared as text,
    // so digits and punctuation count as well.
    std::snprintf(expected, sizeof expected, "%.14e\t(%.14edB,%.14e\xB0)", 1e3,
                  20 * std::log10(std::sqrt(2.0)), 45.0);
    EXPECT_EQ(lines[1], expected);
    std::snprintf(expected, sizeof expected, "%.14e\t(%.14edB,%.14e\xB0)", 2e3,
                  20 * std::log10(0.5), -90.0);
    EXPECT_EQ(lines[2], expected);
    const std::string ri = Out("ri.txt");
    ASSERT_EQ(ExportWaveformData(set.get(), {"V(out)", "V(out)*2"}, ri, 1, nullptr), "");
    lines = Lines(ri);
    // Format 1 puts a comma between real and imaginary part and keeps the tab between traces. The
    // expression doubles the complex value, -0.5i to -1i.
    std::snprintf(expected, sizeof expected, "%.14e\t%.14e,%.14e\t%.14e,%.14e", 2e3, 0.0, -0.5,
                  0.0, -1.0);
    EXPECT_EQ(lines[2], expected);
}
