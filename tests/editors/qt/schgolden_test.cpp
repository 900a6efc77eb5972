// Sheets drawn offscreen by the Qt canvas and compared with reviewed pictures, the schematic
// view driven by synthetic input, and printing to PDF. Run on Qt's offscreen platform.
//
// Fonts differ between machines, so every text is set in DejaVu Sans (the face the project's
// setup installs) and the comparison allows for the rasteriser: a pixel differs when one of
// its channels differs by more than 32 (antialiasing and glyph-hinting noise of another
// FreeType build stays below that on edges), and a picture matches when at most 0.5 % of its
// pixels differ. A text moved by one pixel or a missing shape breaks that (see the shifted
// picture below). CORVENA_UPDATE_GOLDENS=1 writes the pictures anew.
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../../imagecompare.h"
#include "../schdraw_env.h"
#include "editors/qt/schematicview.h"
#include "settings/machine.h"
#include "testpaths.h"

using namespace schdrawtest;

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "editors_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        // The text widths that the sheets' boxes are measured with, in the face drawn.
        RunFontLizard([](const char*, double points, const char* text, int length) {
            QImage device(1, 1, QImage::Format_ARGB32);
            device.setDotsPerMeterX(2835);
            device.setDotsPerMeterY(2835);
            QFont font("DejaVu Sans");
            font.setPointSizeF(points);
            return float(QFontMetricsF(font, &device)
                             .horizontalAdvance(QString::fromLatin1(text, length)));
        });
    }
    void TearDown() override {
        delete app;
        app = nullptr;
    }
    QApplication* app = nullptr;
};
::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using golden::Compare;
using golden::Difference;
using golden::kDifferingShare;

SchDrawContext GoldenContext() {
    SchDrawContext ctx = SchDrawContextFromSettings();
    ctx.fontFamily = "DejaVu Sans";
    ctx.penWidth = 1.0;
    return ctx;
}

std::string GoldenPath(const std::string& name) {
    return FixtureDir() + "/goldens/" + name + ".png";
}

struct Golden {
    const char* name;
    const char* sheet;
    int w, h;
    std::function<void(sSchematic*, SchDrawContext&)> prepare;
};

const Golden kGoldens[] = {
    {"orient", "orient.asc", 640, 240, nullptr},
    {"labels", "labels.asc", 640, 360, nullptr},
    {"junctions", "junctions.asc", 400, 320, nullptr},
    // Small enough that the junctions keep their least size.
    {"junctions-small", "junctions.asc", 96, 80, nullptr},
    {"block", "block.asc", 600, 360,
     [](sSchematic*, SchDrawContext& ctx) { MarkAnchors = true; }},
    {"dataflags", "dataflags.asc", 480, 240,
     [](sSchematic* sch, SchDrawContext& ctx) {
         // The values an operating point gave: 5 V on the source, twice the output.
         std::snprintf(sch->dataFlag[0].value, sizeof sch->dataFlag[0].value, "5V");
         std::snprintf(sch->dataFlag[1].value, sizeof sch->dataFlag[1].value, "10V");
         ctx.searchString = "out";
         DrawSchematicGrid = true;
     }},
};

QImage Render(const Golden& g) {
    sSchematic* sch = LoadFixture(g.sheet);
    if (!sch) return {};
    SchDrawContext ctx = GoldenContext();
    SwitchesKept kept;
    if (g.prepare) g.prepare(sch, ctx);
    QImage image = RenderSchematicImage(sch, ctx, g.w, g.h);
    DestroySchematic(sch, true);
    return image;
}

}  // namespace

TEST(SchGoldens, SheetsMatchTheirReviewedPictures) {
    ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Sans"))
        << "the pictures are drawn in DejaVu Sans (Debian's fonts-dejavu-core), not installed here";
    const bool update = std::getenv("CORVENA_UPDATE_GOLDENS") != nullptr;
    for (const Golden& g : kGoldens) {
        const QImage image = Render(g);
        ASSERT_FALSE(image.isNull()) << g.name;
        const std::string path = GoldenPath(g.name);
        if (update) {
            ASSERT_TRUE(image.save(QString::fromLocal8Bit(path.c_str()))) << path;
            continue;
        }
        QImage golden(QString::fromLocal8Bit(path.c_str()));
        ASSERT_FALSE(golden.isNull()) << "no golden picture " << path;
        const Difference d = Compare(image, golden);
        const std::string actual = std::string(testpaths::BinaryDir()) + "/" + g.name + "-actual.png";
        if (d.share > kDifferingShare) image.save(QString::fromLocal8Bit(actual.c_str()));
        EXPECT_LE(d.share, kDifferingShare)
            << g.name << ": " << d.share * 100 << " % of the pixels differ, the largest channel "
            << "difference is " << d.largest << "; the drawing is in " << actual;
    }
}

TEST(SchGoldens, BandsDrawnApartMakeTheSamePicture) {
    for (const Golden& g : kGoldens) {
        sSchematic* sch = LoadFixture(g.sheet);
        ASSERT_NE(sch, nullptr);
        SchDrawContext one = GoldenContext(), three = GoldenContext();
        SwitchesKept kept;
        if (g.prepare) {
            g.prepare(sch, one);
            g.prepare(sch, three);
        }
        const QImage a = RenderSchematicImage(sch, one, g.w, g.h, 1);
        const QImage b = RenderSchematicImage(sch, three, g.w, g.h, 3);
        const Difference d = Compare(a, b);
        // The rasteriser's coverage of an edge moved by a whole band may round otherwise: a
        // few levels of 255 at most, while a shape missing at a band's edge differs fully.
        EXPECT_LE(d.largest, 4) << g.name << ": " << d.share * 100 << " % differ";
        EXPECT_EQ(one.mx, three.mx);
        EXPECT_EQ(one.by, three.by);
        DestroySchematic(sch, true);
    }
}

