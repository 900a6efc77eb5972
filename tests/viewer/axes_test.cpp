// Axis assignment by unit, remembered axes, pane set-up and the trace list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "viewerdata.h"

namespace {

// Each test builds a small data set in memory, wraps it in a ViewFixture and calls the viewer's
// functions on a pane, then reads the result from the pane's own fields. Traces are added first;
// assigning axes then derives the Y axes from the traces' units and writes the axis count, the
// unit texts and each trace's axis back to the pane, re-sorting the trace list as it goes. Trace
// indexes checked after that step therefore follow the axes, not the order of adding. The set
// built here offers two voltages and one current over time, enough for units that agree, units
// that differ and products of units.
std::unique_ptr<CRawSimDataSet> ThreeKinds() {
    const auto t = Ramp(5, 0, 1e-3);
    return Transient({{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}, {"I(R1)", VAR_CURRENT}, {"V(in)", VAR_VOLTAGE}},
                     {t, Ramp(5, 0, 5), Ramp(5, 0, 1e-3), Ramp(5, 1, 2)});
}

TEST(AxisMap, LeftToRightPositions) {
    EXPECT_EQ(InverseLeftRightAxisMap(0, 1), 0);
    EXPECT_EQ(InverseLeftRightAxisMap(0, 2), 0);
    EXPECT_EQ(InverseLeftRightAxisMap(1, 2), 1);
    // Three axes read 2, 0, 1 from the left; four read 2, 0, 1, 3.
    const int three[] = {1, 2, 0};
    // Both tables are indexed by axis and hold its place from the left: axis 0 is second (1), axis
    // 1 third (2), axis 2 first (0). A fourth axis goes to the far right and moves none of the
    // others.
    const int four[] = {1, 2, 0, 3};
    for (int i = 0; i < 3; i++) EXPECT_EQ(InverseLeftRightAxisMap(i, 3), three[i]) << i;
    for (int i = 0; i < 4; i++) EXPECT_EQ(InverseLeftRightAxisMap(i, 4), four[i]) << i;
}

TEST(AxisAssignment, UnitsGetAxesInRankOrderAndTracesFollowLeftToRight) {
    ViewFixture f(ThreeKinds());
    sPane* p = f.pane();
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(out)"));
    ASSERT_TRUE(AddTraceToList(p, nullptr, "I(R1)"));
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(out)*V(in)"));  // a unit of its own
    // The traces were added as V(out), I(R1), product; the axes read 2, 0, 1 from the left, so the
    // list becomes product, V(out), I(R1).
    AssignVariablesToAxes(p, f.data.get());
    ASSERT_EQ(p->m_NYaxes, 3);
    EXPECT_STREQ(p->m_YUnitAbbrev[0], "V");
    EXPECT_STREQ(p->m_YUnitAbbrev[1], "A");
    // The third unit's trace sits on axis 2, the outer left axis, and is listed first.
    EXPECT_EQ(p->m_traces[0].axis, 2);
    EXPECT_STREQ(p->m_traces[1].name, "V(out)");
    EXPECT_EQ(p->m_traces[1].axis, 0);
    EXPECT_STREQ(p->m_traces[2].name, "I(R1)");
    EXPECT_EQ(p->m_traces[2].axis, 1);
    EXPECT_EQ(p->m_NlabeledTraces, 3);
}

TEST(AxisAssignment, SeventeenUnitsShareTheLastAxis) {
    ViewFixture f(ThreeKinds());
    sPane* p = f.pane();
    // V(out) ** k for k = 1 .. 17 are seventeen distinct unit texts.
    for (int k = 1; k <= 17; k++) {
        std::string e = "V(out)";
        // For k = 3 the text is V(out)*V(out)*V(out). Only k = 1 is a plain data trace, the rest
        // are expressions.
        for (int j = 1; j < k; j++) e += "*V(out)";
        ASSERT_TRUE(AddTraceToList(p, nullptr, e.c_str())) << e;
    }
    AssignVariablesToAxes(p, f.data.get());
    // Sixteen is the limit. The first fifteen units keep axes 0 to 14, and everything after them
    // falls on axis 15, which loses its own unit text because it no longer stands for a single
    // unit.
    ASSERT_EQ(p->m_NYaxes, 16);
    EXPECT_STREQ(p->m_YUnitAbbrev[15], "??");
    int onLast = 0;
    for (int i = 0; i < p->m_Ntraces; i++) {
        EXPECT_LT(p->m_traces[i].axis, 16);
        EXPECT_STREQ(p->m_traces[i].units, p->m_YUnitAbbrev[p->m_traces[i].axis]);
        onLast += p->m_traces[i].axis == 15;
    }
    EXPECT_EQ(onLast, 2);  // the sixteenth and seventeenth units
    for (int a = 0; a < 15; a++) EXPECT_STRNE(p->m_YUnitAbbrev[a], "??");
}

TEST(AxisAssignment, UncompilableTraceGoesToTheUnknownAxis) {
    ViewFixture f(ThreeKinds());
    sPane* p = f.pane();
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(out)"));
    // A trace read from a settings file whose variable is gone.
    p->m_traces = static_cast<sTrace*>(trealloc(p->m_traces, 2 * sizeof(sTrace)));
    // The enlarged block's new slot holds indeterminate bytes, so a default record has to be
    // assigned before any field is set. The record is made by hand because AddTraceToList returns
    // null for text that does not compile.
    p->m_traces[1] = sTrace();
    p->m_traces[1].expression = copy("V(nowhere)");
    p->m_Ntraces = 2;
    AssignVariablesToAxes(p, f.data.get());
    EXPECT_STREQ(p->m_traces[1].units, "??");
    EXPECT_STREQ(p->m_YUnitAbbrev[p->m_traces[1].axis], "??");
}

TEST(AxisAssignment, ComplexAxesByRepresentation) {
    auto d = MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}},
                            {{{1, 0}, {1, 0}}, {{10, 0}, {0.5, -0.5}}, {{100, 0}, {0.01, -0.1}}});
    ViewFixture f(std::move(d), "frequency");
    sPane* p = f.pane();
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(out)"));
    AssignVariablesToAxes(p, f.data.get());
    EXPECT_EQ(p->m_NYaxes, 2);
    EXPECT_STREQ(p->m_YUnitAbbrev[0], "dB");
    // The degree sign is the single Latin-1 byte B0, not the two-byte UTF-8 form; the comparison
    // is byte by byte.
    EXPECT_STREQ(p->m_YUnitAbbrev[1], "\xB0");
    // Group delay takes the place of phase on the second axis, so degrees become seconds. The
    // expected text ends in a blank, and a plain "s" would not match.
    p->m_PltDel = 1;
    AssignVariablesToAxes(p, f.data.get());
    EXPECT_STREQ(p->m_YUnitAbbrev[1], "s ");
    // m_PltDel is still 1 here, yet the second axis shows the imaginary part: the delay setting
    // has no say in this representation.
    p->m_Representation = 2;
    AssignVariablesToAxes(p, f.data.get());
    EXPECT_STREQ(p->m_YUnitAbbrev[0], "V");
    EXPECT_STREQ(p->m_YUnitAbbrev[1], "iV");
    p->m_Representation = 1;
    AssignVariablesToAxes(p, f.data.get());
    // In the Nyquist representation the imaginary part is the only Y quantity. The real part moves
    // to the horizontal axis, whose unit is then the trace's and no longer that of frequency.
    EXPECT_EQ(p->m_NYaxes, 1);
    EXPECT_STREQ(p->m_YUnitAbbrev[0], "iV");
    EXPECT_STREQ(p->m_XUnitAbbrev, "V");
}

