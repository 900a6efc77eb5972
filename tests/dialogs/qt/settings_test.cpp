// The settings panel and the colour palette editor driven like a user: OK writes the globals
// and the INI file, Cancel leaves every global as it was (also after the reset buttons), Reset
// puts the factory values into the controls; the palette's colours change at once and Cancel
// restores every table.
#include "dialogs_env.h"

#include "settings/userdefaults.h"
#include "dialogs/dataexport.h"
#include "dialogs/qt/exportdialog.h"
#include "dialogs/qt/tracedialog.h"
#include "dialogs/qt/palette.h"
#include "dialogs/qt/settingspanel.h"
#include "dialogs/settingsvalues.h"
#include "platform/sheet.h"
#include "testpaths.h"
#include "viewer/waveformdoc.h"
#include "waveform/rawdataset.h"
#include "spice/shared/output/rawheader.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QSlider>
#include <QTabWidget>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace dlgtest;

namespace {

class SettingsPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = SettingsFromGlobals();
        savedColors = PaletteTables::Current();
        char tmpl[] = "/tmp/corvena_settings_XXXXXX";
        dir = mkdtemp(tmpl);
        ini = dir + "/corvena.ini";
        SetSettingsFile(ini);
        window.resize(500, 400);
        window.show();
    }
    void TearDown() override {
        ApplySettings(saved);
        savedColors.Restore();
        SetSettingsFile("");
        std::filesystem::remove_all(dir);
    }
    ::Sheet* Open(int tab) {
        OpenSettingsPanel(&window, tab, [this](int c) { code = c; });
        ::Sheet* panel = SettingsPanelOf(&window);
        EXPECT_TRUE(panel && WaitFor([&] { return panel->isVisible(); }));
        return panel;
    }
    SettingsValues saved;
    PaletteTables savedColors;
    std::string dir, ini;
    QMainWindow window;
    int code = -1;
};

TEST_F(SettingsPanelTest, OkAppliesLimitsAndPersists) {
    ::Sheet* p = Open(3);
    EXPECT_EQ(Child<QTabWidget>(p, "m_tabView")->currentIndex(), 3);
    Type(p, "m_waveLineThickness", "0.2");
    Type(p, "m_DraftingLinethickness", "9");
    Type(p, "m_SPICEtrtol", "7");
    Child<QComboBox>(p, "m_SPICEsolver")->setCurrentIndex(1);
    Child<QComboBox>(p, "m_waveCompression")->setCurrentIndex(3);
    Click(p, "m_OKbutton");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(PlotLineThickness, 1.0);  // below 1 is raised to 1
    EXPECT_EQ(SchPenWidth, 9.0);        // no upper limit
    EXPECT_EQ(TSKtrtol, 7.0);
    EXPECT_EQ(Solver, 1);
    EXPECT_TRUE(AsciiRawFile);
    // The stored keys are in the file.
    UserDefaults file(ini);
    EXPECT_EQ(file.GetDouble("SchPenWidth"), 9.0);
    EXPECT_EQ(file.GetDouble("TSKtrtol"), 7.0);
    EXPECT_TRUE(file.GetBool("Solver"));

    // Reopened, the panel shows ASCII whatever the other compression flags hold; a too wide
    // trace and a too thin pen are limited.
    p = Open(0);
    EXPECT_EQ(Child<QComboBox>(p, "m_waveCompression")->currentIndex(), 3);
    Type(p, "m_waveLineThickness", "7");
    Type(p, "m_DraftingLinethickness", "0.1");
    Click(p, "m_OKbutton");
    EXPECT_EQ(PlotLineThickness, 5.0);
    EXPECT_EQ(SchPenWidth, 0.5);
}

TEST_F(SettingsPanelTest, ResetGivesFactoryValuesAndCancelChangesNothing) {
    TSKgmin = 1e-9;
    DampInductors = 0;
    SchPenWidth = 3;
    const SettingsValues before = SettingsFromGlobals();
    ::Sheet* p = Open(2);
    for (const char* reset : {"OnWaveResetDefaults", "OnSaveResetDefaults", "OnSPICEresetDefaults",
                              "OnDraftingResetDefaults", "m_OperationResetToDefault",
                              "OnHacksResetDefaults"})
        Click(p, reset);
    EXPECT_EQ(Text(p, "m_SPICEgmin"), "1e-12");
    EXPECT_EQ(Text(p, "m_DraftingLinethickness"), "1");
    EXPECT_EQ(Child<QComboBox>(p, "m_SPICEthreads")->currentIndex(), ThreadItems() - 1);
    Click(p, "m_CancelButton");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(SettingsFromGlobals() == before);
    EXPECT_FALSE(std::filesystem::exists(ini));

    // OK after the resets writes the factory values.
    p = Open(2);
    Click(p, "OnSPICEresetDefaults");
    Click(p, "OnHacksResetDefaults");
    Click(p, "m_OKbutton");
    EXPECT_EQ(TSKgmin, 1e-12);
    EXPECT_EQ(DampInductors, 1);
    EXPECT_EQ(SchPenWidth, 3.0);  // the Drafting tab was not reset
}

