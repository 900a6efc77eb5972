// The dialogs that write files: the FFT dialog (spectrum and window preview), the inverse FFT
// dialog and the data export, each driven offscreen; what they write reads back.
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <cmath>
#include <fstream>
#include <sstream>

#include "dialogs/dataexport.h"
#include "dialogs/qt/exportdialog.h"
#include "dialogs/qt/fftdialogs.h"
#include "dialogs/qt/tracedialog.h"
#include "plotdlgfixture.h"
#include "waveform/stepinfo.h"

namespace {

std::unique_ptr<CRawSimDataSet> ReadSet(const std::string& path) {
    auto set = std::make_unique<CRawSimDataSet>();
    std::snprintf(set->m_path, sizeof set->m_path, "%s", path.c_str());
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    const bool ok = set->ReadRawSimDataSet(f);
    std::fclose(f);
    return ok ? std::move(set) : nullptr;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Select(TraceCollectionView* list, const char* name) {
    list->clearSelection();
    for (QListWidgetItem* item : list->findItems(name, Qt::MatchExactly)) item->setSelected(true);
}

TEST_F(PlotDialogsTest, FftDialogChecksAndWritesASpectrumThatReadsBack) {
    Open("eye", {"V(in)"});
    dialogs->OnFFT();
    SelectDFFT* d = dialogs->m_theSelectDFFT;
    ASSERT_TRUE(d && d->isRunning());
    // Defaults, and the plotted trace preselected.
    EXPECT_EQ(d->m_NpointsField->text(), "65536");
    EXPECT_EQ(d->m_pointStepper->value(), 16);
    EXPECT_EQ(d->m_Nsmooth->text(), "3");
    EXPECT_EQ(d->m_windowCombo->count(), 21);
    EXPECT_TRUE(d->m_previewWindow->isHidden());
    EXPECT_EQ(d->m_collection->SelectedNames(), std::vector<std::string>{"V(in)"});
    // 15 points are refused; typing 1000 moves the stepper to 2^10 but keeps 1000.
    Type(d->m_NpointsField, "15");
    alerts.clear();
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Please use more frequency bins than 15");
    Type(d->m_NpointsField, "1000");
    EXPECT_EQ(d->m_pointStepper->value(), 10);
    EXPECT_EQ(d->m_NpointsField->text(), "1000");
    // Kaiser-Bessel shows its beta of 7; a Tukey alpha of 1 is refused.
    d->m_windowCombo->setCurrentIndex(14);
    d->UpdateComboDetails();
    EXPECT_EQ(d->m_betaLabel->text(), "beta:");
    EXPECT_EQ(d->m_beta->text(), "7");
    EXPECT_FALSE(d->m_previewWindow->isHidden());
    d->m_windowCombo->setCurrentIndex(19);
    d->UpdateComboDetails();
    Type(d->m_beta, "1");
    alerts.clear();
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Tukey Parameter Alpha, 1, should between 0. and 1.");
    // Nothing selected.
    d->m_windowCombo->setCurrentIndex(0);
    d->UpdateComboDetails();
    d->m_collection->clearSelection();
    alerts.clear();
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "No traces have been selected.");
    // Without a window, 1000 points give bins 0 to 499; the file opens as a waveform document.
    Select(d->m_collection, "V(in)");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (dir / "eye.fft").string());
    auto fft = ReadSet(opened[0]);
    ASSERT_TRUE(fft);
    EXPECT_TRUE(fft->IsComplex());
    EXPECT_EQ(fft->m_nPoints, 500u);
    ASSERT_EQ(fft->m_nVars, 2u);
    EXPECT_STREQ(fft->m_vars[1].displayName, "V(in)");
    WaveformDocument reopened;
    EXPECT_TRUE(reopened.OpenWaveFile(opened[0].c_str()));
    // Cancel writes nothing.
    opened.clear();
    dialogs->OnFFT();
    d->OnCancel();
    EXPECT_TRUE(opened.empty());
}

TEST_F(PlotDialogsTest, FftPreviewWritesTheWindowBesideTheData) {
    Open("eye", {"V(in)"});
    dialogs->OnFFT();
    SelectDFFT* d = dialogs->m_theSelectDFFT;
    d->m_windowCombo->setCurrentIndex(14);
    d->UpdateComboDetails();
    Type(d->m_NpointsField, "64");
    QTest::mouseClick(d->m_previewWindow, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (dir / "Kaiser-Bessel_7.raw").string());
    auto preview = ReadSet(opened[0]);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->m_nPoints, 64u);
    EXPECT_TRUE(d->isRunning());  // the preview keeps the dialog open
    d->OnCancel();
}

TEST_F(PlotDialogsTest, InverseFftDialogWritesImpulseResponses) {
    Open("lowpass", {"V(out)"});
    dialogs->OnFFT();
    SelectCplxDFFT* d = dialogs->m_theSelectCplxDFFT;
    ASSERT_TRUE(d && d->isRunning());
    EXPECT_EQ(d->m_collection->SelectedNames(), std::vector<std::string>{"V(out)"});
    Type(d->m_NpointsField, "15");
    alerts.clear();
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Please use more frequency bins than 15");
    Type(d->m_NpointsField, "16");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (dir / "lowpass.imp").string());
    auto imp = ReadSet(opened[0]);
    ASSERT_TRUE(imp);
    EXPECT_FALSE(imp->IsComplex());
    EXPECT_EQ(imp->m_nPoints, 17u);  // N + 1 points
}

