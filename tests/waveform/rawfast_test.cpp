/*
 * Checks the conversion of a waveform file from one record per point to one block per variable, by
 * comparing bytes on disk and by reading the result back through a data set. Conversions run
 * directly, where a null result means success and a text gives the reason for failure, or on a
 * background thread watched through shared globals. Those globals hold the stage, window size,
 * memory share and cancel request, and they carry over between tests unless reset. After refusals
 * and cancels the tests compare the input with its former bytes and look for a leftover companion
 * file.
 */
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "rawtestfile.h"
#include "spice/shared/output/rawfast.h"
#include "waveform/rawdataset.h"

namespace {

class FastAccess : public RawFileTest {
protected:
    // Both settings are process-wide. A cancel request left at 1 would stop the next test's
    // conversion, and a tiny memory share would keep its windows small, so they are reset here,
    // which also runs after a failed assertion.
    void TearDown() override {
        MemoryFractionForConversion = 0.5;
        CancelFastAccessConversion = 0;
        RawFileTest::TearDown();
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    // The copy avoids an unaligned read: the data starts right after the header text, at whatever
    // offset that ends on.
    template <class T>
    static T At(const std::string& bytes, size_t at) {
        T v;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        return v;
    }
    // The companion file the conversion writes through.
    static std::string Companion(const std::string& path) {
        // The last extension is replaced, so other.raw gives other.fastRaw; a path without a dot
        // gets the ending appended.
        return path.substr(0, path.rfind('.')) + ".fastRaw";
    }
};

TEST_F(FastAccess, ThreeVariablesOfFourPointsBecomeColumns) {
    TestRaw r;
    r.flags = " real forward stepped";
    r.offset = 0.5;
    r.vars = {{"time", "time"}, {"V(a)", "voltage"}, {"r1#branch", "device_current"}};
    r.rows = TestRows(3, 4);
    r.rows[1][0] = -1.0;  // a negated midpoint mark of a compressed transient
    r.extraHeader = {"Backannotation: x1 a b", "Output: V(a)"};
    const std::string path = Write(r.Bytes());
    ASSERT_EQ(ConvertToFastAccess(path.c_str(), nullptr), nullptr);
    EXPECT_FALSE(Exists(Companion(path)));

    const std::string bytes = Slurp(path);
    const size_t at = bytes.find("Binary:\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.substr(0, at + 8),
              "Title: * test circuit\nDate: Mon Dec 21 12:00:00 2026\n"
              "Plotname: Transient Analysis\nFlags: real forward stepped fastaccess\n"
              "No. Variables: 3\nNo. Points:            4\nOffset:    0.0000000000000000e+00\n"
              "Command: Marivox Corporation Corvena IV\nBackannotation: x1 a b\nVariables:\n"
              "\t0\ttime\ttime\n\t1\tV(a)\tvoltage\n\t2\tI(r1)\tdevice_current\nBinary:\n");
    // The scale comes first as doubles, 4 * 8 = 32 bytes, then one float column per variable of 4
    // * 4 = 16 bytes, which puts V(a) at 32 and the branch current at 48.
    const size_t data = at + 8;
    ASSERT_EQ(bytes.size(), data + 4 * 8 + 2 * 4 * 4);
    // The offset is added to the magnitude and the sign stays as the mark: -1.0 with 0.5 becomes
    // -1.5, not -0.5. The header's offset is zero afterwards, or readers would add it twice.
    const double times[] = {0.5, -1.5, 2.5, 3.5};  // the offset folded in
    for (size_t p = 0; p < 4; p++) {
        EXPECT_EQ(At<double>(bytes, data + 8 * p), times[p]);
        EXPECT_EQ(At<float>(bytes, data + 32 + 4 * p), float(r.rows[p][1]));
        EXPECT_EQ(At<float>(bytes, data + 48 + 4 * p), float(r.rows[p][2]));
    }
    auto set = Read(path);
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set->m_flags & RAW_FASTACCESS, 0u);
    set->m_vars[2].flags |= VAR_WANTED;
    ASSERT_TRUE(set->ReadMissingPaneTraces(false)) << RawReadError();
    EXPECT_EQ(set->RealValue(2, 3), float(r.rows[3][2]));

