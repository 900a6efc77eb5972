// Comparing our batch run's raw file with the reference simulator's plots: columns by name,
// point-by-point agreement, slopes of swept runs and the period of an oscillation.
#pragma once

#include "peer_ngspice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

namespace peer {

// The reference's column of that name in one of its plots.
inline std::vector<double> PeerColumn(const std::vector<PeerPlot>& plots, const std::string& name,
                                      size_t plot = 0) {
    const int col = plots.at(plot).Find(name);
    EXPECT_GE(col, 0) << name;
    return col >= 0 ? plots.at(plot).Real(col) : std::vector<double>();
}

// a against b point by point: |a - b| <= rel |b| + floor; at most five points reported.
inline void ExpectAgree(const std::vector<double>& a, const std::vector<double>& b, double rel,
                        double floor, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    ASSERT_FALSE(a.empty()) << what;
    int bad = 0;
    for (size_t k = 0; k < a.size() && bad < 5; k++)
        if (!(std::fabs(a[k] - b[k]) <= rel * std::fabs(b[k]) + floor)) {
            ADD_FAILURE() << what << " at point " << k << ": " << a[k] << " vs " << b[k];
            bad++;
        }
}

// Central differences of y along runs of `n` points with spacing h.
inline std::vector<double> Slopes(const std::vector<double>& y, size_t n, double h) {
    std::vector<double> out;
    for (size_t k = 0; k + n <= y.size(); k += n)
        for (size_t i = 1; i + 1 < n; i++) out.push_back((y[k + i + 1] - y[k + i - 1]) / (2 * h));
    return out;
}

// The mean period of the rising crossings of `level` after the time `from` (0 with fewer
// than two crossings).
inline double Period(const std::vector<double>& t, const std::vector<double>& y, double from,
                     double level) {
    std::vector<double> at;
    for (size_t k = 1; k < t.size(); k++)
        if (std::fabs(t[k]) > from && y[k - 1] < level && y[k] >= level) {
            const double t0 = std::fabs(t[k - 1]), t1 = std::fabs(t[k]);
            at.push_back(t0 + (level - y[k - 1]) * (t1 - t0) / (y[k] - y[k - 1]));
        }
    if (at.size() < 2) return 0.0;
    return (at.back() - at.front()) / double(at.size() - 1);
}

// Our complex column `ours` against the reference's `theirs` of its first plot: at every
// point within rel of the reference's magnitude plus floorOfLargest of its largest one.
inline void ExpectSameComplex(RawFile& raw, const std::vector<PeerPlot>& plots,
                              const std::string& ours, const std::string& theirs, double rel,
                              double floorOfLargest) {
    const auto a = raw.Complex(ours);
    ASSERT_TRUE(a) << ours << ": " << raw.Error();
    const int col = plots.at(0).Find(theirs);
    ASSERT_GE(col, 0) << theirs;
    const auto& b = plots.at(0).columns.at(size_t(col));
    ASSERT_EQ(a->size(), b.size());
    double scale = 0.0;
    for (const auto& c : b) scale = std::max(scale, std::abs(c));
    for (size_t k = 0; k < b.size(); k++)
        EXPECT_NEAR(0.0, std::abs((*a)[k] - b[k]), rel * std::abs(b[k]) + floorOfLargest * scale)
            << theirs << " at point " << k;
}

}  // namespace peer
