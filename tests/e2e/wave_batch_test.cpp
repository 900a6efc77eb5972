// .wave cards of batch runs: the audio files a standard WAV reader opens, with the node
// voltages as samples.
#include "deck_run.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::TempDir;

namespace {

bool HavePython() { return std::system("command -v python3 >/dev/null 2>&1") == 0; }

// What Python's wave module reads from the file.
struct WavInfo {
    bool ok = false;
    int channels = 0, sampleWidth = 0, rate = 0, frames = 0;
    std::vector<long> samples;  // interleaved, as signed (unsigned for 8 bits) integers
};

WavInfo ReadWithPython(const fs::path& file) {
    const fs::path out = file.string() + ".txt";
    const std::string script =
        "import sys, wave\n"
        "w = wave.open(sys.argv[1], 'rb')\n"
        "n = w.getnframes(); b = w.getsampwidth(); d = w.readframes(n)\n"
        "print(w.getnchannels(), b, w.getframerate(), n)\n"
        "s = [d[i:i + b] for i in range(0, len(d), b)]\n"
        "print(' '.join(str(int.from_bytes(x, 'little', signed=(b > 1))) for x in s))\n";
    const fs::path py = file.string() + ".py";
    std::ofstream(py) << script;
    const std::string cmd = "python3 '" + py.string() + "' '" + file.string() + "' > '" +
                            out.string() + "' 2>&1";
    WavInfo info;
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "python3 could not read " << file << ":\n" << ReadFile(out);
        return info;
    }
    std::istringstream in(ReadFile(out));
    in >> info.channels >> info.sampleWidth >> info.rate >> info.frames;
    long v;
    while (in >> v) info.samples.push_back(v);
    info.ok = bool(in.eof());
    return info;
}

uint32_t LE32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (unsigned i = 0; i < 4; i++) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return v;
}

// Two traces at 16 bits and 8 kHz, and one at 8 bits and 1 kHz from the same run: channels,
// width, rate and frame count as the cards ask, and samples that follow the node voltages.
TEST(WaveBatch, PythonReadsTheFilesTheCardsAskFor) {
    if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
    // 10.05 ms: the last frame instant (10 ms) is not at the end, so the count is exact.
    e2e::DeckRun run("w",
                     "* wave\n"
                     "V1 out 0 SIN(0 0.8 100)\n"
                     "E1 neg 0 out 0 -2\n"
                     "R1 out 0 1k\nR2 neg 0 1k\n"
                     ".tran 0 10.05m 0 10u\n"
                     ".wave \"sig.wav\" 16 8k V(out) V(neg)\n"
                     ".wave low.wav 8 1k out\n"
                     ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const TempDir& dir = run.dir;

    const WavInfo sig = ReadWithPython(dir.path() / "sig.wav");
    ASSERT_TRUE(sig.ok);
    EXPECT_EQ(sig.channels, 2);
    EXPECT_EQ(sig.sampleWidth, 2);
    EXPECT_EQ(sig.rate, 8000);
    EXPECT_EQ(sig.frames, 81);
    ASSERT_EQ(sig.samples.size(), size_t(2 * sig.frames));
    for (int k = 0; k < sig.frames; k++) {
        const double v = 0.8 * std::sin(2 * M_PI * 100.0 * k / 8000.0);
        EXPECT_NEAR(sig.samples[size_t(2 * k)], v * 32767, 0.002 * 32767) << "frame " << k;
        // -1.6 V peaks are clipped to full scale.
        const double neg = std::max(-1.0, std::min(1.0, -2.0 * v));
        EXPECT_NEAR(sig.samples[size_t(2 * k + 1)], neg * 32767, 0.004 * 32767) << "frame " << k;
    }

    const WavInfo low = ReadWithPython(dir.path() / "low.wav");
    ASSERT_TRUE(low.ok);
    EXPECT_EQ(low.channels, 1);
    EXPECT_EQ(low.sampleWidth, 1);
    EXPECT_EQ(low.rate, 1000);
    EXPECT_EQ(low.frames, 11);
    ASSERT_EQ(low.samples.size(), 11u);
    for (int k = 0; k < low.frames; k++)
        EXPECT_NEAR(low.samples[size_t(k)], 128 + 127 * 0.8 * std::sin(2 * M_PI * 0.1 * k), 1.0);

    // The RIFF size covers the whole file after its first 8 bytes.
    for (const char* name : {"sig.wav", "low.wav"}) {
        const std::string b = ReadFile(dir.path() / name);
        ASSERT_GE(b.size(), 44u);
        EXPECT_EQ(LE32(b, 4), b.size() - 8) << name;
        EXPECT_EQ(LE32(b, 40), b.size() - 44) << name;
    }
}

// A stepped run writes each step's file anew: the file left behind holds the last step.
TEST(WaveBatch, SteppedRunKeepsTheLastStep) {
    e2e::DeckRun run("w",
                     "* steps\n.param a=0.2\nV1 out 0 {a}\nR1 out 0 1k\n"
                     ".step param a list 0.2 0.5\n"
                     ".tran 0 1.1m 0 10u\n.wave dc.wav 16 4k out\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const std::string b = ReadFile(run.dir.path() / "dc.wav");
    ASSERT_EQ(b.size(), 44u + 2 * 5);
    for (size_t k = 0; k < 5; k++) {
        const int16_t s = int16_t(uint8_t(b[44 + 2 * k]) | (uint8_t(b[45 + 2 * k]) << 8));
        EXPECT_NEAR(s, 0.5 * 32767, 2) << k;
    }
}

// Bad cards end the run with their message in the log.
TEST(WaveBatch, BadCardsEndTheRun) {
    struct Row {
        const char* card;
        const char* message;
    };
    const Row rows[] = {
        {".wave x.wav 33 8k out", "Number of bits in a .wave statement must from 1 to 32: 33"},
        {".wave x.wav 16 0 out", "Invalid sample rate specified in .wave statement: 0"},
        {".wave x.wav 16 8k", "No traces listed in .wave statement:"},
        {".wave x.wav 16 8k V(nope)", "Couldn't find node V(nope) for .wav file."},
        // Trace names reach the writer lower-cased, as the device names are.
        {".wave x.wav 16 8k I(R7)", "Couldn't find device \"r7\" for .wav file"},
    };
    for (const Row& r : rows) {
        e2e::DeckRun run("w", std::string("* bad\nV1 out 0 1\nR1 out 0 1k\n.tran 0 1m\n") +
                                  r.card + "\n.end\n");
        EXPECT_NE(run.status, 0) << r.card;
        EXPECT_NE(run.log.find(r.message), std::string::npos) << r.card << "\n" << run.log;
    }
}

}  // namespace
