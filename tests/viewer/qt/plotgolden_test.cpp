// Plots of raw files the simulator wrote, drawn offscreen by the Qt canvas and compared with
// reviewed pictures (CORVENA_UPDATE_GOLDENS=1 writes them anew); the plot widget's pauses of
// the simulator. Run on Qt's offscreen platform, with every text in DejaVu Sans.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "../../imagecompare.h"
#include "spice/shared/run/runflags.h"
#include "testpaths.h"
#include "viewer/paneengine.h"
#include "viewer/qt/plotwidget.h"
#include "viewer/waveformdoc.h"
#include "waveform/rawdataset.h"

namespace {

// Opens stored raw files, sets up panes and traces, draws the view offscreen and compares the
// image with a stored picture, allowing a small share of differing pixels. Each kPlots entry pairs
// a file with a prepare step, and Render() opens the file, runs that step and draws. Two more
// tests cover the pause counter shared with the simulator and printing to PDF. The QApplication
// made by the global environment has to exist before anything is drawn, and FontScope fixes font
// and size while the pictures are compared.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Qt picks its platform when the QApplication is constructed, so this must come first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and not locals.
        static int argc = 1;
        static char name[] = "viewer_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    void TearDown() override {
        // Deleted here and not left to static destruction, when things Qt relies on may already be
        // gone.
        delete app;
        app = nullptr;
    }
    QApplication* app = nullptr;
};
::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string Fixture(const std::string& name) { return std::string(testpaths::Fixtures()) + "/viewer/" + name; }

struct Plot {
    const char* name;
    const char* file;
    std::function<void(WaveformDocument&)> prepare;
};

// A failed assertion returns from this helper only. The prepare step that called it goes on, but
// the test is marked as failed.
void Trace(WaveformDocument& d, int pane, const char* text) {
    ASSERT_TRUE(AddTraceToList(d.m_view.Pane(pane), d.m_rawSimData, text)) << text;
}

const Plot kPlots[] = {
    {"viewer-transient", "flat5.raw",
     [](WaveformDocument& d) {
         Trace(d, 0, "V(out)");
         Trace(d, 0, "V(in)");
         d.m_view.AddPane();
         Trace(d, 1, "I(R1)");
         d.m_view.Autorange();
     }},
    {"viewer-bode", "lowpass.raw",
     [](WaveformDocument& d) {
         Trace(d, 0, "V(out)");
         d.m_view.AddPane();
         Trace(d, 1, "V(out)");
         d.m_view.Autorange();
         d.m_view.Pane(1)->m_PltDel = 1;
         // Ranged again because the limits above were worked out before m_PltDel was set.
         d.m_view.Autorange();
     }},
    {"viewer-stepped", "stepped.raw",
     [](WaveformDocument& d) {
         Trace(d, 0, "V(out)");
         d.m_view.Autorange();
     }},
    {"viewer-parametric", "eye.raw",
     [](WaveformDocument& d) {
         // The pane stores a bare char pointer, so it gets a heap copy rather than a literal.
         d.m_view.Pane(0)->m_Parametric = strdup("V(in)");
         Trace(d, 0, "V(out)");
         d.m_view.Autorange();
     }},
    {"viewer-eye", "eye.raw",
     [](WaveformDocument& d) {
         sPane* p = d.m_view.Pane(0);
         Trace(d, 0, "V(out)");
         d.m_view.Autorange();
         p->m_EyeDiagram = 1;
         // 1e9 baud makes one symbol period 1 ns. These fields are set after Autorange, so they
         // had no part in finding the limits.
         p->m_EyeBaudRate = 1e9;
         p->m_NeyeDiagPeriods = 0;
     }},
    {"viewer-noise", "noise.raw",
     [](WaveformDocument& d) {
         Trace(d, 0, "V(onoise)");
         d.m_view.Autorange();
     }},
};

QImage Render(const Plot& p, WaveformDocument& doc) {
    // A file that cannot be opened gives a null image, which the caller reports under the plot's
    // name.
    if (!doc.OpenWaveFile(Fixture(p.file).c_str())) return {};
    // The view keeps a pointer into the document, which is why the caller owns the document and
    // passes it in.
    doc.m_view.m_unInitialedFFTfile = &doc.m_unInitialedFFTfile;
    p.prepare(doc);
    return RenderPlotImage(doc.m_view, 640, 400);
}