TEST(RememberedAxes, FoundIgnoringCaseButDrawnAxesExactly) {
    ViewFixture f(ThreeKinds());
    sPane* p = f.pane();
    AxisInfo fresh;
    EXPECT_STREQ(fresh.units, "uninitialized");
    EXPECT_EQ(fresh.low, 0.0);
    EXPECT_EQ(fresh.high, 1.0);
    EXPECT_EQ(fresh.grid, 0.1);
    AddTraceToList(p, nullptr, "V(out)");
    // This call alone puts "V" on drawn axis 0 and leaves a remembered record for it; the lookups
    // below depend on both.
    AutoRange(p, f.data.get(), kRangeFull);
    EXPECT_EQ(FindDrawnAxis(p, "V"), 0);
    EXPECT_EQ(FindDrawnAxis(p, "v"), -1);
    EXPECT_EQ(FindDrawnAxis(p, nullptr), -1);
    ASSERT_TRUE(FindAxis(p, "v"));
    // Both spellings must give the same record, not a second one that differs only in case.
    EXPECT_EQ(FindAxis(p, "v"), FindAxis(p, "V"));
    // A remembered scaling comes back to the axis of the same unit; one without a slot stays.
    FindAxis(p, "V")->low = -7;
    FindAxis(p, "V")->high = 9;
    // The drawn limit is overwritten so that the -7 expected below can come only from the
    // remembered record.
    p->m_Ylow[0] = 0;
    JustRestoredFixedAxis(p, f.data.get());
    EXPECT_EQ(p->m_Ylow[0], -7);
    EXPECT_EQ(p->m_Yhigh[0], 9);
    // With this slot renamed, the drawn "V" axis has no remembered scaling left, so the 3 set by
    // hand must survive the call.
    SetUnitText(p->m_fixedAxis[0].units, "A");
    p->m_Ylow[0] = 3;
    JustRestoredFixedAxis(p, f.data.get());
    EXPECT_EQ(p->m_Ylow[0], 3);
}

