// The viewer's dialogs driven offscreen over the viewer's fixture data files: each opened the
// way the plot opens it, driven through its controls, and its answer applied to the panes
// (OK applies, Cancel leaves the plot as it was); the trace filter against a table; the FFT
// and export dialogs write files that read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../../waveform/plotexprdata.h"
#include "plotdlgfixture.h"
#include "dialogs/qt/annoteditors.h"
#include "dialogs/qt/axisdialogs.h"
#include "dialogs/qt/eyediagramdialog.h"
#include "dialogs/qt/exportdialog.h"
#include "dialogs/qt/fftdialogs.h"
#include "dialogs/qt/plotexpreditor.h"
#include "dialogs/qt/plotmenu.h"
#include "dialogs/qt/stepseldialog.h"
#include "dialogs/qt/tracedialog.h"
#include "dialogs/qt/traceintegration.h"
#include "dialogs/traceintegral.h"
#include "foundation/engineering.h"
#include "platform/alerts.h"
#include "viewer/annot.h"
#include "viewer/paneengine.h"
#include "viewer/waveformdoc.h"
#include "waveform/rawdataset.h"

namespace {

::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// ---- Add traces --------------------------------------------------------------------------------

TEST(TraceFilter, TheListAgainstATableOfFilters) {
    auto set = MakeRealSet("Transient Analysis",
                           {{"time", 0}, {"V(out)", 0}, {"V(vout2)", 0}, {"V(o1)", 0}, {"V(n1)", 0},
                            {"V(x1)", 0}, {"V(n11)", 0}, {"V(n12)", 0}, {"I(X1:a)", 0}, {"axyb", 0}},
                           std::vector<std::vector<double>>(10, {0.0, 1.0}));
    QWidget owner;
    AddTrace d(&owner);
    d.m_rawSimData = set.get();
    d.runSheet(nullptr);
    d.UpdateGUIfromData();
    struct Case {
        const char* filter;
        bool wildcards;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"out", true, {"V(out)", "V(vout2)"}},
        {"V(o*)", true, {"V(out)", "V(o1)"}},
        {"V(?1)", true, {"V(o1)", "V(n1)", "V(x1)"}},
        {"a?*b", true, {"axyb"}},
        {"", true, {"time", "V(out)", "V(vout2)", "V(o1)", "V(n1)", "V(x1)", "V(n11)", "V(n12)", "I(X1:a)", "axyb"}},
        // Without wildcard mode the pattern "*" does not reach across ':'.
        {"", false, {"time", "V(out)", "V(vout2)", "V(o1)", "V(n1)", "V(x1)", "V(n11)", "V(n12)", "axyb"}},
    };
    for (const Case& c : cases) {
        d.m_asterisksMatch->setChecked(c.wildcards);
        d.m_filter->setText(c.filter);
        EXPECT_EQ(d.m_collection->Content(), c.listed) << c.filter << " " << c.wildcards;
    }
    d.OnCancel();
}

