// The horizontal axis dialog with its eye-diagram settings and the axis dialogs of complex
// plots, opened over the viewer's fixtures as a right click opens them; their answers applied.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <cmath>

#include "dialogs/qt/axisdialogs.h"
#include "dialogs/qt/eyediagramdialog.h"
#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "plotdlgfixture.h"

namespace {

double Value(const QLineEdit* f) { return CaseEngAtof(FieldText(f).c_str()); }

TEST_F(PlotDialogsTest, HorizontalAxisChecksAndApplies) {
    Open("flat5", {"V(out)"});
    sPane* p = pane();
    p->m_Xlow = 0, p->m_Xhigh = 1e-3;
    dialogs->OpenHorizontal(p);
    HorizontalPlotLimits* d = dialogs->m_theHorizontalPlotLimits;
    ASSERT_TRUE(d->isRunning());
    EXPECT_EQ(d->m_horzForward, 1);
    EXPECT_EQ(d->m_title->text(), "Horizontal Axis Manual Plot Limits");
    // The eye-diagram button: shown for a transient, disabled while the quantity is another.
    EXPECT_FALSE(d->m_eyeButton->isHidden());
    Type(d->m_quantityField, "V(in)");
    EXPECT_FALSE(d->m_eyeButton->isEnabled());
    EXPECT_FALSE(d->m_leftField->isEnabled());  // a new quantity's limits come with the fit
    Type(d->m_quantityField, "time");
    EXPECT_TRUE(d->m_eyeButton->isEnabled());
    // A left limit after the right one is refused.
    Type(d->m_leftField, "2m");
    alerts.clear();
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_TRUE(d->isRunning());
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back().rfind("Left plot limit, 0.002, should be less than right plot limit, 0.001", 0), 0u)
        << alerts.back();
    // Cancel leaves the pane.
    d->OnCancel();
    EXPECT_EQ(p->m_Xhigh, 1e-3);
    // "Ohm" shows as the Omega sign while typing.
    dialogs->OpenHorizontal(p);
    Type(d->m_leftField, "1ohm");
    EXPECT_EQ(d->m_leftField->text(), QString("1") + QChar(0x03A9));
    EXPECT_EQ(FieldText(d->m_leftField), "1Ohm");
    d->OnCancel();
    // The abscissa's name is no parametric quantity; new limits apply with one undo step.
    const uint32_t history = doc.m_view.m_histIdx;
    dialogs->OpenHorizontal(p);
    Type(d->m_quantityField, "time");
    Type(d->m_leftField, "0.1m");
    Type(d->m_rightField, "0.5m");
    Type(d->m_tickField, "0.1m");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    EXPECT_DOUBLE_EQ(p->m_Xlow, 1e-4);
    EXPECT_DOUBLE_EQ(p->m_Xhigh, 5e-4);
    EXPECT_EQ(p->m_Parametric, nullptr);
    EXPECT_EQ(doc.m_view.m_histIdx, history + 1);
    // A parametric quantity that does not compile says so in the title and selects itself.
    dialogs->OpenHorizontal(p);
    Type(d->m_quantityField, "V(nowhere)");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_TRUE(d->isRunning());
    EXPECT_NE(d->m_title->text(), "Horizontal Axis Manual Plot Limits");
    EXPECT_EQ(d->m_quantityField->selectedText(), "V(nowhere)");
    d->OnCancel();
    EXPECT_EQ(p->m_Parametric, nullptr);
}

TEST_F(PlotDialogsTest, HorizontalReversedTickAndLogarithmicScale) {
    Open("flat5", {"V(out)"});
    sPane* p = pane();
    // A reversed axis takes a negative tick without a word.
    p->m_Xlow = 1, p->m_Xhigh = 0;
    dialogs->OpenHorizontal(p);
    HorizontalPlotLimits* d = dialogs->m_theHorizontalPlotLimits;
    EXPECT_EQ(d->m_horzForward, -1);
    EXPECT_FALSE(d->m_logButton->isEnabled());
    Type(d->m_tickField, "1u");
    alerts.clear();
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    EXPECT_DOUBLE_EQ(p->m_Xgrid, -1e-6);
    // Log on with limits a decade and more apart keeps them; over 1.5 decades the tick is N/A.
    p->m_Xlow = 1e-6, p->m_Xhigh = 1e-3;
    dialogs->OpenHorizontal(p);
    d->m_logButton->click();
    EXPECT_DOUBLE_EQ(Value(d->m_leftField), 1e-6);
    EXPECT_DOUBLE_EQ(Value(d->m_rightField), 1e-3);
    EXPECT_EQ(d->m_tickField->text(), kTickNA);
    EXPECT_FALSE(d->m_tickField->isEnabled());
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_EQ(p->m_LogX, 1);
    EXPECT_EQ(p->m_Xgrid, 0);  // "-- N/A --" reads as 0
    // Opened logarithmic over more than a decade, the tick shows "-- N/A --".
    dialogs->OpenHorizontal(p);
    EXPECT_EQ(d->m_tickField->text(), kTickNA);
    d->OnCancel();
    // From 0 the limits become whole decades around the data.
    p->m_LogX = 0, p->m_Xlow = 0, p->m_Xhigh = 1e-3;
    dialogs->OpenHorizontal(p);
    d->m_logButton->click();
    const double l = Value(d->m_leftField), r = Value(d->m_rightField);
    EXPECT_GT(l, 0);
    EXPECT_NEAR(std::log10(l), std::round(std::log10(l)), 1e-9);
    EXPECT_NEAR(std::log10(r), std::round(std::log10(r)), 1e-9);
    d->OnCancel();
}