    // A second conversion refuses, and leaves the file as it is.
    const char* again = ConvertToFastAccess(path.c_str(), nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again), "File " + path + " is already in Fast Access format.");
    EXPECT_EQ(Slurp(path), bytes);
}

TEST_F(FastAccess, RefusedInputsStayUntouchedAndLeaveNoOutput) {
    // The first two cases fall short in one dimension each, so the limits on variables and on
    // points are tested apart.
    struct Case {
        const char* what;
        size_t vars, points;
        bool ascii, complex;
        const char* message;  // %s: the input path
    } cases[] = {
        {"two variables", 2, 10, false, false,
         "There's no advantage in converting \"%s\" to Fast Access format."},
        {"two points", 5, 2, false, false,
         "There's no advantage in converting \"%s\" to Fast Access format."},
        {"text data", 3, 10, true, false, "Only binary files can be converted to Fast Access format."},
        {"complex data", 3, 10, false, true, "Can't convert complex data files to Fast Access format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRaw r;
        r.vars = TestVars(c.vars);
        r.ascii = c.ascii;
        if (c.complex) {
            r.flags = " complex forward log";
            r.crows.assign(c.points, std::vector<std::complex<double>>(c.vars, {1.0, 2.0}));
        } else {
            r.rows = TestRows(c.vars, c.points);
        }
        const std::string bytes = r.Bytes();
        const std::string path = Write(bytes, std::string(c.what) + ".raw");
        const char* msg = ConvertToFastAccess(path.c_str(), nullptr);
        ASSERT_NE(msg, nullptr);
        char want[2048];
        std::snprintf(want, sizeof want, c.message, path.c_str());
        EXPECT_EQ(std::string(msg), want);
        EXPECT_EQ(Slurp(path), bytes);
        EXPECT_FALSE(Exists(Companion(path)));
    }

    const std::string missing = PathFor("missing.raw");
    const char* msg = ConvertToFastAccess(missing.c_str(), nullptr);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(std::string(msg), "Can't open input file \"" + missing + "\"");
}

TEST_F(FastAccess, TruncatedOrCorruptInputFails) {
    TestRaw r;
    r.vars = TestVars(3);
    r.rows = TestRows(3, 10);
    std::string bytes = r.Bytes();
    // A record takes 8 + 2 * 4 = 16 bytes, so 160 bytes less 5 hold nine whole points and 11 bytes
    // of the tenth: one point is reported missing.
    const std::string cut = Write(bytes.substr(0, bytes.size() - 5), "cut.raw");
    const char* msg = ConvertToFastAccess(cut.c_str(), nullptr);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(std::string(msg), "Trouble reading 1 more points from \"" + cut + "\"");
    EXPECT_FALSE(Exists(Companion(cut)));

    TestRaw bad = r;
    bad.vars[1].first = "";  // the line loses a field
    const std::string corrupt = Write(bad.Bytes(), "corrupt.raw");
    msg = ConvertToFastAccess(corrupt.c_str(), nullptr);
    ASSERT_NE(msg, nullptr);
    EXPECT_STREQ(msg, "Corrupt format format.");

    // An output path naming the input is refused rather than truncating the data.
    const std::string whole = Write(bytes, "whole.raw");
    EXPECT_NE(ConvertToFastAccess(whole.c_str(), whole.c_str()), nullptr);
    EXPECT_EQ(Slurp(whole), bytes);
}

TEST_F(FastAccess, SmallWindowsCoverEveryPointOnce) {
    TestRaw r;
    r.dbl = true;
    r.flags = " real forward double";
    r.vars = TestVars(4);
    r.rows = TestRows(4, 1000);
    const std::string path = Write(r.Bytes());
    // Windows of 7 records: a memory share of 7 records of 32 bytes.
    InitMemoryStatistics();
    // 1000 is no multiple of 7: 142 full windows leave 6 records, so dropping or repeating part of
    // the short last window shows up in the comparison below.
    MemoryFractionForConversion = 7.0 * 32.0 / PhysicalMemory();
    ASSERT_EQ(ConvertToFastAccess(path.c_str(), nullptr), nullptr);
    EXPECT_EQ(WindowSize.load(), 7u);
    auto set = Read(path);
    ASSERT_NE(set, nullptr);
    for (uint32_t v = 1; v < 4; v++) set->m_vars[v].flags |= VAR_WANTED;
    ASSERT_TRUE(set->ReadMissingPaneTraces(false)) << RawReadError();
    for (uint64_t p = 0; p < 1000; p++)
        for (uint32_t v = 0; v < 4; v++) ASSERT_EQ(set->RealValue(v, p), r.rows[p][v]) << p;
}

TEST_F(FastAccess, OnDemandThreadReportsItsStagesAndCanBeCancelled) {
    TestRaw r;
    r.vars = TestVars(3);
    r.rows = TestRows(3, 50);
    const std::string bytes = r.Bytes();
    const std::string path = Write(bytes);
    // Opened before the conversion, the set still has the old layout's flags until
    // UpdateFastAccessStatus is called. With 50 points its columns are unread, so the later load
    // has to use the converted file.
    auto set = Read(path);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->m_flags & RAW_FASTACCESS, 0u);

    // Stage 5 marks the end of the thread's work. The deadline turns a hung thread into a failed
    // assertion, and the final load decides the result.
    auto waitDone = [] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (FastAccessStatusStep.load() != 5 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return FastAccessStatusStep.load() == 5;
    };
    ASSERT_EQ(LaunchRawFastAccessConvertThread(path.c_str()), 0);
    ASSERT_TRUE(waitDone());
    EXPECT_STREQ(RawFastAccessConvertStatus(), "done");
    set->UpdateFastAccessStatus();
    EXPECT_NE(set->m_flags & RAW_FASTACCESS, 0u);
    set->m_vars[1].flags |= VAR_WANTED;
    ASSERT_TRUE(set->ReadMissingPaneTraces(false)) << RawReadError();
    EXPECT_EQ(set->RealValue(1, 49), float(r.rows[49][1]));

    // A cancelled conversion keeps the input and removes its output.
    const std::string other = Write(bytes, "other.raw");
    // The thread has finished, so the progress values are set by hand to get a fixed status text;
    // stage 2 is the converting one.
    InPath = other.c_str();
    FastAccessStatusStep = 2;
    PercentDone = 12.5;
    WindowSize = 64;
    EXPECT_EQ(std::string(RawFastAccessConvertStatus()),
              "Converting " + other + "  12.5% done (Window=64)");
    // The request precedes the call, so the conversion must not clear it on entry.
    CancelFastAccessConversion = 1;
    const char* msg = ConvertToFastAccess(other.c_str(), nullptr);
    ASSERT_NE(msg, nullptr);
    EXPECT_STREQ(msg, "File Conversion Canceled");
    EXPECT_EQ(Slurp(other), bytes);
    EXPECT_FALSE(Exists(Companion(other)));
}

