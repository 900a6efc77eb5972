// Coupled-inductor topology check: a set of pairwise coupling coefficients among three or
// more inductors can describe a transformer that cannot exist (a coupling matrix with a
// negative eigenvalue). Run by the core's setup when topology checking is on.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/ind/inddefs.h"
#include "spice/shared/log/spicelog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace SPICE_NS {

namespace {

// Grouping compares each coupling with the whole table, so the work grows with the square of the
// count: 8192 couplings already mean about 67 million comparisons.
constexpr int kMaxCouplings = 8192;

bool Shares(const sCOUPLING& a, const sCOUPLING& b) {
    // A null name matches nothing, not even another null.
    auto same = [](const char* x, const char* y) { return x && y && std::strcmp(x, y) == 0; };
    return same(a.name1, b.name1) || same(a.name1, b.name2) || same(a.name2, b.name1) ||
           same(a.name2, b.name2);
}

// Values within the tolerance count as 0, meaning the sign is undecided.
int Sign(Real d, Real tol) { return d > tol ? 1 : (d < -tol ? -1 : 0); }

// True when the symmetric matrix C (unit diagonal) has a negative eigenvalue, found by
// scanning the sign of det(C - lambda I) from lambda = -1e-100 outward.
bool HasNegativeEigenvalue(Real** C, Real** work, int n) {
    // Rounding in the elimination grows with the size, and the tolerance with it: 9e-15 for three
    // inductors.
    const Real tol = Real(n) * Real(n) * 1e-15;
    const Real d0 = EigenDeterminate(C, work, n, 0.0);
    // The determinant is the product of (eigenvalue - lambda), so a sign change as lambda moves
    // below 0 means a negative eigenvalue was passed. Couplings 0.9, 0.9 and -0.9 have eigenvalues
    // 1.9, 1.9 and -0.8: the determinant starts at -2.888 and turns positive beyond -0.8.
    int s0 = Sign(d0, tol);
    Real dPrev = d0;
    for (Real lambda = -1e-100; lambda > -1e100;) {
        const Real d = EigenDeterminate(C, work, n, lambda);
        const int s = Sign(d, tol);
        // For a nearly singular matrix the sign at 0 is undecided, so the first clear sign becomes
        // the reference.
        if (s0 == 0) s0 = s;
        bool growing = false;
        if (s0 != 0 && s != 0) {
            if (s0 != s) return true;
            growing = (s0 > 0 && d > dPrev) || (s0 < 0 && d < dPrev);
        }
        // Steps are relative, to cover many orders of magnitude: 1% up to a magnitude of 1 and 10%
        // beyond. Where the determinant is moving away from zero, the next line adds another 1%.
        lambda *= lambda > -1.0 ? 1.01 : 1.1;
        if (growing) lambda *= 1.01;
        dPrev = d;
    }
    return false;
}

}  // namespace

void PropagateCore(const sCOUPLING* coupling, sCOUPLING* table, int count) {
    // Iterative, so a long chain of couplings cannot exhaust the stack.
    std::vector<const sCOUPLING*> pending{coupling};
    while (!pending.empty()) {
        const sCOUPLING* c = pending.back();
        pending.pop_back();
        for (int i = 0; i < count; i++) {
            // A group of -1 means not yet assigned. Claimed entries are skipped, so each is pushed
            // at most once and the loop ends.
            if (table[i].group != -1 || !Shares(*c, table[i])) continue;
            // The caller must have set the group of the starting coupling before the call.
            table[i].group = coupling->group;
            pending.push_back(&table[i]);
        }
    }
}

int IdxFromName(const char* name, const char* const* list) {
    if (!name || !list) return -1;
    // The list ends at its first null pointer, so it must have one. Matching ignores case.
    for (int i = 0; list[i]; i++)
        if (list[i] == name || strcasecmp(list[i], name) == 0) return i;
    return -1;
}

Real EigenDeterminate(Real** C, Real** work, int n, Real lambda) {
    // C is left intact; the elimination destroys only work.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) work[i][j] = C[i][j] - (i == j ? lambda : Real(0.0));
    Real det = 1.0;
    for (int col = 0; col < n; col++) {
        // Taking the largest entry of the column as pivot limits rounding error. If even that one
        // is 0, the matrix is singular.
        int pivot = col;
        for (int r = col + 1; r < n; r++)
            if (std::fabs(work[r][col]) > std::fabs(work[pivot][col])) pivot = r;
        if (work[pivot][col] == 0.0) return 0.0;
        if (pivot != col) {
            // Row pointers are swapped, not the numbers. They may stay permuted afterwards because
            // the next call refills every entry. Each exchange flips the determinant's sign.
            std::swap(work[pivot], work[col]);
            det = -det;
        }
        // The determinant is the product of the pivots: for rows (1, 0.5) and (0.5, 1) at lambda 0
        // they are 1 and 0.75, giving 0.75.
        det *= work[col][col];
        for (int r = col + 1; r < n; r++) {
            const Real f = work[r][col] / work[col][col];
            for (int j = col; j < n; j++) work[r][j] -= f * work[col][j];
        }
    }
    return det;
}