TEST_F(PlotDialogsTest, EyeDiagramChecksCancelAndApply) {
    Open("eye", {"V(out)"});
    sPane* p = pane();
    dialogs->OpenHorizontal(p);
    HorizontalPlotLimits* d = dialogs->m_theHorizontalPlotLimits;
    d->m_baudrate = 0;
    QTest::mouseClick(d->m_eyeButton, Qt::LeftButton);
    EyeDiagram* e = d->m_theEyeDiagram;
    ASSERT_TRUE(e && e->isRunning());
    EXPECT_EQ(e->m_NoEyesField->text(), "2");  // a stored 0 shows as 2
    EXPECT_FALSE(e->m_baudField->isEnabled());
    // The checks apply whether or not the eye diagram is on, in their order.
    struct Bad {
        const char *baud, *delay, *eyes, *start, *end;
        std::string message;
    };
    const std::string end = Formatted("%g", d->m_TeyeEndMax);
    const Bad bad[] = {
        {"1Meg", "0", "2", "1", "2", "Tstart, 1, should be before the end of simulation data, " + end},
        {"1Meg", "2u", "2", "0", "1u", "The magnitude of the delay, 2e-06, should be less than a period, 1e-06"},
        {"0", "0", "2", "0", "1u", "The baud rate, 0, should be positive-definite."},
        {"1Meg", "0", "0", "0", "1u", "The number of displayed eyes(periods), 0, should be one or more."},
    };
    for (const Bad& b : bad) {
        e->m_baudField->setText(b.baud);
        e->m_delayField->setText(b.delay);
        e->m_NoEyesField->setText(b.eyes);
        e->m_TstartField->setText(b.start);
        e->m_TendField->setText(b.end);
        alerts.clear();
        QTest::mouseClick(e->m_OKbutton, Qt::LeftButton);
        EXPECT_TRUE(e->isRunning()) << b.message;
        ASSERT_EQ(alerts.size(), 1u) << b.message;
        EXPECT_EQ(alerts[0], b.message);
    }
    // Cancel after switching on puts the owner's switch and values back.
    e->m_enabled->click();
    EXPECT_TRUE(d->m_isEyeDiagram);
    e->OnCancel();
    EXPECT_FALSE(d->m_isEyeDiagram);
    EXPECT_EQ(d->m_baudrate, 0);
    // Switched on with good values, and the axis dialog confirmed: the pane is an eye diagram.
    QTest::mouseClick(d->m_eyeButton, Qt::LeftButton);
    e->m_enabled->click();
    Type(e->m_baudField, "1K");
    Type(e->m_delayField, "-0.5u");
    Type(e->m_NoEyesField, "3");
    Type(e->m_TstartField, "0");
    Type(e->m_TendField, Formatted("%g", d->m_TeyeEndMax).c_str());
    QTest::mouseClick(e->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(e->isRunning());
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    EXPECT_EQ(p->m_EyeDiagram, 1);
    EXPECT_EQ(p->m_EyeBaudRate, 1000);
    EXPECT_DOUBLE_EQ(p->m_EyeBitTime, 1e-3);
    EXPECT_EQ(p->m_NeyeDiagPeriods, 3);
    EXPECT_DOUBLE_EQ(p->m_EyeDiagDelay, -0.5e-6);
}

TEST_F(PlotDialogsTest, LeftComplexAxisRepresentationScalesAndAnswers) {
    Open("lowpass", {"V(out)"});
    sPane* p = pane();
    // A linear Bode magnitude from 1m to 1.
    p->m_Representation = 0, p->m_LogY[0] = 0, p->m_Ylow[0] = 1e-3, p->m_Yhigh[0] = 1, p->m_Ygrid[0] = 0.1;
    dialogs->OpenLeftCplx(p);
    LeftCplxPlotLimits* d = dialogs->m_theLeftCplxPlotLimits;
    ASSERT_TRUE(d->isRunning());
    // Choosing Bode selects decibels and converts the limits (about 0 and -60 dB, rounded).
    d->m_combo->setCurrentIndex(0);
    d->OnPopUp();
    EXPECT_EQ(d->m_radioButtons->checkedId(), 2);
    EXPECT_LE(Value(d->m_botField), -60);
    EXPECT_GT(Value(d->m_botField), -70);
    EXPECT_GE(Value(d->m_topField), 0);
    EXPECT_LT(Value(d->m_topField), 10);
    // Linear to logarithmic: 0.003 and 20 become 0.001 and 100.
    d->OnCancel();
    p->m_Ylow[0] = 0.003, p->m_Yhigh[0] = 20;
    dialogs->OpenLeftCplx(p);
    d->m_radioButtons->button(1)->click();
    EXPECT_DOUBLE_EQ(Value(d->m_botField), 0.001);
    EXPECT_DOUBLE_EQ(Value(d->m_topField), 100);
    EXPECT_EQ(d->m_tickField->text(), kTickNA);
    // A negative linear bottom in Bode is refused; 0 is taken.
    d->m_radioButtons->button(0)->click();
    Type(d->m_botField, "-1");
    alerts.clear();
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "In Bode representation, the magnitude is ploted, and the bottom limit must not be negative.");
    Type(d->m_botField, "0");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    EXPECT_EQ(p->m_Ylow[0], 0);
    // Decibel limits are stored as magnitudes: 0 and -40 dB give 1 and 0.01.
    dialogs->OpenLeftCplx(p);
    d->m_radioButtons->button(2)->click();
    Type(d->m_topField, "0");
    Type(d->m_botField, "-40");
    Type(d->m_tickField, "10");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    EXPECT_EQ(p->m_LogY[0], 2);
    EXPECT_DOUBLE_EQ(p->m_Yhigh[0], 1);
    EXPECT_DOUBLE_EQ(p->m_Ylow[0], 0.01);
    // In Nyquist the scale is linear and disabled, and so is do-not-plot.
    dialogs->OpenLeftCplx(p);
    d->m_combo->setCurrentIndex(1);
    d->OnPopUp();
    EXPECT_EQ(d->m_radioButtons->checkedId(), 0);
    EXPECT_FALSE(d->m_radioButtons->button(1)->isEnabled());
    EXPECT_FALSE(d->m_doNotPlot->isEnabled());
    d->OnCancel();
    EXPECT_EQ(p->m_Representation, 0);
    // In Cartesian form the limits stay as typed (the scale is linear already).
    p->m_LogY[0] = 0;
    dialogs->OpenLeftCplx(p);
    d->m_combo->setCurrentIndex(2);
    d->OnPopUp();
    Type(d->m_topField, "3");
    EXPECT_EQ(d->m_topField->text(), "3");
    d->OnCancel();
    // A logarithmic scale for a bottom that is not positive takes six decades below the top.
    p->m_Ylow[0] = -1, p->m_Yhigh[0] = 10;
    dialogs->OpenLeftCplx(p);
    d->m_radioButtons->button(1)->click();
    EXPECT_DOUBLE_EQ(Value(d->m_botField), 1e-5);
    EXPECT_DOUBLE_EQ(Value(d->m_topField), 10);
    d->OnCancel();
    // Don't Plot Magnitude (allowed while the phase is plotted) switches the magnitude off.
    p->m_PltPhi = 1;
    dialogs->OpenLeftCplx(p);
    ASSERT_TRUE(d->m_doNotPlot->isEnabled());
    QTest::mouseClick(d->m_doNotPlot, Qt::LeftButton);
    EXPECT_EQ(p->m_PltMag, 0);
}