TEST_F(SettingsPanelTest, PaletteChangesLiveAndCancelRestoresEveryTable) {
    NetColor[0] = 0x123456;
    ::Sheet* p = Open(3);
    Click(p, "OnDraftingColors");
    auto* palette = p->findChild<ColorPaletteEditor*>("ColorPaletteEditor");
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(WaitFor([&] { return palette->isVisible(); }));
    EXPECT_EQ(palette->Pane(), PalettePane::Schematic);
    const uint32_t wiresBefore = SchColor[0];
    palette->SelectItem(0);
    Type(palette, "m_redText", "300");
    EXPECT_EQ(Child<QSlider>(palette, "m_redSlider")->value(), 255);
    EXPECT_EQ(SchColor[0] & 0xFF, 0xFFu);
    Type(palette, "m_greenText", "-4");
    EXPECT_EQ(SchColor[0] >> 8 & 0xFF, 0u);
    // The netlist pane's defaults, then Cancel: both tables as they were.
    Child<QTabWidget>(palette, "m_tabview")->setCurrentIndex(2);
    Click(palette, "OnDefaults");
    EXPECT_EQ(NetColor[0], DefaultNetColor[0]);
    Click(palette, "m_CancelButton");
    EXPECT_EQ(SchColor[0], wiresBefore);
    EXPECT_EQ(NetColor[0], 0x123456u);  // the table as it was when the palette opened
    Click(p, "m_CancelButton");
}

// From a waveform window the Wave tab offers the export of its data and the fast-access
// conversion, which rewrites the data file in place; from a netlist both are hidden.
TEST_F(SettingsPanelTest, WaveformDataExportAndFastAccessConversion) {
    for (const char* name : {"flat5.raw", "lowpass.raw"})
        std::filesystem::copy_file(std::string(testpaths::Fixtures()) + "/viewer/" + name, dir + "/" + name);
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile((dir + "/flat5.raw").c_str()));
    ASSERT_FALSE(doc.m_rawSimData->m_flags & RAW_FASTACCESS);
    OpenSettingsPanel(&window, 0, [this](int c) { code = c; }, &doc);
    ::Sheet* p = SettingsPanelOf(&window);
    ASSERT_TRUE(p && WaitFor([&] { return p->isVisible(); }));
    auto* convert = Child<QPushButton>(p, "m_ConvertToFastAccess");
    ASSERT_TRUE(convert && convert->isVisible() && convert->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(p, "m_DataExportTool")->isVisible());
    Click(p, "m_ConvertToFastAccess");
    auto* status = Child<QLabel>(p, "m_fastAccessStatus");
    EXPECT_EQ(status->text(), "Fastaccess conversion completed!");
    EXPECT_TRUE(Child<QPushButton>(p, "m_OKbutton")->isEnabled());  // no longer busy
    EXPECT_TRUE(doc.m_rawSimData->m_flags & RAW_FASTACCESS);
    // Converted once, the file may not be converted again.
    Click(p, "m_CancelButton");
    p = Open(0);
    EXPECT_FALSE(Child<QPushButton>(p, "m_ConvertToFastAccess")->isEnabled());
    Click(p, "m_CancelButton");

    // The export dialog over the panel.
    OpenSettingsPanel(&window, 0, [this](int c) { code = c; }, &doc);
    Click(p, "m_DataExportTool");
    auto* exporter = p->findChild<DataExportTool*>("DataExportTool");
    ASSERT_TRUE(exporter && WaitFor([&] { return exporter->isVisible(); }));
    EXPECT_EQ(exporter->m_rawSimData, doc.m_rawSimData);
    // A run's end reads the file anew under the open sheet (here it holds another run): its
    // OK writes the new set, as that set's own export does, and cancels the panel. (The new
    // set may sit where the freed one was; the sanitizer build tells them apart.)
    std::filesystem::copy_file(std::string(testpaths::Fixtures()) + "/viewer/eye.raw", dir + "/flat5.raw",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(doc.ReloadSimData());
    for (QListWidgetItem* item : exporter->m_collection->findItems("V(out)", Qt::MatchExactly))
        item->setSelected(true);
    const std::string out = dir + "/follow.txt", fresh = dir + "/fresh.txt";
    exporter->m_fileField->setText(out.c_str());
    exporter->OnOK();
    EXPECT_FALSE(exporter->isRunning());
    ASSERT_EQ(ExportWaveformData(doc.m_rawSimData, {"V(out)"}, fresh, 0, nullptr), "");
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(slurp(out), slurp(fresh));
    EXPECT_GT(slurp(out).size(), 1000u);
    if (p->isRunning()) Click(p, "m_CancelButton");

    // Complex data is not converted.
    WaveformDocument ac;
    ASSERT_TRUE(ac.OpenWaveFile((dir + "/lowpass.raw").c_str()));
    OpenSettingsPanel(&window, 0, nullptr, &ac);
    EXPECT_TRUE(Child<QPushButton>(p, "m_ConvertToFastAccess")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(p, "m_ConvertToFastAccess")->isEnabled());
    Click(p, "m_CancelButton");

    // A netlist's panel has no data to export or convert.
    p = Open(2);
    EXPECT_FALSE(Child<QPushButton>(p, "m_DataExportTool")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(p, "m_ConvertToFastAccess")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(p, "m_ConvertToFastAccess")->isEnabled());
    Click(p, "m_CancelButton");
}