TEST_F(PlotDialogsTest, ExportWritesATableThatReadsBackAndAsksBeforeOverwriting) {
    Open("stepped", {"V(out)"});
    dialogs->OnExport();
    DataExportTool* d = dialogs->m_theDataExportTool;
    ASSERT_TRUE(d && d->isRunning());
    EXPECT_EQ(FieldText(d->m_fileField), (dir / "stepped.txt").string());
    EXPECT_TRUE(d->m_format->isHidden());  // real data
    EXPECT_EQ(d->m_collection->SelectedNames(), std::vector<std::string>{"V(out)"});
    // Nothing selected, then an unwritable path.
    d->m_collection->clearSelection();
    alerts.clear();
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "No data traces are selected for export.");
    Select(d->m_collection, "V(out)");
    d->m_fileField->setText((dir / "no" / "such" / "x.txt").c_str());
    alerts.clear();
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_TRUE(d->isRunning());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Trouble creating that output file.");
    // Written: a header, then every step after its "Step Information" line, the values as read.
    const std::string out = (dir / "stepped.txt").string();
    d->m_fileField->setText(out.c_str());
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    CRawSimDataSet* set = doc.m_rawSimData;
    std::istringstream text(Slurp(out));
    std::string line;
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_EQ(line, std::string(set->m_vars[0].displayName) + "\tV(out)");
    uint32_t outVar = 0;
    for (uint32_t v = 1; v < set->m_nVars; v++)
        if (std::string(set->m_vars[v].displayName) == "V(out)") outVar = v;
    ASSERT_GT(outVar, 0u);
    uint64_t p = 0;
    int steps = 0;
    while (std::getline(text, line)) {
        if (line.rfind("Step Information: ", 0) == 0) {
            steps++;
            continue;
        }
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%lf", &x, &y), 2) << line;
        // A point that repeats the scale of the one before it gives no row.
        while (p > 0 && p < set->m_nPoints && set->RealValue(0, p) == set->RealValue(0, p - 1)) p++;
        ASSERT_LT(p, set->m_nPoints);
        EXPECT_DOUBLE_EQ(x, set->RealValue(0, p)) << p;
        // Values of single-precision data are written with 7 digits.
        EXPECT_NEAR(y, set->RealValue(outVar, p), 1e-6 * std::fabs(set->RealValue(outVar, p)) + 1e-12) << p;
        p++;
    }
    while (p > 0 && p < set->m_nPoints && set->RealValue(0, p) == set->RealValue(0, p - 1)) p++;
    EXPECT_EQ(p, set->m_nPoints);
    EXPECT_EQ(steps, doc.m_stepinfo->nRuns);
    // Again: the overwrite question; No keeps the dialog open, Yes writes.
    dialogs->OnExport();
    d->m_fileField->setText(out.c_str());
    std::ofstream(out) << "old";
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    ASSERT_TRUE(d->m_theVerifyWantBUSed && d->m_theVerifyWantBUSed->isRunning());
    d->m_theVerifyWantBUSed->endSheet(0);
    EXPECT_TRUE(d->isRunning());
    EXPECT_EQ(Slurp(out), "old");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    QTest::mouseClick(d->m_theVerifyWantBUSed->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    EXPECT_NE(Slurp(out), "old");
}

// A run's end reads the data file anew while the export sheet is open (the set it was given is
// freed): the sheet lists and writes what the file holds now, keeping the selection by name.
TEST_F(PlotDialogsTest, ExportFollowsTheDataReadAnew) {
    Open("flat5", {"V(out)"});
    dialogs->OnExport();
    DataExportTool* d = dialogs->m_theDataExportTool;
    ASSERT_TRUE(d && d->isRunning());
    EXPECT_EQ(d->m_collection->SelectedNames(), std::vector<std::string>{"V(out)"});
    const std::vector<std::string> before = d->m_collection->Content();
    ASSERT_NE(std::find(before.begin(), before.end(), "V(drv)"), before.end());
    fs::copy_file(fs::path(testpaths::Fixtures()) / "viewer" / "eye.raw", dir / "flat5.raw",
                  fs::copy_options::overwrite_existing);
    ASSERT_TRUE(doc.ReloadSimData());
    const std::vector<std::string> after = d->m_collection->Content();
    EXPECT_EQ(std::find(after.begin(), after.end(), "V(drv)"), after.end());
    EXPECT_EQ(d->m_collection->SelectedNames(), std::vector<std::string>{"V(out)"});
    const std::string out = (dir / "follow.txt").string();
    d->m_fileField->setText(out.c_str());
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    // The table is the new set's, as its own export writes it.
    const std::string fresh = (dir / "fresh.txt").string();
    ASSERT_EQ(ExportWaveformData(doc.m_rawSimData, {"V(out)"}, fresh, 0, nullptr), "");
    EXPECT_EQ(Slurp(out), Slurp(fresh));
    EXPECT_GT(Slurp(out).size(), 1000u);
}

}  // namespace