TEST_F(PlotDialogsTest, RightComplexAxisChoicesAndAnswers) {
    Open("lowpass", {"V(out)"});
    sPane* p = pane();
    p->m_Representation = 0, p->m_PltMag = 1, p->m_PltPhi = 1, p->m_PltDel = 0;
    dialogs->OpenRightCplx(p);
    RightCplxPlotLimits* d = dialogs->m_theRightCplxPlotLimits;
    EXPECT_FALSE(d->m_representationBox->isHidden());
    EXPECT_EQ(d->m_doNotPlot->text(), "Don't Plot the Phase");
    // OK without a change is code 0: nothing is written, no undo step.
    const uint32_t history = doc.m_view.m_histIdx;
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_EQ(doc.m_view.m_histIdx, history);
    // The group delay instead of the phase.
    dialogs->OpenRightCplx(p);
    d->m_radioButtons->button(1)->click();
    EXPECT_EQ(d->m_doNotPlot->text(), "Don't Plot the Group Delay");
    EXPECT_FALSE(d->m_unravel->isEnabled());
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_EQ(p->m_PltDel, 1);
    EXPECT_EQ(p->m_PltPhi, 1);
    // Don't plot: phase and delay off.
    dialogs->OpenRightCplx(p);
    QTest::mouseClick(d->m_doNotPlot, Qt::LeftButton);
    EXPECT_EQ(p->m_PltPhi, 0);
    EXPECT_EQ(p->m_PltDel, 0);
    // A Cartesian pane has no phase or delay choice.
    p->m_Representation = 2, p->m_PltReal = 1, p->m_PltImag = 1;
    dialogs->OpenRightCplx(p);
    EXPECT_TRUE(d->m_representationBox->isHidden());
    EXPECT_EQ(d->m_doNotPlot->text(), "Don't Plot the Imaginary Part");
    d->OnCancel();
}

}  // namespace