// Bands on a device of two pixels a point, with a row count that does not split evenly: each
// band paints only its own rows, and together every row.
TEST(SchGoldens, BandsCoverTheRowsOfAHighResolutionPicture) {
    sSchematic* sch = LoadFixture("labels.asc");
    ASSERT_NE(sch, nullptr);
    auto draw = [&](int bands) {
        SchDrawContext ctx = GoldenContext();
        QImage image(2 * 641, 2 * 361, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::red);
        DrawSchematicInto(image, sch, ctx, 641, 361, bands);
        return image;
    };
    const QImage one = draw(1), three = draw(3);
    EXPECT_LE(Compare(one, three).largest, 4);
    int red = 0;
    for (int y = 0; y < three.height(); y++)
        for (int x = 0; x < three.width(); x++) red += three.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_EQ(red, 0);
    DestroySchematic(sch, true);
}

TEST(SchGoldens, ComparisonCatchesAPictureMovedByOnePixel) {
    const QImage image = Render(kGoldens[1]);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(Compare(image, image).share, 0.0);
    QImage shifted(image.size(), image.format());
    shifted.fill(Qt::white);
    for (int y = 0; y + 1 < image.height(); y++)
        for (int x = 0; x < image.width(); x++) shifted.setPixel(x, y + 1, image.pixel(x, y));
    EXPECT_GT(Compare(image, shifted).share, kDifferingShare);
}

TEST(SchGoldens, PrintGivesOnePage) {
    sSchematic* sch = LoadFixture("orient.asc");
    ASSERT_NE(sch, nullptr);
    SchDrawContext ctx = GoldenContext();
    const std::string path = std::string(testpaths::BinaryDir()) + "/schematic-print.pdf";
    ASSERT_EQ(PrintSchematicToPdf(sch, ctx, path), "");
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string pdf = bytes.str();
    size_t pages = 0;
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos;
         at = pdf.find("/Type /Page", at + 1))
        if (pdf.compare(at, 12, "/Type /Pages") != 0) pages++;
    EXPECT_EQ(pages, 1u);
    // The whole window fits the paper less its margins (A4 across, half-inch margins).
    EXPECT_LE(ctx.mx * (ctx.Xmax - ctx.Xmin), 842 - 72 - 6 + 1e-9);
    EXPECT_LE(ctx.mx * (ctx.Ymax - ctx.Ymin), 595 - 72 - 6 + 1e-9);
    EXPECT_NE(PrintSchematicToPdf(sch, ctx, "/nonexistent-folder/x.pdf"), "");
    DestroySchematic(sch, true);
}

TEST(SchematicViewQt, DragPansAndWheelZoomsAboutThePointer) {
    sSchematic* sch = LoadFixture("junctions.asc");
    ASSERT_NE(sch, nullptr);
    SchematicView view;
    view.context() = GoldenContext();
    view.setSchematic(sch);
    view.state().m_justCreated = false;  // the first click of a new window is not ignored
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.repaint();
    ASSERT_FALSE(view.completeBitmap().isNull());
    SchDrawContext& ctx = view.context();
    EXPECT_TRUE(ctx.autoScale);
    const double xmin = ctx.Xmin, ymin = ctx.Ymin, mx = ctx.mx;
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 80), view.mapToGlobal(QPointF(140, 80)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(140, 80));
    EXPECT_FALSE(ctx.autoScale);
    // 40 points right and 20 up on screen: the sheet follows the pointer, so the window moves
    // 40 / mx left and 20 / mx further down the sheet.
    EXPECT_DOUBLE_EQ(ctx.Xmin, xmin - 40 / mx);
    EXPECT_DOUBLE_EQ(ctx.Ymin, ymin + 20 / mx);

    view.repaint();
    const QPointF at(200, 150);
    const double sx = (at.x() - ctx.bx) / ctx.mx, sy = (300 - at.y() - ctx.by) / ctx.my;
    QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    view.repaint();
    EXPECT_GT(ctx.mx, mx);  // zoomed in
    EXPECT_NEAR(ctx.mx * sx + ctx.bx, at.x(), 2.5);  // within the 2-point offset of the fit
    EXPECT_NEAR(300 - (ctx.my * sy + ctx.by), at.y(), 2.5);

    // A zoom box of the frame's middle.
    // While it is dragged the kept picture is shown: a new background appears only after.
    view.armZoomBox();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 75));
    const QRgb background = view.completeBitmap().pixel(1, 1);
    ctx.schColor[kSchBackground] = 0x000000;
    QMouseEvent drag(QEvent::MouseMove, QPointF(200, 150), view.mapToGlobal(QPointF(200, 150)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drag);
    view.repaint();
    EXPECT_EQ(view.completeBitmap().pixel(1, 1), background);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 225));
    const sPoint a = InverseMap(ctx, {100, 225}), b = InverseMap(ctx, {300, 75});
    EXPECT_EQ(ctx.Xmin, std::min(a.x, b.x));
    EXPECT_EQ(ctx.Ymax, std::max(a.y, b.y));
    view.zoomToFit();
    view.repaint();
    EXPECT_EQ(ctx.Xmin, sch->boundBox[0].x);
    EXPECT_EQ(qGray(view.completeBitmap().pixel(1, 1)), 0);
    view.hide();
    DestroySchematic(sch, true);
}