TEST_F(FastAccess, CancelWhileConvertingKeepsTheInput) {
    TestRaw r;
    r.vars = TestVars(3);
    r.rows = TestRows(3, 100000);
    const std::string bytes = r.Bytes();
    const std::string path = Write(bytes);
    // Windows of one record make the converting stage long enough to be caught in it.
    InitMemoryStatistics();
    // With three variables a record is 16 bytes, so this share holds one record and the 100000
    // points take as many windows.
    MemoryFractionForConversion = 16.0 / PhysicalMemory();
    ASSERT_EQ(LaunchRawFastAccessConvertThread(path.c_str()), 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FastAccessStatusStep.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    // A later stage would mean that converting was over before the cancel could reach it, and the
    // test would prove nothing.
    ASSERT_EQ(FastAccessStatusStep.load(), 2);
    EXPECT_EQ(WindowSize.load(), 1u);
    CancelFastAccessConversion = 1;
    while (FastAccessStatusStep.load() != 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stage 5 is reached after a cancel too: it says that the thread is finished, not that the
    // file was converted. The input is compared after that.
    ASSERT_EQ(FastAccessStatusStep.load(), 5);
    EXPECT_EQ(Slurp(path), bytes);
    EXPECT_FALSE(Exists(Companion(path)));
}

}  // namespace
