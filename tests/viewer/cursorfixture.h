// Fixtures of the cursor and plot-object tests: fixed pixel maps for a pane, a canvas that keeps
// every drawing call as a line of text, and the simulator's raw files of tests/fixtures/viewer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "testpaths.h"
#include "viewerdata.h"

// The plot area {100, 50, 600 x 300} inside the pane rectangle {0, 0, 800 x 420}; x from xlo
// to xhi across it, axis k from ylo to yhi (linear) up it.
inline void SetMaps(sPane* p, double xlo, double xhi, double ylo, double yhi, int axes = 1, double y0 = 0.0) {
    p->m_paneRect = {0, y0, 800, 420};
    p->m_plotRect = {100, y0 + 50, 600, 300};
    p->m_Xlow = xlo, p->m_Xhigh = xhi;
    p->m_Xscale = 600 / (xhi - xlo);
    p->m_Xoffset = 100 - xlo * p->m_Xscale;
    p->m_NYaxes = axes;
    for (int k = 0; k < axes; k++) {
        p->m_Ylow[k] = ylo, p->m_Yhigh[k] = yhi;
        p->m_Yscale[k] = 300 / (yhi - ylo);
        p->m_Yoffset[k] = y0 + 50 - ylo * p->m_Yscale[k];
    }
}

// Keeps each call as text: "line x1 y1 x2 y2", "poly n x y ...", "ellipse x y w h", "text x y s",
// "pen r g b style", "clip x y w h"; coordinates rounded to whole pixels.
class RecordCanvas : public Canvas {
public:
    FixedMetrics metrics;
    std::vector<std::string> calls;
    const TextMetrics& Metrics() const override { return metrics; }
    void SetPen(CanvasColor c, double, CanvasPenStyle s) override {
        Add("pen %d %d %d %d", c.r, c.g, c.b, int(s));
    }
    void SetBrush(CanvasColor) override {}
    void SetNoBrush() override {}
    void SetFont(const CanvasFont&) override {}
    void Save() override {}
    void Restore() override {}
    void Translate(double, double) override {}
    void Scale(double, double) override {}
    void Rotate(double) override {}
    void ClipRect(double x, double y, double w, double h) override { Add("clip %.0f %.0f %.0f %.0f", x, y, w, h); }
    void DrawLine(double a, double b, double c, double d) override { Add("line %.0f %.0f %.0f %.0f", a, b, c, d); }
    void DrawPolyline(const CanvasPoint* p, size_t n) override {
        std::string s = "poly " + std::to_string(n);
        char buf[64];
        for (size_t i = 0; i < n; i++) {
            std::snprintf(buf, sizeof buf, " %.0f %.0f", p[i].x, p[i].y);
            s += buf;
        }
        calls.push_back(s);
    }
    void DrawPolygon(const CanvasPoint*, size_t) override {}
    void DrawRect(double, double, double, double) override {}
    void FillRect(double, double, double, double, CanvasColor) override {}
    void DrawEllipse(double x, double y, double w, double h) override { Add("ellipse %.0f %.0f %.0f %.0f", x, y, w, h); }
    void DrawArc(double, double, double, double, double, double) override {}
    void DrawText(double x, double y, std::string_view t) override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "text %.0f %.0f ", x, y);
        calls.push_back(buf + std::string(t));
    }
    // The calls that begin with the prefix.
    std::vector<std::string> With(const char* prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

private:
    template <class... A>
    void Add(const char* fmt, A... a) {
        char buf[128];
        std::snprintf(buf, sizeof buf, fmt, a...);
        calls.push_back(buf);
    }
};

inline std::string ViewerFixture(const char* name) { return std::string(testpaths::Fixtures()) + "/viewer/" + name; }
