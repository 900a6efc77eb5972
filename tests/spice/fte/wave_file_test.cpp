// The .wave writer: sample encoding, the RIFF header and its sizes, the sampling of a
// transient's points, and the failure paths.
#include "output_fixture.h"

#include "spice/fte/wavefile.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/reader/reader.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

uint32_t LE(const std::string& b, size_t at, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; i++) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return v;
}

TEST(WaveEncoding, SamplesFollowTheBitDepth) {
    struct Row {
        double v;
        unsigned short bits;
        std::vector<unsigned> bytes;
    };
    const Row rows[] = {
        {0.0, 8, {128}},                 // 8 bits are unsigned around 128
        {1.0, 8, {255}},
        {-1.0, 8, {1}},
        {0.5, 4, {0xC0}},                // 191.5 -> 192, low 4 bits cleared
        {-1.0, 1, {0}},
        {2.0, 16, {0xFF, 0x7F}},         // clipped to full scale, 32767
        {-2.0, 16, {0x01, 0x80}},        // -32767
        {0.1, 12, {0xC0, 0x0C}},         // 3276.7 -> 3277 = 0x0CCD, low 4 bits cleared
        {1.0, 24, {0xFF, 0xFF, 0x7F}},
        {-1.0, 24, {0x00, 0x00, 0x80}},  // upper three bytes of -2147483647 (0x80000001)
        {0.5, 32, {0xFF, 0xFF, 0xFF, 0x3F}},  // 1073741823.5 truncated
        {-0.5, 32, {0x01, 0x00, 0x00, 0xC0}},
        {0.5, 28, {0xF0, 0xFF, 0xFF, 0x3F}},
        {std::nan(""), 16, {0x00, 0x00}},
    };
    for (const Row& r : rows) {
        unsigned char out[4] = {};
        ASSERT_EQ(EncodeWaveSample(r.v, r.bits, out), r.bytes.size()) << r.v << " " << r.bits;
        for (size_t i = 0; i < r.bytes.size(); i++)
            EXPECT_EQ(out[i], r.bytes[i]) << "value " << r.v << " bits " << r.bits << " byte " << i;
    }
    EXPECT_EQ(wordlength(8), 1u);
    EXPECT_EQ(wordlength(9), 2u);
    EXPECT_EQ(wordlength(16), 2u);
    EXPECT_EQ(wordlength(17), 3u);
    EXPECT_EQ(wordlength(25), 4u);
}

class WaveFileTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        DestroyOutWaveRequests();
        free(TheNetlistDir);
        TheNetlistDir = strdup(dir.c_str());
        ckt->CKTfinalTime = 1e-3;
        ckt->CKTinitTime = 0.0;
    }
    void TearDown() override {
        DestroyOutWaveRequests();
        free(TheNetlistDir);
        TheNetlistDir = nullptr;
        OutputTest::TearDown();
    }

    // One request, as the .wave card parser makes it.
    void Request(const char* file, unsigned short bits, unsigned rate,
                 const std::vector<std::string>& traces) {
        char** t = static_cast<char**>(calloc(traces.size() + 1, sizeof(char*)));
        size_t i = 0;
        for (const std::string& name : traces) t[i++] = strdup(name.c_str());
        AddWave(strdup(file), bits, rate, t);
    }

    // A point of the transient: the node values and CKTtime.
    void At(Real time, Real vin, Real vout) {
        if (!ckt->CKTrhsOld) ckt->CKTrhsOld = static_cast<Real*>(std::calloc(16, sizeof(Real)));
        ckt->CKTrhsOld[in] = vin;
        ckt->CKTrhsOld[out] = vout;
        ckt->CKTtime = time;
        UpdateWaveFiles(ckt);
    }

    std::string File(const char* name) const {
        std::ifstream f(dir + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    // Expects the two size fields to describe exactly the bytes after the header.
    void ExpectConsistentSizes(const std::string& b) {
        ASSERT_GE(b.size(), 44u);
        EXPECT_EQ(LE(b, 4, 4), b.size() - 8);
        EXPECT_EQ(LE(b, 40, 4), b.size() - 44);
    }
};

// A 16-bit, 44.1 kHz file of two traces: the fmt chunk, the sizes, and frames interpolated on
// the straight line between points, the first at time 0.
TEST_F(WaveFileTest, HeaderAndInterpolatedFrames) {
    Request("two.wav", 16, 44100, {"in", "out"});
    OpenWaveFiles(ckt);
    // A ramp from 0 to 1 V over 100 us on "in", a constant -0.5 V on "out".
    At(0.0, 0.0, -0.5);
    At(50e-6, 0.5, -0.5);
    At(100e-6, 1.0, -0.5);
    CloseWaveFiles();

    const std::string b = File("two.wav");
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(LE(b, 16, 4), 16u);
    EXPECT_EQ(LE(b, 20, 2), 1u);
    EXPECT_EQ(LE(b, 22, 2), 2u);
    EXPECT_EQ(LE(b, 24, 4), 44100u);
    EXPECT_EQ(LE(b, 28, 4), 2u * 2u * 44100u);
    EXPECT_EQ(LE(b, 32, 2), 4u);
    EXPECT_EQ(LE(b, 34, 2), 16u);
    EXPECT_EQ(b.substr(36, 4), "data");
    ExpectConsistentSizes(b);

    // Frames at k / 44100 s for every k up to 100 us: 5 frames (0 .. 90.7 us).
    const size_t frames = (b.size() - 44) / 4;
    ASSERT_EQ(frames, 5u);
    for (size_t k = 0; k < frames; k++) {
        const double t = double(k) / 44100.0;
        const int16_t left = int16_t(LE(b, 44 + 4 * k, 2));
        const int16_t right = int16_t(LE(b, 46 + 4 * k, 2));
        EXPECT_NEAR(left, (t / 100e-6) * 32767.0, 1.0) << k;
        EXPECT_EQ(right, int16_t(std::round(-0.5 * 32767.0))) << k;
    }
}

// A 12-bit file keeps 16-bit containers with the low 4 bits zero and says 12.
TEST_F(WaveFileTest, TwelveBitsInSixteenBitContainers) {
    Request("b12.wav", 12, 1000, {"in"});
    OpenWaveFiles(ckt);
    for (int i = 0; i <= 10; i++) At(i * 1e-3 / 10, 0.123 * i / 10, 0.0);
    CloseWaveFiles();
    const std::string b = File("b12.wav");
    EXPECT_EQ(LE(b, 34, 2), 12u);
    EXPECT_EQ(LE(b, 32, 2), 2u);
    ExpectConsistentSizes(b);
    ASSERT_EQ((b.size() - 44) / 2, 2u);  // frames at 0 and 1 ms
    for (size_t k = 0; k < 2; k++) EXPECT_EQ(LE(b, 44 + 2 * k, 2) & 0xF, 0u);
    EXPECT_NE(LE(b, 46, 2), 0u);
}

// A device current: the resistor's current through its terminal, one ampere full scale.
TEST_F(WaveFileTest, DeviceCurrentTrace) {
    DEVregister();
    Resistor("R1", in, 0, 0.5);  // 0.5 S: 1 V gives 0.5 A
    Request("i.wav", 16, 1000, {"I(R1)"});
    OpenWaveFiles(ckt);
    At(0.0, 1.0, 0.0);
    CloseWaveFiles();
    const std::string b = File("i.wav");
    ASSERT_EQ(b.size(), 46u);
    EXPECT_NEAR(std::abs(int16_t(LE(b, 44, 2))), 0.5 * 32767, 1.0);
}

// With tstart > 0 the file's time 0 is tstart, and a first output point after tstart gives
// its own value to the frames before it instead of a ramp from 0 V.
TEST_F(WaveFileTest, SamplesStartAtTstart) {
    // Times in binary fractions, so that the frame instants compare exactly.
    ckt->CKTinitTime = 1.0;
    ckt->CKTfinalTime = 3.0;
    Request("late.wav", 8, 4, {"in"});
    OpenWaveFiles(ckt);
    At(0.5, 1.0, 0.0);     // before tstart: nothing
    At(1.125, 0.8, 0.0);   // the first output point, 0.125 s after tstart
    At(1.375, 0.0, 0.0);
    CloseWaveFiles();
    const std::string b = File("late.wav");
    ExpectConsistentSizes(b);
    ASSERT_EQ(b.size() - 44, 2u);  // frames at tstart and tstart + 0.25 s
    EXPECT_EQ(uint8_t(b[44]), 230u);  // 0.8 V: 229.6 rounded
    EXPECT_EQ(uint8_t(b[45]), 179u);  // 0.4 V on the line between the two points
}

// The failure path (a fatal error mid-run destroys the requests): the file is complete, its
// sizes match its data.
TEST_F(WaveFileTest, UnwoundRunLeavesConsistentSizes) {
    Request("cut.wav", 24, 48000, {"in", "out"});
    OpenWaveFiles(ckt);
    for (int i = 0; i < 50; i++) At(i * 1e-5, 0.01 * i, -0.01 * i);
    DestroyOutWaveRequests();
    const std::string b = File("cut.wav");
    ExpectConsistentSizes(b);
    EXPECT_EQ((b.size() - 44) % 6, 0u);
    EXPECT_GT(b.size(), 44u);
}

TEST_F(WaveFileTest, BadRequestsEndTheRunWithTheirMessage) {
    DEVregister();
    Resistor("r1", in, 0, 1.0);
    ckt->CKTfinalTime = 2.0;
    struct Row {
        const char* file;
        std::vector<std::string> traces;
        unsigned short bits;
        unsigned rate;
        const char* message;
    };
    const Row rows[] = {
        {"a.wav", {"nowhere"}, 16, 1000, "Couldn't find node V(nowhere) for .wav file."},
        {"a.wav", {"I()"}, 16, 1000, "Missing device name for .wav file in \"I()\""},
        {"a.wav", {"I(r9)"}, 16, 1000, "Couldn't find device \"r9\" for .wav file\n"},
        {"a.wav", {"Ix(r1)"}, 16, 1000,
         "No such device current, \"Ix(r1)\", in this device for the .wav file\n"},
        {"no/such/dir/a.wav", {"in"}, 16, 1000,
         "Trouble creating output .wav file: no/such/dir/a.wav"},
        // Refused before a file is made: sizes the header's fields cannot hold.
        // 6e9 frames of 1 byte over 2 s.
        {"big.wav", {"in"}, 8, 3000000000u,
         "The .wave file \"big.wav\" would hold more than the 4 GB a WAV file can describe: "
         "1 channel(s) of 8 bits at 3000000000 samples per second for 2 seconds."},
        // 8e9 bytes per second.
        {"big.wav", {"in"}, 32, 2000000000u,
         "The .wave file \"big.wav\" asks for more than a WAV file can describe: 1 channel(s) "
         "of 32 bits at 2000000000 samples per second exceed 4 GB per second."},
        // 16384 channels of 4 bytes: frames of 65536 bytes.
        {"big.wav", std::vector<std::string>(16384, "in"), 32, 1,
         "The .wave file \"big.wav\" has too many traces for a WAV file: 16384 channels of 32 "
         "bits make frames of more than 65535 bytes."},
    };
    for (const Row& r : rows) {
        DestroyOutWaveRequests();
        Request(r.file, r.bits, r.rate, r.traces);
        ArmJmpBuf();
        EXPECT_THROW(OpenWaveFiles(ckt), SpiceUnwind) << r.traces[0];
        ClearJmpBuf();
        EXPECT_STREQ(SpiceErrMessage, r.message);
        DestroyOutWaveRequests();
    }
    // The refused request wrote nothing; the ones that failed on a trace are complete.
    EXPECT_NE(access((dir + "/big.wav").c_str(), F_OK), 0);
    ExpectConsistentSizes(File("a.wav"));
}

// The largest data chunk that still fits passes the check: 1 channel of 8 bits for a span
// whose frame count is just below the limit.
TEST_F(WaveFileTest, SizeCheckAdmitsTheLargestFittingFile) {
    ckt->CKTfinalTime = 1.0;
    Request("edge.wav", 8, 4294967000u, {"in"});  // 4294967001 frames of 1 byte
    OpenWaveFiles(ckt);
    EXPECT_TRUE(WaveFilesAreOpen());
    CloseWaveFiles();
    ExpectConsistentSizes(File("edge.wav"));
}

// Through the plot: BeginPlot opens the files of a transient, UpdatePlot samples, EndPlot
// completes them; other plots leave them alone.
TEST_F(WaveFileTest, TransientPlotDrivesTheFiles) {
    Request("plot.wav", 16, 1000, {"out"});
    std::vector<char*> names = NodeNames();
    sRunDesc* op = BeginPlot(ckt, kOPPlotName, nullptr, int(names.size()), names.data(),
                             PLOT_REAL, 0);
    EXPECT_FALSE(WaveFilesAreOpen());
    Close(op);
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_TRUE(WaveFilesAreOpen());
    for (int i = 0; i <= 4; i++) Point(plot, i * 1e-3, {0.0, 0.25 * i});
    Close(plot);
    EXPECT_FALSE(WaveFilesAreOpen());
    const std::string b = File("plot.wav");
    ExpectConsistentSizes(b);
    ASSERT_EQ((b.size() - 44) / 2, 5u);
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(int16_t(LE(b, 44 + 2 * size_t(k), 2)), int16_t(std::round(0.25 * k * 32767)));
}

}  // namespace
}  // namespace SPICE_NS
