// Drawings compared with reviewed pictures (the schematic sheets, the waveform plots): a pixel
// differs when one of its channels differs by more than 32 (antialiasing and glyph
// hinting of another FreeType build stay below that on edges), and a picture matches when at
// most 0.5 % of its pixels differ. A text moved by one pixel or a missing trace breaks that.
#pragma once

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace golden {

struct Difference {
    double share = 1.0;  // of the pixels that differ
    int largest = 255;   // channel difference
};

constexpr int kChannelNoise = 32;
constexpr double kDifferingShare = 0.005;

inline Difference Compare(const QImage& a, const QImage& b) {
    Difference d;
    if (a.size() != b.size()) return d;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    long differing = 0;
    d.largest = 0;
    for (int r = 0; r < x.height(); r++) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); c++) {
            const int diff = std::max({std::abs(qRed(p[c]) - qRed(q[c])), std::abs(qGreen(p[c]) - qGreen(q[c])),
                                       std::abs(qBlue(p[c]) - qBlue(q[c]))});
            d.largest = std::max(d.largest, diff);
            if (diff > kChannelNoise) differing++;
        }
    }
    d.share = double(differing) / (double(x.width()) * x.height());
    return d;
}

}  // namespace golden
