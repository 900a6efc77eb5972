// CRealExpression: evaluation of a compiled tree at one abscissa of its data set. Columns are
// read by linear interpolation (parabolic over the segments of quadratic transient data),
// their derivatives by difference quotients; a selected step is searched from a cursor kept
// in its node.
#include <cmath>

#include "waveform/plotfuncs.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

namespace {
using namespace plotfn;

// Infinities come back as plus or minus 1e308, so a parent node receives a finite operand. A NaN
// fails both tests and is returned unchanged.
inline double Clamp(double v) {
    if (v > 1e308) return 1e308;
    if (v < -1e308) return -1e308;
    return v;
}

// One column as doubles or floats.
struct sColumn {
    const void* p;
    bool dbl;
    double operator[](uint64_t i) const {
        return dbl ? static_cast<const double*>(p)[i] : double(static_cast<const float*>(p)[i]);
    }
};

// Parabola through (t0, y0), (t1, y1), (t2, y2); t1 is the magnitude of a stored negative.
void Parabola(double t0, double y0, double t1, double y1, double t2, double y2, double x,
              double* value, double* slope) {
    // Newton's divided differences: s is the chord slope of the first two points and c the second
    // difference. For (0,0), (1,1), (2,4), s is 1 and c is (2 - 1) / 1 = 1. At x = 1.5 the value
    // is 0 + 1.5 * 0 + 2.25 = 2.25 and the slope is 3. Either output pointer may be null when the
    // caller needs just one result.
    double s = (y1 - y0) / (t1 - t0);
    double c = ((y2 - y0) / (t2 - t0) - s) / (t2 - t1);
    double dx = x - t0;
    if (value) *value = y0 + dx * (s - (t1 - t0) * c) + c * dx * dx;
    if (slope) *slope = s - (t1 - t0) * c + 2.0 * c * dx;
}

// Strict on both sides, so two equal neighbours count as not monotonic, and so does a NaN. The
// derivative code uses this to decide whether a difference may span the middle point.
bool Monotonic(double a, double b, double c) { return (a < b && b < c) || (a > b && b > c); }
}  // namespace

// Column leaves take x and i from the members, not as arguments, so both must be set before the
// tree is walked. Unless a leaf is bound to a step, i must name the point that starts the segment
// holding x.
double CRealExpression::Execute(uint64_t i, double x) {
    m_x = x;
    m_i = i;
    return Eval(m_root);
}