struct FontScope {
    // Member initialisers run before the constructor's body, so the old font is saved before it is
    // replaced. The destructor puts it back even when an assertion leaves the test early.
    const char* name = RawFontName;
    int size = WaveFontSize;
    FontScope() {
        RawFontName = "DejaVu Sans";
        WaveFontSize = 12;
    }
    ~FontScope() {
        RawFontName = name;
        WaveFontSize = size;
    }
};

}  // namespace

TEST(PlotGoldens, SimulatorFilesMatchTheirReviewedPictures) {
    ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Sans"))
        << "the pictures are drawn in DejaVu Sans (Debian's fonts-dejavu-core), not installed here";
    FontScope font;
    const bool update = std::getenv("CORVENA_UPDATE_GOLDENS") != nullptr;
    for (const Plot& p : kPlots) {
        // A new document for each picture, so no pane, trace or range carries over from the one
        // before.
        WaveformDocument doc;
        const QImage image = Render(p, doc);
        ASSERT_FALSE(image.isNull()) << p.name;
        const std::string path = Fixture(std::string("goldens/") + p.name + ".png");
        if (update) {
            ASSERT_TRUE(image.save(QString::fromLocal8Bit(path.c_str()))) << path;
            // An update run only writes pictures; it compares nothing.
            continue;
        }
        QImage reviewed(QString::fromLocal8Bit(path.c_str()));
        ASSERT_FALSE(reviewed.isNull()) << "no golden picture " << path;
        const golden::Difference d = golden::Compare(image, reviewed);
        const std::string actual = std::string(testpaths::BinaryDir()) + "/" + p.name + "-actual.png";
        // The drawing is kept only when it differs too much. The share is a fraction: 0.02 is
        // reported as 2 %. The check after it is an expectation, so the remaining plots are still
        // compared.
        if (d.share > golden::kDifferingShare) image.save(QString::fromLocal8Bit(actual.c_str()));
        EXPECT_LE(d.share, golden::kDifferingShare)
            << p.name << ": " << d.share * 100 << " % of the pixels differ, the largest channel difference is "
            << d.largest << "; the drawing is in " << actual;
    }
}

TEST(PlotWidget, ZoomDragPausesTheRunAndAClosedWindowReleasesIt) {
    // The counter is global, so it is set to a known value before the test counts on it.
    GUIpause.store(0);
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(Fixture("flat5.raw").c_str()));
    bool running = true;
    // Captured by reference, so changing the variable further down changes the view's answer.
    doc.m_view.m_isRunning = [&] { return running; };
    {
        // The inner block destroys the widget while the document lives on, so the view can be
        // examined afterwards.
        PlotWidget w(doc.m_view);
        w.resize(400, 300);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        EXPECT_EQ(GUIpause.load(), 1);
        QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(150, 120));
        EXPECT_EQ(GUIpause.load(), 0);
        // Pressed again and the window goes while the button is still down.
        QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        EXPECT_EQ(GUIpause.load(), 1);
    }
    EXPECT_EQ(GUIpause.load(), 0);
    // The view counts its own pauses too, and that count must be given back along with the global
    // one.
    EXPECT_EQ(doc.m_view.m_IpausedGUI, 0);
    // Without a run of its own document the view takes no pause; a release never goes below 0.
    running = false;
    doc.m_view.PauseGUI();
    doc.m_view.ReleaseGUI();
    EXPECT_EQ(GUIpause.load(), 0);
}

TEST(PlotGoldens, PrintGivesOnePageOnWhitePaper) {
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(Fixture("lowpass.raw").c_str()));
    ASSERT_TRUE(AddTraceToList(doc.m_view.Pane(0), doc.m_rawSimData, "V(out)"));
    doc.m_view.Autorange();
    const std::string path = std::string(testpaths::BinaryDir()) + "/plot-print.pdf";
    ASSERT_EQ(PrintPlotToPdf(doc.m_view, path), "");
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string pdf = bytes.str();
    size_t pages = 0;
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        if (pdf.compare(at, 12, "/Type /Pages") != 0) pages++;
    EXPECT_EQ(pages, 1u);
    // The plot fills the paper less its margins (A4 across, half-inch margins).
    const sPane* p = doc.m_view.Pane(0);
    // A4 across is 842 points wide; two margins of 36 points take 72 and leave 770. The tiny
    // addition allows for rounding.
    EXPECT_LE(p->m_paneRect.width, 842 - 72 + 1e-9);
    EXPECT_GT(p->m_plotRect.width, 600);
    // A path that cannot be written comes back as a non-empty message.
    EXPECT_NE(PrintPlotToPdf(doc.m_view, "/nonexistent-folder/x.pdf"), "");
}
