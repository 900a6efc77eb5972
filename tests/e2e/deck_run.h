// One batch run of a netlist text in a fresh folder, with its log and raw file.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <complex>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peer_ngspice.h"
#include "run_program.h"
#include "testpaths.h"
#include "waveform/rawfile.h"

namespace e2e {

struct DeckRun {
    TempDir dir;
    int status = -1;
    std::string log;
    RawFile raw;
    bool opened = false;  // the raw file opened
    // Runs the text as name.cir in a fresh folder.
    DeckRun(const std::string& name, const std::string& text) {
        std::ofstream(dir.path() / (name + ".cir")) << text;
        status = RunProgram(dir.path(), {"-b", name + ".cir"}).status;
        log = ReadFile(dir.path() / (name + ".log"));
        opened = raw.Open((dir.path() / (name + ".raw")).string());
    }
};

// A label reduced to the letters and digits a parameterised test's name may hold.
inline std::string TestNameOf(const std::string& label) {
    std::string name;
    for (char c : label)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

// A column of a raw file read as real (the real parts of complex data) or as complex numbers;
// a missing column is a test failure and reads as empty.
inline std::vector<double> Column(RawFile& raw, const std::string& name) {
    auto v = raw.Real(name);
    EXPECT_TRUE(v) << name << ": " << raw.Error();
    return v ? *v : std::vector<double>{};
}

inline std::vector<std::complex<double>> ComplexColumn(RawFile& raw, const std::string& name) {
    auto v = raw.Complex(name);
    EXPECT_TRUE(v) << name << ": " << raw.Error();
    return v ? *v : std::vector<std::complex<double>>{};
}

// Runs one netlist as name.cir in both programs, ours and the reference simulator, and reads
// both raw files; false (with the failure noted) when either fails.
inline bool RunBoth(const TempDir& dir, const std::string& name, const std::string& netlist,
                    RawFile* ours, std::vector<peer::PeerPlot>* theirs) {
    std::ofstream(dir.path() / (name + ".cir")) << netlist;
    EXPECT_EQ(0, peer::RunIn(dir.path(), {testpaths::Exe(), "-b", name + ".cir"}, name + ".out"))
        << ReadFile(dir.path() / (name + ".log"));
    EXPECT_EQ(0, peer::RunIn(dir.path(),
                             {peer::NgspicePath(), "-b", "-r", "peer.raw", name + ".cir"},
                             "peer.log", /*homeHere=*/true))
        << ReadFile(dir.path() / "peer.log");
    if (!ours->Open((dir.path() / (name + ".raw")).string())) {
        ADD_FAILURE() << ours->Error();
        return false;
    }
    std::string error;
    if (!peer::ReadPeerRaw(dir.path() / "peer.raw", theirs, &error) || theirs->empty()) {
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

// A transient node of both runs (our name, e.g. "V(c1)", the peer's in lower case) with its
// rising crossings of `level` after `from` and the mean period between them; false (with a
// failure recorded) when a waveform is missing or has fewer than `atLeast` crossings.
struct PeerWaves {
    std::vector<double> t, y, pt, py, rising, peerRising;
    double period = 0.0, peerPeriod = 0.0;
};
inline bool RisingWaves(RawFile& ours, const peer::PeerPlot& tran, const std::string& node,
                        double level, double from, size_t atLeast, PeerWaves* w) {
    const auto t = ours.Scale(), y = ours.Real(node);
    std::string lower = node;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const int col = tran.Find(lower);
    if (!t || !y || col < 0) {
        ADD_FAILURE() << node << ": " << ours.Error();
        return false;
    }
    w->t = *t;
    w->y = *y;
    w->pt = tran.Real(0);
    w->py = tran.Real(col);
    w->rising = peer::RisingThrough(w->t, w->y, level, from);
    w->peerRising = peer::RisingThrough(w->pt, w->py, level, from);
    if (w->rising.size() < atLeast || w->peerRising.size() < atLeast) {
        ADD_FAILURE() << node << ": " << w->rising.size() << " and " << w->peerRising.size()
                      << " crossings";
        return false;
    }
    w->period = (w->rising.back() - w->rising.front()) / double(w->rising.size() - 1);
    w->peerPeriod =
        (w->peerRising.back() - w->peerRising.front()) / double(w->peerRising.size() - 1);
    return true;
}

// Our complex node against the peer's first plot: at every point within `tolerance` relative.
inline void ExpectSameResponse(RawFile& ours, const std::vector<peer::PeerPlot>& theirs,
                               const std::string& node, double tolerance) {
    auto v = ours.Complex(node);
    ASSERT_TRUE(v) << ours.Error();
    const int col = theirs.front().Find(node);
    ASSERT_GE(col, 0);
    const auto& w = theirs.front().columns[size_t(col)];
    ASSERT_EQ(v->size(), w.size());
    for (size_t k = 0; k < w.size(); k++)
        EXPECT_NEAR(0.0, std::abs((*v)[k] - w[k]) / std::abs(w[k]), tolerance) << node << " " << k;
}

// Our output noise spectrum against the peer's: at every point within `tolerance` relative.
inline void ExpectSameNoise(RawFile& ours, const std::vector<peer::PeerPlot>& theirs,
                            double tolerance) {
    auto onoise = ours.Real("V(onoise)");
    ASSERT_TRUE(onoise) << ours.Error();
    const int col = theirs.front().Find("onoise_spectrum");
    ASSERT_GE(col, 0);
    const std::vector<double> w = theirs.front().Real(col);
    ASSERT_EQ(onoise->size(), w.size());
    for (size_t k = 0; k < w.size(); k++) EXPECT_NEAR(1.0, (*onoise)[k] / w[k], tolerance) << k;
}

// A batch run of the netlist given `seconds` to end: its exit status, or -1 (and the run
// stopped) when it did not end in time or did not exit normally.
inline int StatusWithin(const TempDir& dir, const std::string& name, const std::string& text,
                        int seconds) {
    std::ofstream(dir.path() / (name + ".cir")) << text;
    const int status = RunBounded(dir.path(), name + ".cir", std::chrono::seconds(seconds));
    return status < 0 ? -1 : status;
}

// A batch run of the netlist that must end within `seconds`: false (and the run stopped)
// when it did not, or did not succeed.
inline bool RunsWithin(const TempDir& dir, const std::string& name, const std::string& text,
                       int seconds) {
    return StatusWithin(dir, name, text, seconds) == 0;
}

// A hostile deck ends within `seconds`: successfully, with every value of `node` finite, or
// with status 255 and a "Fatal Error: " line in its log. `what` names the case in failures.
inline void ExpectEndsCleanly(const std::string& name, const std::string& deck,
                              const std::string& node, const std::string& what,
                              int seconds = 60) {
    TempDir dir;
    const int status = StatusWithin(dir, name, deck, seconds);
    ASSERT_NE(-1, status) << what << ": the run did not end";
    if (status != 0) {
        EXPECT_EQ(255, status) << what;
        const std::string log = ReadFile(dir.path() / (name + ".log"));
        EXPECT_NE(std::string::npos, log.find("Fatal Error: ")) << log;
        return;
    }
    RawFile raw;
    ASSERT_TRUE(raw.Open((dir.path() / (name + ".raw")).string())) << what;
    for (const double v : Column(raw, node)) ASSERT_TRUE(std::isfinite(v)) << what;
}

// The largest difference of each transient node between the two programs over [0, stop],
// both interpolated every `step`: within `tolerance`, each recorded as a property of the test.
inline void ExpectTransientAlike(RawFile& ours, const peer::PeerPlot& tran,
                                 const std::vector<std::string>& nodes, double stop, double step,
                                 double tolerance) {
    const std::optional<std::vector<double>> ourTime = ours.Scale();
    ASSERT_TRUE(ourTime) << ours.Error();
    const std::vector<double> peerTime = tran.Real(0);
    for (const std::string& node : nodes) {
        const std::optional<std::vector<double>> y = ours.Real(node);
        ASSERT_TRUE(y) << node << ": " << ours.Error();
        const int col = tran.Find(node);
        ASSERT_GE(col, 0) << node;
        const std::vector<double> z = tran.Real(col);
        double worst = 0.0, at = 0.0;
        for (double t = 0.0; t <= stop; t += step) {
            const double d = std::fabs(peer::Interpolate(*ourTime, *y, t) -
                                       peer::Interpolate(peerTime, z, t));
            if (d > worst) worst = d, at = t;
        }
        EXPECT_LE(worst, tolerance) << node << " differs most at t=" << at;
        testing::Test::RecordProperty("worst " + node, std::to_string(worst));
    }
}

}  // namespace e2e