TEST_F(PlotDialogsTest, AddTraceClicksTypesAndAddsOnlyOnOK) {
    Open("flat5");
    dialogs->AddTraces();
    AddTrace* d = dialogs->m_theAddTrace;
    ASSERT_TRUE(d && d->isRunning());
    // A click appends a name, with a blank unless the line ends in an operator.
    auto click = [&](const char* name) {
        const auto items = d->m_collection->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        d->m_collection->clearSelection();
        QTest::mouseClick(d->m_collection->viewport(), Qt::LeftButton, {},
                          d->m_collection->visualItemRect(items[0]).center());
    };
    d->m_expressions->setText("V(in)-");
    click("V(out)");
    EXPECT_EQ(d->m_expressions->text(), "V(in)-V(out)");
    d->m_expressions->setText("V(in)");
    click("V(out)");
    EXPECT_EQ(d->m_expressions->text(), "V(in) V(out)");
    // An expression that does not compile: its message, that expression selected, nothing added.
    const uint32_t history = doc.m_view.m_histIdx;
    d->m_expressions->setText("  V(in) V(nowhere)");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_TRUE(d->isRunning());
    EXPECT_FALSE(d->m_errorText->text().isEmpty());
    EXPECT_EQ(d->m_expressions->selectedText(), "V(nowhere)");
    EXPECT_EQ(pane()->m_Ntraces, 0);
    // Cancel adds nothing and takes no undo step.
    QTest::mouseClick(d->m_cancelButton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    EXPECT_EQ(pane()->m_Ntraces, 0);
    EXPECT_EQ(doc.m_view.m_histIdx, history);
    // Two expressions add two traces.
    dialogs->AddTraces();
    EXPECT_TRUE(d->m_expressions->text().isEmpty());
    d->m_expressions->setText("V(in) V(out) * 2");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    ASSERT_EQ(pane()->m_Ntraces, 2);
    EXPECT_STREQ(TraceText(pane()->m_traces[1]), "V(out)*2");
    EXPECT_EQ(d->m_N, 0);  // the results are freed once added
    // A double click on a name accepts at once, with the name appended.
    dialogs->AddTraces();
    d->m_collection->doItemsLayout();
    const auto items = d->m_collection->findItems("V(drv)", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    QTest::mouseDClick(d->m_collection->viewport(), Qt::LeftButton, {},
                       d->m_collection->visualItemRect(items[0]).center());
    EXPECT_FALSE(d->isRunning());
    ASSERT_EQ(pane()->m_Ntraces, 3);
    EXPECT_STREQ(TraceText(pane()->m_traces[2]), "V(drv)");
}

// ---- The vertical axis of real data ----------------------------------------------------------------

TEST_F(PlotDialogsTest, VerticalAxisChecksAppliesAndAutoranges) {
    Open("flat5", {"V(out)"});
    sPane* p = pane();
    const double low = p->m_Ylow[0], high = p->m_Yhigh[0];
    const uint32_t history = doc.m_view.m_histIdx;
    dialogs->OpenVertical(p, 0);
    VerticalPlotLimits* d = dialogs->m_theVerticalPlotLimits;
    ASSERT_TRUE(d->isRunning());
    // OK without a change: code 0, no undo step.
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    EXPECT_EQ(doc.m_view.m_histIdx, history);
    EXPECT_EQ(p->m_Ylow[0], low);
    // Refused values keep the sheet open with their message.
    struct Bad {
        const char *bottom, *top;
        bool log;
        const char* message;
    };
    const Bad bad[] = {
        {"2", "1", false, "Bottom limit, 2, specified greater than top limit, 1"},
        {"1m", "0.001", false, "Bottom limit, 0.001, specified same as than top."},
        {"0", "10", true, "Bottom logarithmic limit must be positive definate."},
        {"-1", "0", true, "Logarithmic limits must be positive definate."},
    };
    for (const Bad& b : bad) {
        dialogs->OpenVertical(p, 0);
        d->m_logButton->setChecked(b.log);
        d->m_log = b.log;
        Type(d->m_botField, b.bottom);
        Type(d->m_topField, b.top);
        alerts.clear();
        QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
        EXPECT_TRUE(d->isRunning()) << b.message;
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0], b.message);
        d->OnCancel();
        EXPECT_EQ(p->m_Ylow[0], low);
        EXPECT_EQ(p->m_Yhigh[0], high);
    }
    // A change applies with one undo step; a negative tick is stored as its magnitude.
    dialogs->OpenVertical(p, 0);
    Type(d->m_botField, "-1");
    Type(d->m_topField, "6");
    Type(d->m_tickField, "-0.5");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    EXPECT_EQ(p->m_Ylow[0], -1);
    EXPECT_EQ(p->m_Yhigh[0], 6);
    EXPECT_EQ(p->m_Ygrid[0], 0.5);
    EXPECT_EQ(doc.m_view.m_histIdx, history + 1);
    // Auto gives the axis back its fitted limits.
    dialogs->OpenVertical(p, 0);
    QTest::mouseClick(d->m_autoButton, Qt::LeftButton);
    EXPECT_EQ(p->m_Ylow[0], low);
    EXPECT_EQ(p->m_Yhigh[0], high);
    // Auto that changes nothing adds no undo step.
    const uint32_t before = doc.m_view.m_histIdx;
    dialogs->OpenVertical(p, 0);
    QTest::mouseClick(d->m_autoButton, Qt::LeftButton);
    EXPECT_EQ(doc.m_view.m_histIdx, before);
}

TEST_F(PlotDialogsTest, VerticalLogSwitchKeepsOrRepairsLimits) {
    Open("flat5", {"V(out)"});
    sPane* p = pane();
    p->m_Ylow[0] = 1, p->m_Yhigh[0] = 100;
    dialogs->OpenVertical(p, 0);
    VerticalPlotLimits* d = dialogs->m_theVerticalPlotLimits;
    d->m_logButton->click();
    EXPECT_EQ(CaseEngAtof(FieldText(d->m_botField).c_str()), 1);
    EXPECT_EQ(CaseEngAtof(FieldText(d->m_topField).c_str()), 100);
    EXPECT_EQ(d->m_tickField->text(), kTickNA);
    EXPECT_FALSE(d->m_tickField->isEnabled());
    d->OnCancel();
    p->m_Ylow[0] = -1, p->m_Yhigh[0] = 1;
    dialogs->OpenVertical(p, 0);
    d->m_logButton->click();
    EXPECT_GT(CaseEngAtof(FieldText(d->m_botField).c_str()), 0);
    d->OnCancel();
    EXPECT_EQ(p->m_Ylow[0], -1);
}

}  // namespace