TEST(TraceList, AddFindRemove) {
    ViewFixture f(ThreeKinds());
    sPane* p = f.pane();
    // The result points into m_traces, an array that is reallocated and sorted, so its fields are
    // read before the next trace is added.
    sTrace* a = AddTraceToList(p, nullptr, "v(OUT)");
    ASSERT_TRUE(a);
    EXPECT_STREQ(a->name, "V(out)");  // the data set's spelling
    EXPECT_EQ(a->expression, nullptr);
    // Column 0 is time, so V(out) is column 1.
    EXPECT_EQ(a->var, 1u);
    EXPECT_EQ(AddTraceToList(p, nullptr, "V(Out)"), &p->m_traces[0]);  // same trace, nothing added
    EXPECT_EQ(p->m_Ntraces, 1);
    sTrace* e = AddTraceToList(p, nullptr, "V(out)-V(in)");
    ASSERT_TRUE(e);
    // A trace has either a name, when it is a data column, or an expression, when it is computed;
    // the other field stays null.
    EXPECT_EQ(e->name, nullptr);
    EXPECT_STREQ(e->expression, "V(out)-V(in)");
    EXPECT_EQ(AddTraceToList(p, nullptr, "V(out)+"), nullptr);  // does not compile
    EXPECT_EQ(AddTraceToList(p, nullptr, ""), nullptr);
    EXPECT_EQ(p->m_Ntraces, 2);
    // Unlike AddTraceToList, this adds a trace that is already listed, so the count goes from 2 to
    // 3 with V(out) at indexes 0 and 2.
    EXPECT_TRUE(FourceAddTraceToList(p, nullptr, "V(out)"));
    EXPECT_EQ(p->m_Ntraces, 3);
    EXPECT_TRUE(IsNativeDataTrace(f.data.get(), "TIME"));
    EXPECT_FALSE(IsNativeDataTrace(f.data.get(), "V(out)-V(in)"));

    // Cursor 0 on trace 0 is switched off; cursor 1 on trace 2 moves to trace 1.
    p->m_cursors[0].m_state = kCursorOn | kCursorAttached;
    p->m_cursors[0].m_trace = 0;
    p->m_cursors[1].m_state = kCursorOn | kCursorAttached;
    p->m_cursors[1].m_trace = 2;
    // Records behind the removed one shift down by one. Cursor 1 has to follow from 2 to 1, or it
    // would point past the end of the two that are left.
    RemoveTraceFromList(p, 0);
    EXPECT_EQ(p->m_Ntraces, 2);
    EXPECT_EQ(p->m_cursors[0].m_state & (kCursorOn | kCursorAttached), 0u);
    EXPECT_EQ(p->m_cursors[1].m_trace, 1);
    EXPECT_TRUE(AlreadyOnlyPlottedTrace(p, "x") == false);
}

