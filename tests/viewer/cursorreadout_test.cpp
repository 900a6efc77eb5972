// The texts of the cursor readouts.
#include <gtest/gtest.h>

#include <complex>

#include "cursorfixture.h"
#include "viewer/cursor.h"
#include "viewer/cursorreadout.h"

namespace {

struct RealView : ViewFixture {
    RealView(std::vector<double> x, std::vector<double> a, std::vector<double> b)
        : ViewFixture(Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}, {"I(R1)", VAR_CURRENT}},
                                {std::move(x), std::move(a), std::move(b)})) {
        EXPECT_TRUE(AddTraceToList(pane(), nullptr, "V(a)"));
        EXPECT_TRUE(AddTraceToList(pane(), nullptr, "I(R1)"));
        AssignVariablesToAxes(pane(), data.get());
        SetMaps(pane(), 0, 4e-3, 0, 4, 2);
    }
    void Put(int c, int trace, double t) {
        ChangeCursorActivation(pane(), c, trace);
        SnapCursor(pane(), c, HorzPixelMap(pane(), t));
    }
};

TEST(CursorReadout, RealFieldsAndDifferences) {
    RealView f(Ramp(5, 0, 4e-3), Ramp(5, 0, 4), Ramp(5, 0, 4e-3));
    EXPECT_EQ(CursorReadoutKind(&f.view), 0);
    f.Put(0, 0, 1e-3);
    EXPECT_EQ(CursorReadoutKind(&f.view), 1);
    RealReadout r = UpdateRealReadout(&f.view);
    EXPECT_EQ(r.name[0].text, "V(a)");
    EXPECT_EQ(r.horz[0].text, "1ms");
    EXPECT_EQ(r.vert[0].text, "1V");
    EXPECT_EQ(r.name[1].text, "");
    EXPECT_EQ(r.horz[1].text, kReadoutNA);
    EXPECT_FALSE(r.horz[1].enabled);
    for (const ReadoutField* d : {&r.dHorz, &r.dVert, &r.slope}) EXPECT_EQ(d->text, kReadoutNA);
    EXPECT_FALSE(r.freq.shown);
    // Two cursors on one unit: differences with units, slope, frequency of the interval.
    f.Put(1, 0, 3e-3);
    r = UpdateRealReadout(&f.view);
    EXPECT_EQ(r.dHorz.text, "2ms");
    EXPECT_EQ(r.dVert.text, "2V");
    EXPECT_EQ(r.slope.text, "1000");
    EXPECT_EQ(r.freq.text, "500Hz");
    EXPECT_TRUE(r.freq.shown);
    // On traces of different units the vertical difference has none.
    f.Put(1, 1, 3e-3);
    r = UpdateRealReadout(&f.view);
    EXPECT_EQ(r.vert[1].text, "3mA");
    EXPECT_EQ(r.dVert.text, "-997m");
    // At the same place: no slope and no frequency.
    f.Put(1, 0, 1e-3);
    r = UpdateRealReadout(&f.view);
    EXPECT_EQ(r.slope.text, kReadoutNA);
    EXPECT_EQ(r.freq.text, kReadoutNA);
}

TEST(CursorReadout, OnePointSetHasNoHorizontalValue) {
    RealView f({1e-3}, {2}, {0});
    f.Put(0, 0, 0);
    const RealReadout r = UpdateRealReadout(&f.view);
    EXPECT_EQ(r.horz[0].text, kReadoutNA);
    EXPECT_EQ(r.vert[0].text, "2V");
}

