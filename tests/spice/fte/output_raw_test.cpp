// The raw data file as bytes: header lines, variable lines, the fixed-width point count,
// binary and text records, real and complex plots, and what a failed run leaves behind.
#include "output_fixture.h"

#include <sys/resource.h>

#include <csignal>

#include <cmath>
#include <limits>

namespace SPICE_NS {
namespace {

// The header with its "Date:" line taken out (its text is the clock's).
std::string WithoutDate(const std::string& header) {
    // Cuts from "Date: " through that line's own newline, so the lines before and after it join
    // with no blank line between them. A header without a date comes back unchanged.
    const size_t at = header.find("Date: ");
    if (at == std::string::npos) return header;
    const size_t end = header.find('\n', at);
    return header.substr(0, at) + header.substr(end + 1);
}

// Reads a T at a byte offset. The copy goes through memcpy because a record starts wherever the
// header text ends, so its numbers need not be aligned for their type. There is no bounds check:
// offset + sizeof(T) must lie within bytes, which is why the tests assert the file size before
// they read records.
template <typename T>
T At(const std::string& bytes, size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Pins the whole header and each record of a small real plot, then reads the same file back
// through RawFile, so that the byte layout and the reader are checked against each other.
TEST_F(OutputTest, TransientHeaderAndFloatRecordsByteForByte) {
    ckt->CKTplotWinSize = 0;  // no compression: the records stay as written
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    // The first time is 1e-3 and not zero, so that the Offset line has something to show and the
    // stored times differ from the simulated ones.
    for (int i = 0; i < 5; i++) Point(plot, 1e-3 + i * 1e-4, {Real(i), Real(-2.5 * i)});
    Close(plot);

    const std::string header = Header();
    // Two names give three variables because the scale is listed as number 0. The Offset line
    // repeats the first point's time, 1e-3.
    EXPECT_EQ(WithoutDate(header),
              "Title: \n"
              "Plotname: Transient Analysis\n"
              "Flags: real forward nocompression\n"
              "No. Variables: 3\n"
              "No. Points:            5\n"
              "Offset:    1.0000000000000000e-03\n"
              "Command: " + std::string(RawCommandText()) + "\n"
              "Variables:\n"
              "\t0\ttime\ttime\n"
              "\t1\tV(in)\tvoltage\n"
              "\t2\tV(out)\tvoltage\n"
              "Binary:\n");
    const std::string bytes = Bytes();
    // A record is the time as an 8-byte double and then one 4-byte float per node: 8 + 4 * 2 = 16
    // bytes, so the five records take 80.
    const size_t R = 8 + 4 * 2;
    ASSERT_EQ(bytes.size(), header.size() + 5 * R);
    for (int i = 0; i < 5; i++) {
        const size_t at = header.size() + size_t(i) * R;
        // The times get a tolerance because they come from subtracting the offset, which rounds.
        // The values below are small multiples of 0.5 that a float holds exactly, so they are
        // compared for equality.
        EXPECT_NEAR(At<double>(bytes, at), i * 1e-4, 1e-18) << i;  // time minus the offset
        EXPECT_EQ(At<float>(bytes, at + 8), float(i));
        EXPECT_EQ(At<float>(bytes, at + 12), float(-2.5 * i));
    }

    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    EXPECT_EQ(raw.NumPoints(), 5u);
    auto t = raw.Scale();
    ASSERT_TRUE(t);
    // The reader adds the offset back: the last record stores about 4e-4, and with the offset of
    // 1e-3 that gives 1.4e-3.
    EXPECT_NEAR((*t)[4], 1.4e-3, 1e-15);
    auto v = raw.Real("V(out)");
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ((*v)[3], -7.5);
}

// The largest float is about 3.4e38. 1e300 and -1e300 lie beyond it and must become infinities of
// their own sign, while 3e38 still fits and must stay finite.
TEST_F(OutputTest, FloatColumnsTakeWhatTheyCannotHoldAsInfinity) {
    ckt->CKTplotWinSize = 0;
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    Point(plot, 0.0, {1e300, -1e300});
    Point(plot, 1e-3, {3e38, -1e-300});
    Close(plot);
    const std::string header = Header(), bytes = Bytes();
    const size_t R = 8 + 4 * 2;
    ASSERT_EQ(bytes.size(), header.size() + 2 * R);
    EXPECT_EQ(At<float>(bytes, header.size() + 8), std::numeric_limits<float>::infinity());
    EXPECT_EQ(At<float>(bytes, header.size() + 12), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(At<float>(bytes, header.size() + R + 8), 3e38f);
    // -1e-300 is too small for a float and ends as zero. The comparison treats 0.0f and -0.0f as
    // equal, so it does not pin the sign.
    EXPECT_EQ(At<float>(bytes, header.size() + R + 12), -0.0f);
}

// With RawDouble set, the node columns keep full precision: three columns of 8 bytes make a
// 24-byte record, against 16 with float columns, and the flags line gains the word "double" that
// tells the two apart.
TEST_F(OutputTest, DoubleColumnsSetTheFlagWordAndEightByteRecords) {
    RawDouble = 1;
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kDCPlotName, "sweep", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    for (int i = 0; i < 4; i++) Point(plot, i, {0.1 * i, 1.0 / 3.0 * i});
    Close(plot);
    const std::string header = Header();
    EXPECT_NE(header.find("Flags: real double forward\n"), std::string::npos) << header;
    const std::string bytes = Bytes();
    ASSERT_EQ(bytes.size(), header.size() + 4 * 24);
    // Byte 16 of the fourth record is its third column, V(out). Nothing is narrowed on the way, so
    // the same expression must compare exactly equal, which a float column could not promise for
    // thirds.
    EXPECT_EQ(At<double>(bytes, header.size() + 3 * 24 + 16), 1.0 / 3.0 * 3);
}

// Complex columns are pairs of doubles whatever RawDouble says, the scale included: 3 * 16 = 48
// bytes per record. The setting changes the flags line alone, so both passes expect the same bytes
// after the header.
TEST_F(OutputTest, ComplexRecordsAreSixteenBytesPerColumnWithOrWithoutDouble) {
    for (int dbl = 0; dbl < 2; dbl++) {
        RawDouble = dbl;
        auto names = NodeNames();
        sRunDesc* plot = BeginPlot(ckt, kACPlotName, "frequency", int(names.size()),
                                   names.data(), PLOT_COMPLEX | PLOT_FORWARD | PLOT_LOG, 0);
        ASSERT_NE(plot, nullptr);
        ComplexPoint(plot, 10.0, {{1.0, -1.0}, {0.5, 0.25}});
        ComplexPoint(plot, 100.0, {{2.0, -2.0}, {0.125, 4.0}});
        Close(plot);
        const std::string header = Header();
        EXPECT_NE(header.find(dbl ? "Flags: complex double forward log\n"
                                  : "Flags: complex forward log\n"),
                  std::string::npos)
            << header;
        EXPECT_NE(header.find("\t0\tfrequency\tfrequency\n"), std::string::npos);
        const std::string bytes = Bytes();
        ASSERT_EQ(bytes.size(), header.size() + 2 * 48);
        // Start of the second record. The scale's real part is at 0 and its imaginary part, zero,
        // at 8. V(out) starts at 2 * 16 = 32, so its imaginary part, 4.0, is at 40.
        const size_t r1 = header.size() + 48;
        EXPECT_EQ(At<double>(bytes, r1), 100.0);
        EXPECT_EQ(At<double>(bytes, r1 + 8), 0.0);
        EXPECT_EQ(At<double>(bytes, r1 + 40), 4.0);
        // The offset stays zero here although the sweep begins at 10, and the frequency of 100
        // above is stored as it is, with nothing subtracted.
        EXPECT_NE(bytes.find("No. Points:            2\nOffset:    0.0000000000000000e+00\n"),
                  std::string::npos);

        RawFile raw;
        ASSERT_TRUE(raw.Open(path)) << raw.Error();
        auto v = raw.Complex("V(in)");
        ASSERT_TRUE(v);
        EXPECT_EQ((*v)[1], std::complex<double>(2.0, -2.0));
    }
}

// In text form the records follow "Values:" in place of "Binary:". Each one opens with its index,
// two tabs and the scale, and every further column has a line of its own that starts with a tab.
TEST_F(OutputTest, TextRecordsIndexThenOneLinePerColumn) {
    AsciiRawFile = true;
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kDCPlotName, "sweep", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    Point(plot, 0.0, {1.0, 2.0});
    Point(plot, 0.5, {3.0, -4.0});
    Close(plot);
    const std::string bytes = Bytes();
    const std::string header = Header();
    EXPECT_EQ(header.substr(header.size() - 8), "Values:\n");
    EXPECT_EQ(bytes.substr(header.size()),
              "0\t\t0.000000000000000e+00\n\t1.000000000000000e+00\n\t2.000000000000000e+00\n"
              "1\t\t5.000000000000000e-01\n\t3.000000000000000e+00\n\t-4.000000000000000e+00\n");
    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    EXPECT_EQ(raw.NumPoints(), 2u);
}

// Text records are printed without a check of their own: a file that reaches the process's
// file-size limit still ends the run, with the limit and the file named.
TEST_F(OutputTest, TextRecordsAtTheFileSizeLimitEndTheRun) {
    AsciiRawFile = true;
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kDCPlotName, "sweep", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    Point(plot, 0.0, {1.0, 2.0});
    // Pushes what the stream still buffers to disk, so that the file size read for the limit below
    // includes the header and the first record.
    std::fflush(rawfileFp);
    // Room for the header and some records, far from the 1000 asked.
    const rlim_t limit = rlim_t(Bytes().size() + 8192);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, it lets the
    // write fail with an error instead, which is the path this test is after.
    void (*savedSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays as it was and the soft one alone is lowered, so the saved limit can be
    // set again without privileges.
    rlimit small = saved;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ArmJmpBuf();
    bool raised = false;
    int written = 0;
    try {
        // A record here takes 71 to 73 characters, so 8192 bytes hold about 112 of them. The
        // stream's buffering lets some more points be accepted before a write fails, hence the
        // looser bound of 400 below. The counter moves after a point has returned, so the point
        // that throws is not counted.
        for (int i = 1; i < 1000; i++, written++) Point(plot, i * 1e-3, {Real(i), 0.5});
        Close(plot);
    } catch (const SpiceUnwind&) {
        raised = true;
    }
    // The limit and the signal action belong to the whole process, so both are put back before the
    // checks, whose own output may go to a file as well.
    ClearJmpBuf();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
    EXPECT_TRUE(raised);
    // The run ends at the point whose buffer could not be written, not after all of them.
    EXPECT_LT(written, 400);
    EXPECT_NE(std::string(SpiceErrMessage)
                  .find("The raw file \"" + std::string(ft_rawfile) +
                        "\" reached the file-size limit of this process (" +
                        std::to_string(limit) + " bytes)"),
              std::string::npos)
        << SpiceErrMessage;
    // The error has also closed the plot: no Close is reached when a point throws, and yet no
    // current plot is left.
    EXPECT_EQ(CurrentPlot, nullptr);
    EXPECT_LE(Bytes().size(), size_t(limit));
}

// With no point written, the header stops right after "Variables:" (11 characters with its
// newline): neither the variable lines nor "Binary:" follow. The point count is still there, as a
// padded 0.
TEST_F(OutputTest, RunThatFailsBeforeItsFirstPointEndsAtTheVariablesLine) {
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    Close(plot);
    const std::string bytes = Bytes();
    ASSERT_GE(bytes.size(), 11u);
    EXPECT_EQ(bytes.substr(bytes.size() - 11), "Variables:\n");
    EXPECT_NE(bytes.find("No. Points:            0\n"), std::string::npos);
}

// A fatal error in the middle of a plot closes it: the count on disk is the number of
// records the file holds, not the 0 written when the plot began.
TEST_F(OutputTest, FatalErrorClosesThePlotWithATruthfulCount) {
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    for (int i = 0; i < 3; i++) Point(plot, i * 1e-3, {Real(i), 0.0});
    ArmJmpBuf();
    // The plot is left open on purpose. There is no Close after the three points, so the count
    // read below must come from the error handling itself.
    EXPECT_THROW(SpiceError("Newton iteration failed"), SpiceUnwind);
    ClearJmpBuf();
    EXPECT_EQ(CurrentPlot, nullptr);
    // Closing the stream flushes it before RawFile opens the same path, and clearing the pointer
    // keeps the closed stream from being used again.
    std::fclose(rawfileFp);
    rawfileFp = nullptr;
    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    EXPECT_EQ(raw.NumPoints(), 3u);
    auto v = raw.Real("V(in)");
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ((*v)[2], 2.0);
}

// A plot its analysis forgot to close is closed by the next BeginPlot.
TEST_F(OutputTest, UnclosedPlotIsClosedByTheNextPlot) {
    auto names = NodeNames();
    sRunDesc* op = BeginPlot(ckt, kOPPlotName, nullptr, int(names.size()), names.data(),
                             PLOT_REAL, 0);
    ASSERT_NE(op, nullptr);
    Point(op, 0.0, {1.5, 2.5});
    EXPECT_EQ(CurrentPlot, op);
    // No EndPlot(op) comes before this call. The plot that is current afterwards must be the new
    // one, and it is the one ended below.
    sRunDesc* next = BeginPlot(ckt, kOPPlotName, nullptr, int(names.size()), names.data(),
                               PLOT_REAL, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(CurrentPlot, next);
    EndPlot(next);
}

// Without a scale name the first variable takes the scale's place as an 8-byte double, and the
// rest stay floats: 8 + 4 = 12 bytes. The 0.0 passed as the point's scale value appears nowhere in
// the record.
TEST_F(OutputTest, PlotWithoutScaleStartsWithItsFirstVariableAsDouble) {
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kOPPlotName, nullptr, int(names.size()), names.data(),
                               PLOT_REAL, 0);
    ASSERT_NE(plot, nullptr);
    Point(plot, 0.0, {1.0 / 3.0, 2.0 / 3.0});
    Close(plot);
    const std::string header = Header();
    // An operating point lists every node as V(...), the first one included.
    EXPECT_NE(header.find("\t0\tV(in)\tvoltage\n\t1\tV(out)\tvoltage\n"), std::string::npos)
        << header;
    const std::string bytes = Bytes();
    ASSERT_EQ(bytes.size(), header.size() + 12);
    // One third and two thirds have no exact binary form, so these comparisons tell a column
    // stored as double from one rounded to float.
    EXPECT_EQ(At<double>(bytes, header.size()), 1.0 / 3.0);
    EXPECT_EQ(At<float>(bytes, header.size() + 8), float(2.0 / 3.0));
}

TEST_F(OutputTest, EyeDiagramAndBackAnnotationLines) {
    ckt->CKTbaudRate = 1e9;
    ckt->CKTeyeDelay = 2.5e-10;
    char a[] = "x1", b[] = "sub1", c[] = "x2", d[] = "sub2";
    // The names come in pairs, each pair making one Backannotation line, and null entries end the
    // list.
    char* anno[] = {a, b, c, d, nullptr, nullptr};
    BackAnnoInfo = anno;
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    // The array lives on this test's stack, so the global is cleared before an assertion can leave
    // the function. The lines still reach the header, so BeginPlot has read the array by the time
    // it returns.
    BackAnnoInfo = nullptr;
    ASSERT_NE(plot, nullptr);
    Point(plot, 0.0, {0.0, 0.0});
    Close(plot);
    EXPECT_NE(Header().find("Command: " + std::string(RawCommandText()) + "\nBaudrate: 1e+09\n"
                            "Eye Diagram delay: 2.5e-10\nBackannotation: x1 sub1\n"
                            "Backannotation: x2 sub2\nVariables:\n"),
              std::string::npos)
        << Header();
}

// Runs once without and once with the output names, on a plot that has no circuit and gets no
// points; the header lines checked here are written even so.
TEST_F(OutputTest, NoiseHeaderNamesItsOutputOnlyWhenSet) {
    for (int named = 0; named < 2; named++) {
        char outName[] = "V(out)", refName[] = "V(in)";
        NoiseOutputName = named ? outName : nullptr;
        NoiseOutputRefName = named ? refName : nullptr;
        char freq[] = "frequency", onoise[] = "onoise";
        char* names[] = {freq, onoise};
        sRunDesc* plot = BeginPlot(nullptr, kNoisePlotName, nullptr, 2, names, PLOT_REAL, 0);
        // Both point to arrays local to the loop body and are cleared before the assertion can
        // return.
        NoiseOutputName = NoiseOutputRefName = nullptr;
        ASSERT_NE(plot, nullptr);
        Close(plot);
        const std::string h = Header();
        // \xBD is a single byte, the one-half sign in Latin-1, and not its two-byte UTF-8 form.
        EXPECT_NE(h.find("Plotname: Noise Spectral Density - (V/Hz\xBD or A/Hz\xBD)\n"),
                  std::string::npos);
        EXPECT_EQ(h.find("Output: V(out)\nOutput Reference: V(in)\n") != std::string::npos,
                  named == 1);
        // The check above would also pass if the unnamed run wrote just one of the two lines. This
        // one requires that the word does not occur at all.
        EXPECT_EQ(h.find("Output") != std::string::npos, named == 1);
    }
}

// The count is padded to 12 characters, which 123456789012 fills completely, and the minus sign of
// an offset uses up one of the padding spaces. Both results are therefore equally long, so the
// real count can replace the 0 of the opening header without moving the bytes behind it.
TEST_F(OutputTest, PointCountFieldHasFixedWidths) {
    EXPECT_STREQ(pointCountStr(5, 0.0), "           5\nOffset:    0.0000000000000000e+00");
    EXPECT_STREQ(pointCountStr(123456789012ull, -1.5e-9),
                 "123456789012\nOffset:   -1.5000000000000000e-09");
}

// The directory has a dot of its own. In the second case the file name has no suffix, so the new
// one is appended, and the ".v2" of the directory must not be mistaken for a suffix.
TEST_F(OutputTest, CompanionNamesReplaceTheLastSuffix) {
    char out[1024];
    RawCompanionName(out, sizeof out, "/tmp/run.v2/deck.raw", ".op.raw");
    EXPECT_STREQ(out, "/tmp/run.v2/deck.op.raw");
    RawCompanionName(out, sizeof out, "/tmp/run.v2/deck", ".fra");
    EXPECT_STREQ(out, "/tmp/run.v2/deck.fra");
}

// A raw path so long that its ".op.raw" companion would have to be cut short ends the run
// instead of writing to the cut name, which may be another file.
TEST_F(OutputTest, OperatingPointFileRefusesACutName) {
    // 5 + 1014 + 4 = 1023 characters. Putting ".op.raw" in place of ".raw" adds three, which makes
    // 1026. The limit named in the message is 1016, and 1016 plus the seven characters of
    // ".op.raw" is 1023 again.
    const std::string longPath = "/tmp/" + std::string(1014, 'a') + ".raw";  // 1023 characters
    std::snprintf(ft_rawfile, sizeof ft_rawfile, "%s", longPath.c_str());
    ArmJmpBuf();
    EXPECT_THROW(BeginOpRawFile(), SpiceUnwind);
    ClearJmpBuf();
    // rfind with position 0 can match at the start alone, so this tests that the message begins
    // with the text.
    EXPECT_EQ(std::string(SpiceErrMessage).rfind("The raw file path is longer than 1016", 0), 0u)
        << SpiceErrMessage;
    EXPECT_EQ(std::string(ft_rawfile), longPath);  // the run's raw file is kept
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

// Between BeginOpRawFile and EndOpRawFile the global path names the companion file, so an ordinary
// BeginPlot writes there. Afterwards the path is the run's own again and no stream is left open.
TEST_F(OutputTest, OperatingPointGoesToItsOwnFileAndThePathComesBack) {
    auto names = NodeNames();
    BeginOpRawFile();
    EXPECT_EQ(std::string(ft_rawfile), dir + "/out.op.raw");
    sRunDesc* op = BeginPlot(ckt, kOPPlotName, nullptr, int(names.size()), names.data(),
                             PLOT_REAL, 0);
    ASSERT_NE(op, nullptr);
    Point(op, 0.0, {1.25, 0.5});
    EndPlot(op);
    EndOpRawFile();
    EXPECT_EQ(std::string(ft_rawfile), path);
    EXPECT_EQ(rawfileFp, nullptr);

    RawFile raw;
    ASSERT_TRUE(raw.Open(dir + "/out.op.raw")) << raw.Error();
    EXPECT_EQ(raw.PlotName(), "Operating Point");
    EXPECT_EQ(raw.NumPoints(), 1u);
    auto v = raw.Real("V(in)");
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ((*v)[0], 1.25);
}

}  // namespace
}  // namespace SPICE_NS

#include "spice/shared/output/rawfast.h"

namespace SPICE_NS {
namespace {

// The converted file stores column after column where the source stores point after point, so one
// variable can be read as a single run of bytes.
TEST_F(OutputTest, FastAccessLayoutTransposesTheRecords) {
    ckt->CKTplotWinSize = 0;
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    // The times start at 1.0, so the source is written with a nonzero offset; the converted header
    // must show offset 0 and its data the full times.
    for (int i = 0; i < 4; i++) Point(plot, 1.0 + i, {Real(i), Real(10 + i)});
    Close(plot);
    const std::string fast = dir + "/fast.raw";
    std::string error;
    ASSERT_TRUE(ConvertRawToFastAccess(path.c_str(), fast.c_str(), &error)) << error;
    EXPECT_EQ(Bytes().find("fastaccess"), std::string::npos);  // the source stays as it was

    std::ifstream f(fast, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string bytes = ss.str();
    const size_t at = bytes.find("Binary:\n");
    ASSERT_NE(at, std::string::npos);
    const std::string header = bytes.substr(0, at + 8);
    EXPECT_NE(header.find("Flags: real forward nocompression fastaccess\n"), std::string::npos)
        << header;
    EXPECT_NE(header.find("No. Points:            4\nOffset:    0.0000000000000000e+00\n"),
              std::string::npos);
    EXPECT_NE(header.find("\t0\ttime\ttime\n\t1\tV(in)\tvoltage\n\t2\tV(out)\tvoltage\n"),
              std::string::npos);
    const size_t data = at + 8;
    // Four points: the times take 4 * 8 = 32 bytes, then V(in) has 16 bytes from 32 on and V(out)
    // 16 from 48 on, 64 in all.
    ASSERT_EQ(bytes.size(), data + 4 * 8 + 2 * 4 * 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(At<double>(bytes, data + 8 * size_t(i)), 1.0 + i);  // absolute times
        EXPECT_EQ(At<float>(bytes, data + 32 + 4 * size_t(i)), float(i));
        EXPECT_EQ(At<float>(bytes, data + 48 + 4 * size_t(i)), float(10 + i));
    }
}

TEST_F(OutputTest, FastAccessRefusesComplexAndTruncatedFiles) {
    auto names = NodeNames();
    sRunDesc* ac = BeginPlot(ckt, kACPlotName, "frequency", int(names.size()), names.data(),
                             PLOT_COMPLEX | PLOT_FORWARD, 0);
    ASSERT_NE(ac, nullptr);
    for (int i = 0; i < 4; i++) ComplexPoint(ac, 1.0 + i, {{1.0, 0.0}, {0.0, 1.0}});
    Close(ac);
    std::string error;
    EXPECT_FALSE(ConvertRawToFastAccess(path.c_str(), (dir + "/f.raw").c_str(), &error));
    EXPECT_EQ(error, "Can't convert complex data files to Fast Access format.");
    // A refused conversion must leave no output file behind, not even an empty one. The same is
    // checked after the truncated source below.
    EXPECT_NE(access((dir + "/f.raw").c_str(), F_OK), 0);

    ckt->CKTplotWinSize = 0;
    sRunDesc* tran = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(tran, nullptr);
    for (int i = 0; i < 4; i++) Point(tran, i, {0.0, 0.0});
    Close(tran);
    // Records are 16 bytes, so cutting 3 leaves three whole ones and 13 bytes of the fourth, while
    // the header still says 4. That is the one point the message reports.
    ASSERT_EQ(truncate(path.c_str(), off_t(Bytes().size() - 3)), 0);
    EXPECT_FALSE(ConvertRawToFastAccess(path.c_str(), (dir + "/f.raw").c_str(), &error));
    EXPECT_EQ(error, "Trouble reading 1 more points from \"" + path + "\"");
    EXPECT_NE(access((dir + "/f.raw").c_str(), F_OK), 0);
}

// The names of the descriptions lie in the plot's name store, which takes more blocks as
// they come: every name stays as it was given, and the variable lines list them all.
TEST_F(OutputTest, ManyLongNamesKeepTheirTextAcrossTheNameStore) {
    ckt->CKTplotWinSize = 0;
    std::vector<std::string> texts;
    // The texts are 37 to 56 characters long. Varying the length keeps the names from falling at
    // regular places in the store's blocks.
    for (int k = 0; k < 6000; k++)
        texts.push_back("stray_" + std::to_string(k) + std::string(size_t(30 + k % 17), 'x'));
    std::vector<char*> names;
    // The pointers are collected once texts is complete, because a growing vector may move its
    // strings.
    for (std::string& t : texts) names.push_back(t.data());
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL, 0);
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->numData, 6001);
    EXPECT_STREQ(plot->data[0].name, "time");
    for (int k = 0; k < 6000; k++) {
        ASSERT_STREQ(plot->data[k + 1].name, texts[size_t(k)].c_str()) << k;
        // None of these names is a node, so each takes its position in the list as its index, not
        // counting the scale.
        EXPECT_EQ(plot->data[k + 1].eqIndex, k);
    }
    // The fixture's solution holds a few nodes; this one all of the values.
    ASSERT_EQ(ckt->CKTrhsOld, nullptr);
    // Entry 0 is not one of the values: the solution is indexed from 1, so 6000 values need 6001
    // entries.
    ckt->CKTrhsOld = static_cast<Real*>(std::calloc(6001, sizeof(Real)));
    ckt->CKTirhs = static_cast<Real*>(std::calloc(6001, sizeof(Real)));
    Point(plot, 0.0, std::vector<Real>(6000, 1.0));
    Close(plot);
    const std::string header = Header();
    size_t at = 0;
    // Steps of 997 sample seven lines, from k = 0 to k = 5982. The search goes on from the last
    // match, so the lines must also stand in list order. The number in a line is k + 1 because
    // time is variable 0.
    for (int k = 0; k < 6000; k += 997) {
        const std::string line = "\t" + std::to_string(k + 1) + "\tV(" + texts[size_t(k)] + ")\tvoltage\n";
        at = header.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
}

// A saved name finds the first node of that name, whether it is the node's own string (met
// in list order) or a copy; a name that is no node keeps its place in the list.
TEST_F(OutputTest, SavedNamesTakeTheFirstNodeOfTheirName) {
    ckt->CKTplotWinSize = 0;
    char* again = CKTnewNode(ckt, strdup("in"))->name;  // a second node "in", number 3
    char inCopy[] = "in", outCopy[] = "out", stray[] = "stray";
    // Three kinds of entry: the nodes' own strings, the second "in" among them, then copies at
    // other addresses, then a name that no node has.
    std::vector<char*> names = {NodeNames()[0], NodeNames()[1], again, inCopy, outCopy, stray};
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL, 0);
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->numData, 7);
    // The scale has no equation and gets -1, and a node gets its number minus one. The second "in"
    // resolves to the first node's index, not to 3 - 1 = 2, and "stray" keeps 5, its zero-based
    // place in the list.
    const int want[] = {-1, in - 1, out - 1, in - 1, in - 1, out - 1, 5};
    for (int k = 0; k < 7; k++) EXPECT_EQ(plot->data[k].eqIndex, want[k]) << k;
    Point(plot, 0.0, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
    Close(plot);
    // Duplicates are not merged: each of the six names has its own line and number, and the
    // unknown one is listed as a voltage like the others.
    EXPECT_EQ(WithoutDate(Header()).substr(WithoutDate(Header()).find("Variables:\n")),
              "Variables:\n"
              "\t0\ttime\ttime\n"
              "\t1\tV(in)\tvoltage\n"
              "\t2\tV(out)\tvoltage\n"
              "\t3\tV(in)\tvoltage\n"
              "\t4\tV(in)\tvoltage\n"
              "\t5\tV(out)\tvoltage\n"
              "\t6\tV(stray)\tvoltage\n"
              "Binary:\n");
}

}  // namespace
}  // namespace SPICE_NS
