// The piecewise-linear table of the E and G sources.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/vcvs/vcvsdefs.h"
#include "spice/shared/log/spiceerror.h"

#include <cstdlib>

namespace SPICE_NS {

Real LookupTable(Real* values, int count, Real** cursor, Real x, Real* slope) {
    const int pairs = count / 2;
    if (pairs < 1) {
        *slope = 0.0;
        return 0.0;
    }
    if (pairs == 1 || x <= values[0]) {
        *slope = 0.0;
        *cursor = values;
        return values[1];
    }
    Real* last = values + 2 * (pairs - 1);
    Real* secondToLast = last - 2;
    if (x >= last[0]) {
        *slope = 0.0;
        *cursor = secondToLast;
        return last[1];
    }
    Real* p = *cursor;
    if (!p || p < values) p = values;
    if (p > secondToLast) p = secondToLast;
    while (p > values && p[0] > x) p -= 2;
    while (p < secondToLast && x > p[2]) p += 2;
    *cursor = p;
    const Real dx = p[2] - p[0];
    if (dx == 0.0) {  // a vertical step in the table: take its upper value
        *slope = 0.0;
        return p[3];
    }
    *slope = (p[3] - p[1]) / dx;
    return p[1] + *slope * (x - p[0]);
}

bool CTRLtakeTable(const char* name, uIFvalue* value, Real** table, int* length,
                   Real** cursor) {
    std::free(*table);
    *table = value->v.vec.rVec;
    *length = value->v.numValue;
    *cursor = *table;
    const bool odd = *length <= 0 || (*length & 1);
    if (odd)
        SpiceError("%s: a table needs to be followed by pairs of numbers", Cap(name));
    else if (*length <= 3)
        SpiceError("%s: a table needs to be followed by at least two pairs of numbers",
                   Cap(name));
    else
        return true;
    // No run to end: refuse the table instead of keeping numbers a lookup would misread.
    std::free(*table);
    *table = nullptr;
    *cursor = nullptr;
    *length = 0;
    value->v.vec.rVec = nullptr;
    value->v.numValue = 0;
    return false;
}

}  // namespace SPICE_NS