TEST(TraceList, ReInitKeepsColoursAndDropsLostVariables) {
    ViewFixture f(ThreeKinds());
    sPane* p = f.pane();
    // The colour is or-ed in so that bits already present in flags are kept.
    AddTraceToList(p, nullptr, "V(out)")->flags |= 5 | kUserColor;
    AddTraceToList(p, nullptr, "V(in)")->flags |= 7;
    auto t = Ramp(5, 0, 1e-3);
    auto next = Transient({{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}}, {t, Ramp(5, 0, 1)});
    f.view.m_data = next.get();
    // The new set has no V(in), so that trace goes, while V(out) is found again and keeps its
    // colour 5 together with the user-colour mark.
    ReInitPane(p, next.get());
    ASSERT_EQ(p->m_Ntraces, 1);
    EXPECT_STREQ(p->m_traces[0].name, "V(out)");
    EXPECT_EQ(p->m_traces[0].flags & kColorBits, 5u | kUserColor);
    EXPECT_TRUE(p->m_traces[0].flags & VAR_VOLTAGE);
    // The view holds a plain pointer. next is declared after f and so is destroyed first; without
    // this line the view would be left pointing at a freed data set.
    f.view.m_data = f.data.get();
}

TEST(TraceList, ComplexExpressionStartsWithoutColour) {
    auto d = MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}},
                            {{{1, 0}, {1, 0}}, {{10, 0}, {0.5, -0.5}}});
    ViewFixture f(std::move(d), "frequency");
    f.view.AddPane();
    // The same expression gets a colour in pane 0, so the zero expected in pane 1 shows that
    // nothing is taken over from there.
    AddTraceToList(f.pane(0), nullptr, "2*V(out)")->flags = 6;
    sTrace* t = AddTraceToList(f.pane(1), nullptr, "2*V(out)");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->flags, 0u);
}

TEST(PaneSetUp, ComplexAndRealDefaults) {
    auto d = MakeComplexSet("FFT of time domain data", {{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}},
                            {{{1, 0}, {1, 0}}, {{10, 0}, {0.5, -0.5}}});
    ViewFixture f(std::move(d), "frequency");
    const sPane* p = f.pane();
    EXPECT_EQ(p->m_LogX, 1);
    // Mode 2 is the decibel scale.
    EXPECT_EQ(p->m_LogY[0], 2);
    EXPECT_EQ(p->m_PltMag, 1);
    // Phase is off for this FFT set, whereas the AC set in ComplexAxesByRepresentation gets a
    // phase axis.
    EXPECT_EQ(p->m_PltPhi, 0);
    EXPECT_EQ(p->m_PltPhiWrapped, 1);
    // The whole state is compared, not a masked bit: the cursor starts switched off and
    // unattached, with just the left axis chosen.
    EXPECT_EQ(p->m_cursors[0].m_state, kCursorLeftAxis);
    EXPECT_STREQ(p->m_XUnitAbbrev, "Hz");
    ViewFixture r(ThreeKinds());
    EXPECT_EQ(r.pane()->m_LogX, 0);
    EXPECT_STREQ(r.pane()->m_XUnitAbbrev, "s");
    // No trace has been added, so the horizontal range comes from the time column alone.
    EXPECT_NEAR(r.pane()->m_Xhigh, 1e-3, 1e-15);
}

TEST(Annotations, ChangeUnitsKeepsPixelHeight) {
    ViewFixture f(ThreeKinds());
    sPane* p = f.pane();
    p->m_NYaxes = 2;
    SetUnitText(p->m_YUnitAbbrev[0], "V");
    SetUnitText(p->m_YUnitAbbrev[1], "A");
    p->m_Yscale[0] = 10;
    p->m_Yoffset[0] = 5;
    p->m_Yscale[1] = 1000;
    p->m_Yoffset[1] = -20;
    char units[kUnitTextSize] = "V";
    ViewPoint a{0, 2}, b{1, 3};
    // A pixel is y * scale + offset. For a that is 2 * 10 + 5 = 25 on the "V" axis, so on the "A"
    // axis y becomes (25 + 20) / 1000 = 0.045; b gives 35 and 0.055. The unit text is rewritten in
    // place.
    ChangeAnnoUnits(p, "A", units, &a, &b);
    EXPECT_STREQ(units, "A");
    EXPECT_DOUBLE_EQ(a.y * 1000 - 20, 2 * 10 + 5);
    EXPECT_DOUBLE_EQ(b.y * 1000 - 20, 3 * 10 + 5);
    ChangeAnnoUnits(p, "W", units, &a, &b);  // no such axis: nothing changes
    EXPECT_STREQ(units, "A");
}

}  // namespace