TEST(CursorReadout, ComplexFollowAndMagnitudeRatio) {
    std::vector<std::vector<std::complex<double>>> rows;
    for (int i = 1; i <= 4; i++) rows.push_back({{double(i), 0}, {1.0 / i, 0}});
    ViewFixture f(MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}}, rows),
                  "frequency");
    sPane* p = f.pane();
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(out)"));
    p->m_LogX = 0;
    SetMaps(p, 1, 4, 0, 1, 2);
    SetUnitText(p->m_YUnitAbbrev[0], "dB");
    ChangeCursorActivation(p, 0, 0);
    SnapCursor(p, 0, HorzPixelMap(p, 1));
    ChangeCursorActivation(p, 1, 0);
    SnapCursor(p, 1, HorzPixelMap(p, 2));
    EXPECT_EQ(CursorReadoutKind(&f.view), 2);
    CplxReadout r = UpdateCplxReadout(&f.view);
    EXPECT_EQ(r.cursor[0].freq.text, "1Hz");
    EXPECT_EQ(r.cursor[0].mag.text, "0dB");
    EXPECT_EQ(r.cursor[0].magLabel, "Mag:");
    EXPECT_EQ(r.cursor[1].phase.text, "0\xB0");
    // 20 log10(0.5) = -6.0206 dB.
    EXPECT_EQ(r.dMag.text, "-6.0205999dB");
    EXPECT_EQ(r.dFreq.text, "1Hz");
    // A cursor that follows the phase in a pane whose phase is off moves to the magnitude.
    p->m_cursors[1].m_state &= ~kCursorLeftAxis;
    p->m_PltPhi = 0, p->m_PltDel = 0, p->m_PltMag = 1;
    r = UpdateCplxReadout(&f.view);
    EXPECT_TRUE(p->m_cursors[1].m_state & kCursorLeftAxis);
    EXPECT_TRUE(r.cursor[1].magButton.on);
    EXPECT_FALSE(r.cursor[1].phaseButton.on);
    EXPECT_FALSE(r.cursor[1].phaseButton.enabled);
    // Cartesian: real and imaginary parts, no delay row.
    p->m_Representation = 2, p->m_PltReal = p->m_PltImag = 1;
    r = UpdateCplxReadout(&f.view);
    EXPECT_EQ(r.cursor[0].magLabel, "Real:");
    EXPECT_FALSE(r.cursor[0].delay.shown);
    EXPECT_FALSE(r.dDelay.shown);
    EXPECT_EQ(r.dMagLabel, "Real:");
    // One cursor: every difference is N/A.
    p->m_cursors[1].m_state &= ~kCursorOn;
    r = UpdateCplxReadout(&f.view);
    EXPECT_EQ(r.dMag.text, kReadoutNA);
    EXPECT_EQ(r.cursor[1].name.text, "");
    EXPECT_FALSE(r.cursor[1].magButton.enabled);
}

// Stepped measurements plotted over their swept value (a capacitance, whose column has no
// unit): the readout names the swept quantity, gives it no unit, and shows no group delay,
// which is a phase slope over frequency. Over frequency the same data reads as before.
TEST(CursorReadout, ASweptQuantityIsNamedAndHasNoDelay) {
    std::vector<std::vector<std::complex<double>>> rows;
    for (int i = 1; i <= 4; i++) rows.push_back({{i * 80e-9, 0}, {1.0 / i, 0.5 / i}});
    for (const bool frequency : {false, true}) {
        SCOPED_TRACE(frequency ? "over frequency" : "over a swept capacitance");
        ViewFixture f(MakeComplexSet("unknown",
                                     {{frequency ? "frequency" : "cload", frequency ? VAR_FREQUENCY : 0u},
                                      {"vout", VAR_VOLTAGE}},
                                     rows),
                      frequency ? "frequency" : "cload");
        sPane* p = f.pane();
        ASSERT_TRUE(AddTraceToList(p, nullptr, "vout"));
        p->m_LogX = 0;
        SetUnitText(p->m_XUnitAbbrev, frequency ? "Hz" : "");
        SetMaps(p, 80e-9, 320e-9, 0, 1, 2);
        ChangeCursorActivation(p, 0, 0);
        SnapCursor(p, 0, HorzPixelMap(p, 160e-9));
        // Cursor 2 not attached yet: its row and the ratio row name the same quantity.
        const CplxReadout one = UpdateCplxReadout(&f.view);
        EXPECT_EQ(one.cursor[1].freqLabel, frequency ? "Freq:" : "cload:");
        EXPECT_EQ(one.dFreqLabel, frequency ? "Freq:" : "cload:");
        ChangeCursorActivation(p, 1, 0);
        SnapCursor(p, 1, HorzPixelMap(p, 240e-9));
        for (int representation : {0, 1, 2}) {
            SCOPED_TRACE(representation);
            p->m_Representation = representation;
            const CplxReadout r = UpdateCplxReadout(&f.view);
            EXPECT_EQ(r.cursor[0].freqLabel, frequency ? "Freq:" : "cload:");
            EXPECT_EQ(r.cursor[0].freq.text, frequency ? "160nHz" : "160n");
            EXPECT_EQ(r.dFreq.text, frequency ? "80nHz" : "80n");
            if (representation == 2) continue;
            EXPECT_EQ(r.dFreqLabel, frequency ? "Freq:" : "cload:");
            EXPECT_EQ(r.cursor[0].delay.text == kReadoutNA, !frequency) << r.cursor[0].delay.text;
            EXPECT_EQ(r.dDelay.text == kReadoutNA, !frequency) << r.dDelay.text;
        }
    }
}

}  // namespace
