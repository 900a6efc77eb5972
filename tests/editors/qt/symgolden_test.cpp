// Shipped symbols drawn offscreen by the symbol view's drawing and compared with reviewed
// pictures, and the symbol view driven by synthetic input. The Qt application, the font and
// the comparison are those of the schematic pictures (schgolden_test.cpp): DejaVu Sans, a
// pixel differs when a channel differs by more than 32, a picture matches when at most 0.5 %
// of its pixels differ. CORVENA_UPDATE_GOLDENS=1 writes the pictures anew.
#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../schdraw_env.h"
#include "editors/qt/symbolview.h"
#include "editors/symelements.h"
#include "schematic/asyfile.h"
#include "testpaths.h"

namespace {

constexpr int kChannelNoise = 32;
constexpr double kDifferingShare = 0.005;

double DifferingShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    long differing = 0;
    for (int r = 0; r < x.height(); r++) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); c++) {
            const int diff = std::max({std::abs(qRed(p[c]) - qRed(q[c])),
                                       std::abs(qGreen(p[c]) - qGreen(q[c])),
                                       std::abs(qBlue(p[c]) - qBlue(q[c]))});
            if (diff > kChannelNoise) differing++;
        }
    }
    return double(differing) / (double(x.width()) * x.height());
}

struct LoadedSymbol {
    sSymbol sym{};
    explicit LoadedSymbol(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return;
        ReadSymbol(f, &sym, true);
        std::fclose(f);
    }
    ~LoadedSymbol() { DestroyOneSymbol(&sym); }
};

SymDrawSettings GoldenSettings() {
    SymDrawSettings s = SymDrawSettingsFromSettings();
    s.fontFamily = "DejaVu Sans";
    s.penWidth = 1.0;
    return s;
}

std::string LibrarySymbol(const char* name) {
    schdrawtest::InitLibrary();
    return std::string(testpaths::Fixtures()) + "/../../lib/sym/" + name;
}

}  // namespace

TEST(SymGoldens, ShippedSymbolsMatchTheirReviewedPictures) {
    ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Sans"));
    const bool update = std::getenv("CORVENA_UPDATE_GOLDENS") != nullptr;
    const char* const symbols[][2] = {
        {"npn.asy", "symbol-npn"}, {"Digital/dflop.asy", "symbol-dflop"}, {"nmos4.asy", "symbol-nmos4"}};
    for (const auto& s : symbols) {
        LoadedSymbol loaded(LibrarySymbol(s[0]));
        ASSERT_GT(loaded.sym.nPins, 0u) << s[0];
        SymbolEditor editor(&loaded.sym);
        const QImage image = RenderSymbolImage(editor, GoldenSettings(), 320, 320);
        const std::string path = schdrawtest::FixtureDir() + "/goldens/" + s[1] + ".png";
        if (update) {
            ASSERT_TRUE(image.save(QString::fromLocal8Bit(path.c_str()))) << path;
            continue;
        }
        const QImage golden(QString::fromLocal8Bit(path.c_str()));
        ASSERT_FALSE(golden.isNull()) << path;
        const double share = DifferingShare(image, golden);
        const std::string actual = std::string(testpaths::BinaryDir()) + "/" + s[1] + "-actual.png";
        if (share > kDifferingShare) image.save(QString::fromLocal8Bit(actual.c_str()));
        EXPECT_LE(share, kDifferingShare) << s[0] << ": " << share * 100 << " % differ; " << actual;
    }
}

// The Qt view under synthetic input: keys choose the modes, clicks draw, the picture shows it.
TEST(SymbolViewInput, DrawsALineAndUndoesItByKeys) {
    sSymbol sym{};
    sym.version = 4;
    {
        SymbolView view(&sym);
        view.resize(400, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        SymbolEditor& e = view.editor();
        auto at = [&](int x, int y) {
            return QPoint(int(std::lround(e.MapX(x))), int(std::lround(300 - e.MapY(y))));
        };
        const int32_t style = ASYlineType;
        ASYlineType = 0;  // solid, so that every pixel along the line is drawn
        QTest::keyClick(&view, Qt::Key_L);
        EXPECT_EQ(e.State(), kSymLines);
        QTest::mouseClick(&view, Qt::LeftButton, {}, at(-32, 0));
        QTest::mouseClick(&view, Qt::LeftButton, {}, at(32, 0));
        QTest::keyClick(&view, Qt::Key_Escape);
        ASSERT_EQ(sym.nLines, 1u);
        EXPECT_EQ(sym.line[0].pnt[0].x, -32);
        EXPECT_EQ(sym.line[0].pnt[1].x, 32);
        view.repaint();
        // The line is drawn in the component-body colour along y = 0.
        const QImage& picture = view.completeBitmap();
        const CanvasColor body = SchCanvasColor(view.settings().schColor[kSchComponentBody]);
        // A one-point line on a whole device row is antialiased over two rows at half cover,
        // so its pixels lie between the body colour and the background: along a stretch of the
        // line some pixel must be nearer the body colour than the background (the background
        // alone is not, and a missing line leaves only background there).
        const CanvasColor back = SchCanvasColor(view.settings().schColor[kSchBackground]);
        auto distance = [](const QColor& c, const CanvasColor& k) {
            return std::max({std::abs(c.red() - k.r), std::abs(c.green() - k.g),
                             std::abs(c.blue() - k.b)});
        };
        const QPoint from = at(4, 0), to = at(28, 0);
        bool lineSeen = false;
        for (int x = from.x(); x <= to.x(); ++x)
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor c = picture.pixelColor(x, from.y() + dy);
                lineSeen = lineSeen || distance(c, body) < distance(c, back);
            }
        EXPECT_TRUE(lineSeen);
        ASYlineType = style;
        QTest::keyClick(&view, Qt::Key_F9);
        EXPECT_EQ(sym.nLines, 0u);
        QTest::keyClick(&view, Qt::Key_F9, Qt::ShiftModifier);
        EXPECT_EQ(sym.nLines, 1u);
    }
    DestroyOneSymbol(&sym);
}