// The program installs what the panel asks of it: a running simulation keeps the data file
// from being converted, and the update buttons run its updates, which report through the
// panel's status line and busy state.
TEST_F(SettingsPanelTest, TheProgramsCallsGateTheConversionAndRunTheUpdates) {
    std::filesystem::copy_file(std::string(testpaths::Fixtures()) + "/viewer/flat5.raw", dir + "/flat5.raw");
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile((dir + "/flat5.raw").c_str()));
    bool running = true;
    std::vector<std::string> seen;
    SettingsPanelCalls calls;
    calls.simulationRunning = [&] { return running; };
    calls.modelUpdate = [&](const UpdateProgress& progress) {
        progress.busy(true);
        progress.status("Fetching the manifest");
        seen.push_back(Child<QPushButton>(SettingsPanelOf(&window), "m_OKbutton")->text().toStdString());
        seen.push_back(Child<QLabel>(SettingsPanelOf(&window), "m_OperationStatusView")->text().toStdString());
        progress.busy(false);
        return std::string("Could not reach the server.");
    };
    calls.softwareUpdate = [&](const UpdateProgress&) { return std::string("/tmp/CorvenaIV.tar.gz"); };
    SetSettingsPanelCalls(calls);
    OpenSettingsPanel(&window, 4, [this](int c) { code = c; }, &doc);
    ::Sheet* p = SettingsPanelOf(&window);
    ASSERT_TRUE(p && WaitFor([&] { return p->isVisible(); }));
    EXPECT_FALSE(Child<QPushButton>(p, "m_ConvertToFastAccess")->isEnabled());
    Click(p, "m_OperationModelUpdate");
    EXPECT_EQ(seen, (std::vector<std::string>{"(busy)", "Fetching the manifest"}));
    auto* status = Child<QLabel>(p, "m_OperationStatusView");
    EXPECT_EQ(status->text(), "Could not reach the server.");
    EXPECT_EQ(Child<QPushButton>(p, "m_OKbutton")->text(), "OK");
    Click(p, "m_OperationSoftWareUpdate");
    EXPECT_EQ(status->text(), "Downloaded /tmp/CorvenaIV.tar.gz");
    Click(p, "m_CancelButton");
    // With the run over, the same file may be converted.
    running = false;
    OpenSettingsPanel(&window, 0, [this](int c) { code = c; }, &doc);
    ASSERT_TRUE(WaitFor([&] { return p->isVisible(); }));
    EXPECT_TRUE(Child<QPushButton>(p, "m_ConvertToFastAccess")->isEnabled());
    Click(p, "m_CancelButton");
    SetSettingsPanelCalls({});
}

TEST(PaletteExamples, HitsNameTheItemUnderThePointer) {
    const double w = 310, mx = w / 31;
    // The junction lies on a wire: the junction wins.
    EXPECT_EQ(SchematicExampleHit(15 * mx, 7 * mx, w, 270).item, 1);
    EXPECT_EQ(SchematicExampleHit(10 * mx, 7 * mx, w, 270).item, 0);
    EXPECT_EQ(SchematicExampleHit(30 * mx, 8 * mx, w, 270).item, 4);
    EXPECT_EQ(SchematicExampleHit(1 * mx, 25 * mx, w, 270).hint, "Click to edit background color");
    EXPECT_EQ(SchematicExampleHit(-1, 5, w, 270).item, -1);
    EXPECT_EQ(NetlistExampleHit(10, 25, 300, 200, 20).item, 0);   // "V1 1 0 PULSE..."
    EXPECT_EQ(NetlistExampleHit(10, 45, 300, 200, 20).item, 3);   // "+ ..."
    EXPECT_EQ(NetlistExampleHit(10, 190, 300, 200, 20).item, 4);  // below the lines
    EXPECT_EQ(WaveformLabelHit(12).hint, "Click to edit trace V(12) color");
    EXPECT_EQ(ColorByte("300"), 255);
    EXPECT_EQ(ColorByte("-4"), 0);
}

}  // namespace
