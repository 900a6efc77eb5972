// Two-port requests on circuits built in memory: the requests resolved by circuit setup as
// for an AC command, an AC sweep over a frequency list, and 2x2 complex closed forms.
#pragma once

#include "ac_fixture.h"

#include "spice/ckt/netan.h"

#include <array>
#include <complex>
#include <vector>

namespace ckttest {

using cplx = std::complex<double>;

inline cplx C(const SPICE_NS::sComplex& z) { return {double(z.re), double(z.im)}; }

// A 2x2 complex matrix, row-major.
struct M2 {
    cplx a, b, c, d;
    M2 operator+(const M2& o) const { return {a + o.a, b + o.b, c + o.c, d + o.d}; }
    M2 operator-(const M2& o) const { return {a - o.a, b - o.b, c - o.c, d - o.d}; }
    M2 operator*(const M2& o) const {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
    }
    M2 Inverse() const {
        const cplx det = a * d - b * c;
        return {d / det, -b / det, -c / det, a / det};
    }
    static M2 Diag(cplx x, cplx y) { return {x, 0.0, 0.0, y}; }
};

// S-parameters of a two-port with admittance matrix y and reference resistances r1, r2:
// with yn = sqrt(R) y sqrt(R), S = (1 - yn)(1 + yn)^-1.
inline M2 SfromY(const M2& y, double r1, double r2) {
    const M2 root = M2::Diag(std::sqrt(r1), std::sqrt(r2));
    const M2 yn = root * y * root;
    const M2 one = M2::Diag(1.0, 1.0);
    return (one - yn) * (one + yn).Inverse();
}

inline void ExpectNear(cplx want, cplx got, const char* what, double rel = 1e-9) {
    const double tol = rel * std::max(1.0, std::abs(want));
    EXPECT_NEAR(want.real(), got.real(), tol) << what;
    EXPECT_NEAR(want.imag(), got.imag(), tol) << what;
}

class NetTest : public SmallSignalTest {
protected:
    void SetUp() override {
        SmallSignalTest::SetUp();
        DestroyDotNets();
    }
    void TearDown() override {
        DestroyDotNets();
        SmallSignalTest::TearDown();
    }

    // Setup and temperature as for an AC command, which resolves the requests; "" or the
    // fatal text.
    std::string BuildForAc() {
        ckt->CKTanalysisCmd = strdup(".ac list 1");
        std::string text = Build();
        std::free(ckt->CKTanalysisCmd);
        ckt->CKTanalysisCmd = nullptr;
        return text;
    }

    // An AC sweep over the list; "" or the fatal text, the result in *rc.
    std::string RunAc(const std::vector<double>& freqs, int* rc) {
        auto* job = NewJob<sACAN>(ANAL_AC, "AC Analysis");
        uIFvalue v{};
        v.v.numValue = int(freqs.size());
        v.v.vec.rVec = static_cast<Real*>(std::malloc(sizeof(Real) * freqs.size()));
        for (size_t i = 0; i < freqs.size(); i++) v.v.vec.rVec[i] = freqs[i];
        EXPECT_EQ(0, ACsetParm(ckt, job, 7, &v));
        PreInitACan(job);
        return Run([&] { return ACan(ckt); }, rc);
    }

    // Runs one point at f and returns the last plot.
    RawPlot RunPoint(double f) {
        int rc = -1;
        EXPECT_EQ("", RunAc({f}, &rc));
        EXPECT_EQ(0, rc);
        return ReadRawText(RawPath());
    }
};

}  // namespace ckttest