void CheckForNonPhysicalXformers(sCKTcircuit* ckt) {
    std::vector<sCOUPLING> table;
    int count = 0;
    DEVforEach<sMUTinstance>(ckt->CKThead[DEV_MUT], [&](sMUTinstance* k) {
        // A zero coefficient links nothing, so it must not join two groups.
        if (k->MUTcoupling != 0.0) count++;
    });
    if (count == 0) return;
    if (count > kMaxCouplings) {
        QuietSpiceLog("Skipping coupled inductor topology check.\n");
        return;
    }
    table.reserve(size_t(count));
    DEVforEach<sMUTinstance>(ckt->CKThead[DEV_MUT], [&](sMUTinstance* k) {
        if (k->MUTcoupling == 0.0) return;
        // The resolved inductor's own name is preferred, so that cards spelling it differently
        // still yield the same string.
        const char* n1 = k->MUTind1 ? k->MUTind1->GENname : k->MUTindName1;
        const char* n2 = k->MUTind2 ? k->MUTind2->GENname : k->MUTindName2;
        table.push_back({-1, n1, n2, k->MUTcoupling});
    });

    int groups = 0;
    for (sCOUPLING& c : table)
        if (c.group == -1) {
            // Each unassigned coupling starts a group and pulls in all that connect to it. Cards
            // L1-L2, L2-L3 and L4-L5 get groups 0, 0 and 1.
            c.group = groups++;
            PropagateCore(&c, table.data(), count);
        }

    for (int g = 0; g < groups; g++) {
        std::vector<const char*> names;  // null-terminated
        names.push_back(nullptr);
        auto add = [&](const char* name) {
            if (IdxFromName(name, names.data()) >= 0) return;
            // The terminating null is overwritten and a new one added, which keeps the list valid
            // for the next IdxFromName.
            names.back() = name;
            names.push_back(nullptr);
        };
        for (const sCOUPLING& c : table)
            if (c.group == g) {
                add(c.name1);
                add(c.name2);
            }
        const int n = int(names.size()) - 1;
        // Two inductors have the eigenvalues 1 + k and 1 - k, neither of them negative while k is
        // within -1 to 1.
        if (n < 3) continue;

        std::vector<Real> cStore(size_t(n) * size_t(n), 0.0), wStore(size_t(n) * size_t(n));
        std::vector<Real*> C(static_cast<size_t>(n)), W(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) {
            C[size_t(i)] = &cStore[size_t(i) * size_t(n)];
            W[size_t(i)] = &wStore[size_t(i) * size_t(n)];
            C[size_t(i)][i] = 1.0;
        }
        for (const sCOUPLING& c : table) {
            if (c.group != g) continue;
            const int a = IdxFromName(c.name1, names.data());
            const int b = IdxFromName(c.name2, names.data());
            if (a < 0 || b < 0 || a == b) continue;
            // Both halves are filled to keep the matrix symmetric. Pairs without a K card stay at
            // 0.
            C[size_t(a)][b] = C[size_t(b)][a] = c.k;
        }
        bool uniform = true;
        for (int i = 0; i < n && uniform; i++)
            for (int j = 0; j < n; j++)
                if (i != j && C[size_t(i)][j] != C[0][1]) {
                    uniform = false;
                    break;
                }
        // A group with one k for all pairs skips the scan. For k between 0 and 1 its eigenvalues
        // are 1 - k and 1 + (n - 1)k, neither negative.
        if (uniform) continue;
        if (!HasNegativeEigenvalue(C.data(), W.data(), n)) continue;

        // The terminating null is left out, and sorting makes the message independent of the order
        // of the cards.
        std::vector<const char*> sorted(names.begin(), names.end() - 1);
        std::sort(sorted.begin(), sorted.end(),
                  [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
        std::string list, kLine;
        for (int i = 0; i < n; i++) {
            const std::string display = Cap(sorted[size_t(i)]);
            if (i > 0) list += i == n - 1 ? " and " : ", ";
            list += display;
            kLine += display + " ";
        }
        const std::string message =
            "The inductors " + list +
            " comprise a transformer with a non-physical winding possibility.\nNote that it's "
            "usually less error prone to simply use a single K-statement of the form\n  K1 " +
            kLine + "1.";
        // The text is passed as an argument so that a percent sign in a name is not read as a
        // format. Only the first bad group is reported.
        SpiceError("%s", message.c_str());
        return;
    }
}

}  // namespace SPICE_NS
