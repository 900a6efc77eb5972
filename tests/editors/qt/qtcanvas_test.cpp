// The Qt canvas: pen widths and dashes in canvas pixels on devices of either resolution, and
// Latin-1 text measured and drawn glyph by glyph.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

#include "platform/qtcanvas.h"

namespace {

// Rows of column x darker than mid-grey.
int DarkRows(const QImage& image, int x) {
    int n = 0;
    for (int y = 0; y < image.height(); y++) n += qGray(image.pixel(x, y)) < 128;
    return n;
}

QImage Blank(int side, double ratio) {
    QImage image(int(side * ratio), int(side * ratio), QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
}

}  // namespace

TEST(QtCanvasPens, WidthsAndDashesAreCanvasPixels) {
    for (double ratio : {1.0, 2.0}) {
        QImage image = Blank(40, ratio);
        {
            QPainter p(&image);
            QtCanvas c(p);
            p.setRenderHint(QPainter::Antialiasing, false);
            c.SetPen({0, 0, 0, 255}, 2, CanvasPenStyle::Solid);
            c.DrawLine(0, 10, 40, 10);
            // 8 on, 3 off from x = 0.
            c.SetPen({0, 0, 0, 255}, 1, CanvasPenStyle::Dash);
            c.DrawLine(0, 30, 40, 30);
        }
        EXPECT_EQ(DarkRows(image.copy(0, 0, image.width(), int(20 * ratio)), int(5 * ratio)),
                  int(2 * ratio))
            << ratio;
        const int row = int(30 * ratio);
        auto dark = [&](double x) { return qGray(image.pixel(int(x * ratio), row)) < 128; };
        EXPECT_TRUE(dark(4)) << ratio;
        EXPECT_FALSE(dark(9.5)) << ratio;
        EXPECT_TRUE(dark(13)) << ratio;
    }
}

TEST(QtCanvasText, Latin1BytesAreMeasuredAndDrawn) {
    QImage image = Blank(200, 1.0);
    QPainter p(&image);
    auto canvas = std::make_unique<QtCanvas>(p);
    QtCanvas& c = *canvas;
    const CanvasFont font{"DejaVu Sans", 20};
    const TextMetrics& m = c.Metrics();
    const double micro = m.Width(font, "\xb5");
    EXPECT_GT(micro, 0);
    EXPECT_DOUBLE_EQ(m.Width(font, "1\xb5" "F"), m.Width(font, "1") + micro + m.Width(font, "F"));
    EXPECT_EQ(m.Width(font, "\x01\x02"), 0);  // control bytes make no text
    EXPECT_NEAR(m.Width(font, "W") / m.Width(CanvasFont{"DejaVu Sans", 10}, "W"), 2, 0.05);
    EXPECT_GT(m.Ascent(font), m.Descent(font));
    EXPECT_GE(m.LineSpacing(font), m.Ascent(font) + m.Descent(font));
    c.SetPen({0, 0, 0, 255}, 1, CanvasPenStyle::Solid);
    c.SetFont(font);
    c.DrawText(10, 50, "\xb5");
    canvas.reset();  // the canvas hands its texts to the painter
    p.end();
    int inked = 0;
    for (int y = 20; y < 60; y++)
        for (int x = 8; x < 10 + int(micro) + 2; x++) inked += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(inked, 10);
}

// Texts and segments wait to be drawn together; what is drawn later still lies on top, and each
// text keeps the pen and the font it was drawn with.
TEST(QtCanvasText, HeldTextsKeepTheirOrderPenAndFont) {
    QImage image = Blank(200, 1.0);
    {
        QPainter p(&image);
        QtCanvas c(p);
        c.SetPen({255, 0, 0, 255}, 1, CanvasPenStyle::Solid);
        c.SetFont(CanvasFont{"DejaVu Sans", 40});
        c.DrawText(10, 60, "MM");
        // A white stroke across the first text, over it.
        c.SetPen({255, 255, 255, 255}, 6, CanvasPenStyle::Solid);
        c.DrawLine(0, 45, 200, 45);
        c.SetPen({0, 0, 255, 255}, 1, CanvasPenStyle::Solid);
        c.DrawText(10, 150, "MM");
        c.SetFont(CanvasFont{"DejaVu Sans", 10});
        c.DrawText(120, 150, "MM");
    }
    auto count = [&](int x0, int y0, int x1, int y1, auto test) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += test(image.pixel(x, y));
        return n;
    };
    auto red = [](QRgb c) { return qRed(c) > 200 && qBlue(c) < 80 && qGreen(c) < 80; };
    auto blue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 80; };
    EXPECT_GT(count(10, 20, 110, 62, red), 100);
    EXPECT_EQ(count(10, 44, 110, 47, red), 0);  // the stroke covers the text
    EXPECT_GT(count(10, 110, 110, 152, blue), 100);
    EXPECT_EQ(count(0, 0, 200, 200, [](QRgb c) { return qBlue(c) > 200 && qRed(c) > 200 && qGreen(c) < 80; }), 0);
    // The small text is a quarter of the height of the large one.
    int top = 200;
    for (int y = 0; y < 200; y++)
        if (count(120, y, 200, y + 1, blue)) top = std::min(top, y);
    EXPECT_GT(top, 135);
    EXPECT_LT(top, 150);
}