// Recursive walk. Operators, functions and columns leave through Clamp at the bottom, while
// constants and the early zero returns bypass it.
double CRealExpression::Eval(sParseNode* n) {
    if (!n) return 0.0;
    double v;
    switch (n->type) {
    case PT_AND: {
        // Both operands are evaluated before the test, even if the first one settles the result.
        // Unloaded columns on either side therefore get flagged as wanted in the same pass.
        double a = Eval(n->link[0]), b = Eval(n->link[1]);
        v = (a > 0.5 && b > 0.5) ? 1.0 : 0.0;
        break;
    }
    case PT_OR: {
        double a = Eval(n->link[0]), b = Eval(n->link[1]);
        v = (a > 0.5 || b > 0.5) ? 1.0 : 0.0;
        break;
    }
    case PT_XOR: {
        double a = Eval(n->link[0]), b = Eval(n->link[1]);
        v = ((a > 0.5) != (b > 0.5)) ? 1.0 : 0.0;
        break;
    }
    case PT_LT: v = Eval(n->link[0]) < Eval(n->link[1]) ? 1.0 : 0.0; break;
    case PT_GT: v = Eval(n->link[0]) > Eval(n->link[1]) ? 1.0 : 0.0; break;
    case PT_LTE: v = Eval(n->link[0]) <= Eval(n->link[1]) ? 1.0 : 0.0; break;
    case PT_GTE: v = Eval(n->link[0]) >= Eval(n->link[1]) ? 1.0 : 0.0; break;
    case PT_EQUAL: v = Eval(n->link[0]) == Eval(n->link[1]) ? 1.0 : 0.0; break;
    case PT_PLUS: {
        double a = Eval(n->link[0]), b = Eval(n->link[1]);
        // In noise mode uncorrelated contributions add as powers: 3 and 4 give 5, not 7.
        v = m_noise ? std::sqrt(a * a + b * b) : a + b;
        break;
    }
    case PT_MINUS: {
        double a = Eval(n->link[0]), b = Eval(n->link[1]);
        // The noise counterpart subtracts powers, so 5 and 3 give 4. The absolute value keeps the
        // root real when b is the larger one.
        v = m_noise ? std::sqrt(std::fabs(a * a - b * b)) : a - b;
        break;
    }
    case PT_TIMES: v = Eval(n->link[0]) * Eval(n->link[1]); break;
    case PT_DIVIDE: {
        double a = Eval(n->link[0]);
        // A zero numerator wins over the divisor, which isn't even evaluated, so 0/0 yields 0.
        // Just below, a zero divisor gives the limit value with the sign of the numerator.
        if (a == 0.0) {
            v = 0.0;
            break;
        }
        double b = Eval(n->link[1]);
        v = b == 0.0 ? (a > 0.0 ? 1e308 : -1e308) : a / b;
        break;
    }
    case PT_POWER: {
        // The exponent comes first because a zero exponent makes the result 1 whatever the base
        // is, so 0 to the power 0 is 1 and the base is skipped.
        double e = Eval(n->link[1]);
        v = e == 0.0 ? 1.0 : PTpow(Eval(n->link[0]), e);
        break;
    }
    case NODE_FUNCTION:
        // Both table functions must be caught before the test of func and the switch on arity,
        // since they are computed by members that work on the node itself.
        if (n->funcCode == FN_TABLE) {
            v = TableEval(n);
            break;
        }
        if (n->funcCode == FN_TABLEDER) {
            v = TableDerivEval(n);
            break;
        }
        if (!n->func) return 0.0;
        // The stored pointer has lost its signature and arity alone picks the cast, so the two
        // must agree. Operands go into locals first because C++ leaves the evaluation order of
        // call arguments open.
        switch (n->arity) {
        case 1: v = reinterpret_cast<F1>(n->func)(Eval(n->link[0])); break;
        case 2: {
            double a = Eval(n->link[0]);
            v = reinterpret_cast<F2>(n->func)(a, Eval(n->link[1]));
            break;
        }
        case 3: {
            double a = Eval(n->link[0]), b = Eval(n->link[1]);
            v = reinterpret_cast<F3>(n->func)(a, b, Eval(n->link[2]));
            break;
        }
        case 4: {
            double a = Eval(n->link[0]), b = Eval(n->link[1]), c = Eval(n->link[2]);
            v = reinterpret_cast<F4>(n->func)(a, b, c, Eval(n->link[3]));
            break;
        }
        case 6: {
            double a[6];
            for (int k = 0; k < 6; k++) a[k] = Eval(n->link[k]);
            v = reinterpret_cast<F6>(n->func)(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        }
        default: return 0.0;
        }
        break;
    case NODE_CONSTANT: return n->value;
    case NODE_COLUMN:
        // A non-zero step ignores m_i and looks up its own index within the step, which also moves
        // the cursor in the node.
        v = n->step ? Interpolate(n, FindClosestStepDataIndx(n)) : Interpolate(n);
        break;
    case NODE_DERIV: v = n->step ? Derivitive(n, FindClosestStepDataIndx(n)) : Derivitive(n); break;
    default: return 0.0;
    }
    return Clamp(v);
}

// ---- Columns -------------------------------------------------------------------------------

double CRealExpression::Interpolate(const sParseNode* n) {
    if (n->var == 0) return m_x;
    void** cols = m_data->Columns();
    const uint64_t np = m_data->m_nPoints;
    if (!cols || np == 0 || n->var >= m_data->m_nVars) return 0.0;
    if (!cols[n->var]) {
        // A column that isn't loaded is flagged and reads as 0 for this evaluation.
        m_data->m_vars[n->var].flags |= VAR_WANTED;
        return 0.0;
    }
    const double* t = static_cast<const double*>(cols[0]);
    if (!t) return 0.0;
    // The abscissa column is always read as doubles. RAW_DOUBLE governs the width of the other
    // columns alone.
    sColumn v{cols[n->var], (m_data->m_flags & RAW_DOUBLE) != 0};
    uint64_t i = m_i < np ? m_i : np - 1;
    const double x = m_x;
    if (!m_quadratic) {
        // An exact hit returns the stored sample without any arithmetic, and the last point must
        // return here because it has no right neighbour to interpolate towards.
        if (x == t[i] || i + 1 >= np) return v[i];
        return v[i] + (x - t[i]) * (v[i + 1] - v[i]) / (t[i + 1] - t[i]);
    }
    double ti = std::fabs(t[i]);
    if (x == ti || i + 1 >= np) return v[i];
    if (t[i] >= 0.0 && t[i + 1] >= 0.0)
        return v[i] + (x - t[i]) * (v[i + 1] - v[i]) / (t[i + 1] - t[i]);
    // The segment is parabolic when one of its ends is a stored negative. With abscissas 0, -1, 2,
    // i = 0 sees the middle point ahead and uses points 0 to 2; i = 1 is the middle point itself
    // and reaches back to point 0. Both halves thus share one curve. If the third point isn't
    // there, a straight line is used.
    double value;
    if (t[i + 1] < 0.0 && i + 2 < np)
        Parabola(ti, v[i], -t[i + 1], v[i + 1], std::fabs(t[i + 2]), v[i + 2], x, &value, nullptr);
    else if (t[i] < 0.0 && i >= 1)
        Parabola(std::fabs(t[i - 1]), v[i - 1], ti, v[i], std::fabs(t[i + 1]), v[i + 1], x, &value,
                 nullptr);
    else {
        double t1 = std::fabs(t[i + 1]);
        value = v[i] + (x - ti) * (v[i + 1] - v[i]) / (t1 - ti);
    }
    return value;
}

double CRealExpression::Derivitive(const sParseNode* n) {
    void** cols = m_data->Columns();
    const uint64_t np = m_data->m_nPoints;
    if (!cols || np < 2 || n->var >= m_data->m_nVars) return 0.0;
    if (!cols[n->var]) {
        m_data->m_vars[n->var].flags |= VAR_WANTED;
        return 0.0;
    }
    const double* t = static_cast<const double*>(cols[0]);
    if (!t) return 0.0;
    sColumn v{cols[n->var], (m_data->m_flags & RAW_DOUBLE) != 0};
    // An index past the data falls back to the last point, which the end case below then handles
    // with a backward difference.
    const uint64_t i = m_i < np ? m_i : np - 1;
    const double x = m_x;
    // Quadratic data stores the middle point of a parabolic segment with a negative abscissa.
    const bool quad = m_quadratic;
    auto q = [&](uint64_t a, uint64_t b) {
        return quad ? (v[b] - v[a]) / (std::fabs(t[b]) - std::fabs(t[a]))
                    : (v[b] - v[a]) / (t[b] - t[a]);
    };
    if (i == 0) return q(0, 1);
    if (i >= np - 1) return q(i - 1, i);
    if (!m_quadratic) {
        if (Monotonic(t[i - 1], t[i], t[i + 1])) {
            // On a stored point the difference spans both neighbours, giving one slope there
            // whether x is reached as the end of one segment or the start of the next. Between
            // points the slope of the segment applies.
            if (x == t[i]) return q(i - 1, i + 1);
            if (x == t[i + 1] && i < np - 2) return q(i, i + 2);
            return q(i, i + 1);
        }
        return std::fabs(t[i] - t[i - 1]) > std::fabs(t[i + 1] - t[i]) ? q(i - 1, i) : q(i, i + 1);
    }
    // The same choice of three points as in Interpolate, but asking Parabola for the slope.
    // Reading point i - 1 needs no test because i == 0 has already returned.
    if (t[i] < 0.0 || t[i + 1] < 0.0) {
        double slope;
        if (t[i + 1] < 0.0 && i + 2 < np)
            Parabola(std::fabs(t[i]), v[i], -t[i + 1], v[i + 1], std::fabs(t[i + 2]), v[i + 2], x,
                     nullptr, &slope);
        else if (t[i] < 0.0)
            Parabola(std::fabs(t[i - 1]), v[i - 1], -t[i], v[i], std::fabs(t[i + 1]), v[i + 1], x,
                     nullptr, &slope);
        else
            slope = q(i, i + 1);
        return slope;
    }
    // A centred difference is taken only where the outer points are positive, so it never reaches
    // into a neighbouring parabolic segment.
    if (x == t[i] && t[i + 1] > 0.0 && t[i - 1] > 0.0) return q(i - 1, i + 1);
    if (x == t[i + 1] && i < np - 2 && t[i + 2] > 0.0 && t[i] > 0.0) return q(i, i + 2);
    return q(i, i + 1);
}

// Finds the point that starts the segment holding m_x, within the node's step. The cursor rests on
// the first point not before x, so nearby abscissas cost few moves. With times 0, 1, 2, 3 and x =
// 1.5 the cursor stops at 2 and index 1 is returned. Descending data runs the same search with the
// comparisons turned round.
uint64_t CRealExpression::FindClosestStepDataIndx(sParseNode* n) {
    void** cols = m_data->Columns();
    const uint64_t np = m_data->m_nPoints;
    if (!cols || n->stepLast >= np || !cols[0]) return 0;
    const double* t = static_cast<const double*>(cols[0]);
    const double x = m_x;
    uint64_t j = n->stepCursor;
    // A cursor outside the step, such as one not yet positioned, restarts at the step's first
    // point.
    if (j < n->stepFirst || j > n->stepLast) j = n->stepFirst;
    if (m_data->ForwardData()) {
        while (j > n->stepFirst && t[j] > x) j--;
        while (j < n->stepLast && x > t[j]) j++;
        n->stepCursor = j;
        // Stepping back from the first point would land in the samples of the preceding step.
        if (j <= n->stepFirst) return j;
        if (t[j] > x) j--;
    } else {
        while (j > n->stepFirst && x > t[j]) j--;
        while (j < n->stepLast && t[j] > x) j++;
        n->stepCursor = j;
        if (j <= n->stepFirst) return j;
        if (x > t[j]) j--;
    }
    return j;
}

// Within a step: only the points from stepFirst to stepLast are read. Past the step's last
// point the value holds at the last point.
double CRealExpression::Interpolate(const sParseNode* n, uint64_t j) {
    if (n->var == 0) return m_x;
    void** cols = m_data->Columns();
    const uint64_t np = m_data->m_nPoints;
    if (!cols || np == 0 || n->var >= m_data->m_nVars) return 0.0;
    if (!cols[n->var]) {
        m_data->m_vars[n->var].flags |= VAR_WANTED;
        return 0.0;
    }
    const double* t = static_cast<const double*>(cols[0]);
    if (!t || j >= np) return 0.0;
    sColumn v{cols[n->var], (m_data->m_flags & RAW_DOUBLE) != 0};
    if (m_x == t[j] || j >= n->stepLast || j + 1 >= np) return v[j];
    // An x before the step's first point also arrives here, with j at stepFirst, and is
    // extrapolated along the first segment.
    return v[j] + (m_x - t[j]) * (v[j + 1] - v[j]) / (t[j + 1] - t[j]);
}

double CRealExpression::Derivitive(const sParseNode* n, uint64_t j) {
    void** cols = m_data->Columns();
    const uint64_t np = m_data->m_nPoints;
    if (!cols || np < 2 || n->var >= m_data->m_nVars) return 0.0;
    if (!cols[n->var]) {
        m_data->m_vars[n->var].flags |= VAR_WANTED;
        return 0.0;
    }
    const double* t = static_cast<const double*>(cols[0]);
    if (!t || j >= np) return 0.0;
    sColumn v{cols[n->var], (m_data->m_flags & RAW_DOUBLE) != 0};
    const uint64_t first = n->stepFirst, last = n->stepLast < np ? n->stepLast : np - 1;
    auto q = [&](uint64_t a, uint64_t b) { return (v[b] - v[a]) / (t[b] - t[a]); };
    // A step of one point has no neighbour to difference with, and the quotients below would read
    // outside it.
    if (first == last) return 0.0;
    if (j <= first) return q(first, first + 1);
    if (j >= last) return q(last - 1, last);
    if (Monotonic(t[j - 1], t[j], t[j + 1])) {
        if (m_x == t[j]) return q(j - 1, j + 1);
        // The bound is the step's last point, not that of the data, so the centred difference
        // stays inside the step.
        if (m_x == t[j + 1] && j + 2 <= last) return q(j, j + 2);
    }
    return q(j, j + 1);
}

// ---- Tables --------------------------------------------------------------------------------

double CRealExpression::TableEval(sParseNode* n) {
    sParseNode** a = n->args;
    const int count = n->nargs;
    // The arguments are x, x1, y1, x2, y2 and so on. Three of them mean a single point, whose
    // ordinate holds everywhere; tableState isn't set on this path, which is why TableDerivEval
    // checks nargs first.
    if (count == 3) return Eval(a[2]);
    const double x = Eval(a[0]);
    if (x < Eval(a[1])) {
        n->tableState = -1;
        return Eval(a[2]);
    }
    if (x > Eval(a[count - 2])) {
        n->tableState = 1;
        return Eval(a[count - 1]);
    }
    double xPrev = Eval(a[1]), yPrev = Eval(a[2]);
    for (int k = 3; k + 1 < count; k += 2) {
        double xk = Eval(a[k]), yk = Eval(a[k + 1]);
        // The first abscissa at or above x closes the segment. With points (0,0), (2,10), (4,10),
        // x = 1 gives slope 5 and result 5. At x = 2 the left segment still applies, so the slope
        // is 5 and not 0.
        if (xk >= x) {
            n->tableState = 0;
            double slope = (yk - yPrev) / (xk - xPrev);
            n->value = slope;
            return yPrev + (x - xPrev) * slope;
        }
        xPrev = xk;
        yPrev = yk;
    }
    // No abscissa at or above x: only when x is not a number. Nothing is raised while
    // evaluating; the number passes on.
    n->tableState = 0;
    n->value = 0.0;
    return x;
}

// The derivative of a table: link 0 the derivative of the first ordinate, link 1 that of the
// last, link 2 the table itself, link 3 the derivative of the table's abscissa argument.
// Below and above the table the result is the derivative of the ordinate that holds there;
// inside, the slope of the segment in use times that of the abscissa.
double CRealExpression::TableDerivEval(sParseNode* n) {
    sParseNode* table = n->link[2];
    // Called for its side effects: it leaves the region in tableState and the slope in value,
    // which the lines below read, so it must run first for the current x.
    TableEval(table);
    if (table->nargs == 3) return Eval(n->link[0]);
    if (table->tableState < 0) return Eval(n->link[0]);
    if (table->tableState > 0) return Eval(n->link[1]);
    // Chain rule: a table slope of 5 with an abscissa changing at rate 3 gives 15.
    return table->value * Eval(n->link[3]);
}
