// The mapping between sheet coordinates (integer units, y down) and the view's coordinates
// that every drawing and every hit test of the schematic view uses:
//   view x = mx · x + bx,  view y = my · y + by,
// with my = −mx when the view's y axis points up. The inverse truncates toward zero, so a
// pointer anywhere inside one unit cell maps to the same sheet point.
#pragma once

#include <cstdint>

#include "foundation/canvas.h"
#include "schematic/records.h"

struct SchTransform {
    double mx = 1.0, my = -1.0;  // view points per sheet unit
    double bx = 0.0, by = 0.0;   // view position of the sheet origin

    CanvasPoint Map(sPoint p) const { return {mx * p.x + bx, my * p.y + by}; }
    CanvasPoint Map(double x, double y) const { return {mx * x + bx, my * y + by}; }
    // The sheet point under a view point; a degenerate scale gives the origin.
    sPoint InverseMap(double vx, double vy) const {
        if (mx == 0.0 || my == 0.0) return {0, 0};
        return {Truncate((vx - bx) / mx), Truncate((vy - by) / my)};
    }
    sPoint InverseMap(CanvasPoint v) const { return InverseMap(v.x, v.y); }

private:
    // Toward zero, held to the range of a sheet coordinate (a far view point must not wrap).
    static int32_t Truncate(double v) {
        if (!(v == v)) return 0;
        if (v >= 2147483647.0) return INT32_MAX;
        if (v <= -2147483648.0) return INT32_MIN;
        return int32_t(v);
    }
};
