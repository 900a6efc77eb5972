// The drawing shapes (LINE, RECTANGLE, CIRCLE, ARC) as schematic and symbol files write
// them: "Normal", the corner points and an optional line-style number.
#pragma once

#include <cstdint>
#include <cstdio>

#include "schematic/asyfile.h"
#include "schematic/parse.h"
#include "schematic/records.h"

// Reads four (or eight) numbers and an optional style word after the skipped "Normal" word.
template <int N>
bool ReadShape(const char* rest, sPoint* pnt, int32_t* style) {
    const char* p = rest;
    SkipWord(p);
    int32_t v[2 * N];
    for (int i = 0; i < 2 * N; ++i)
        if (!ReadInt(p, v[i])) return false;
    for (int i = 0; i < N; ++i) pnt[i] = {v[2 * i], v[2 * i + 1]};
    char word[17];
    *style = ReadWord(p, word, sizeof word) ? LineFromType(word) : 0;
    return true;
}

// Writes the lines, rectangles, circles and arcs of a schematic or symbol, each line ended
// by eol.
template <class Drawing>
void WriteShapes(FILE* file, const Drawing& d, const char* eol) {
    auto style = [](int32_t s) {
        static char buffer[16];
        if (!s) return "";
        std::snprintf(buffer, sizeof buffer, " %d", s);
        return static_cast<const char*>(buffer);
    };
    for (uint32_t i = 0; i < d.nLines; ++i) {
        const sLine& l = d.line[i];
        std::fprintf(file, "LINE Normal %d %d %d %d%s%s", l.pnt[0].x, l.pnt[0].y, l.pnt[1].x,
                     l.pnt[1].y, style(l.style), eol);
    }
    for (uint32_t i = 0; i < d.nRects; ++i) {
        const sRect& r = d.rect[i];
        std::fprintf(file, "RECTANGLE Normal %d %d %d %d%s%s", r.pnt[0].x, r.pnt[0].y,
                     r.pnt[1].x, r.pnt[1].y, style(r.style), eol);
    }
    for (uint32_t i = 0; i < d.nCircles; ++i) {
        const sCircle& c = d.circle[i];
        std::fprintf(file, "CIRCLE Normal %d %d %d %d%s%s", c.pnt[0].x, c.pnt[0].y, c.pnt[1].x,
                     c.pnt[1].y, style(c.style), eol);
    }
    for (uint32_t i = 0; i < d.nArcs; ++i) {
        const sArc& a = d.arc[i];
        std::fprintf(file, "ARC Normal %d %d %d %d %d %d %d %d%s%s", a.pnt[0].x, a.pnt[0].y,
                     a.pnt[1].x, a.pnt[1].y, a.pnt[2].x, a.pnt[2].y, a.pnt[3].x, a.pnt[3].y,
                     style(a.style), eol);
    }
}
