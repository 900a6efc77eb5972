// The fixture of the viewer dialogs' tests: a waveform document on a copy of one of the
// viewer's fixture data files, a window for its sheets and its dialogs; alerts are recorded.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "dialogs/qt/plotmenu.h"
#include "platform/alerts.h"
#include "testpaths.h"
#include "viewer/paneengine.h"
#include "viewer/waveformdoc.h"
#include "waveform/rawdataset.h"

namespace fs = std::filesystem;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "dialogs_tests";
        static char* argv[] = {name, nullptr};
        // One application for the whole binary: another test environment may have made it.
        if (!QApplication::instance()) app = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app;  // only the one made here
        app = nullptr;
    }
    QApplication* app = nullptr;
};

// A waveform document on a copy of a fixture data file, its window and its dialogs; every
// alert is recorded.
class PlotDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("plotdlg_" + std::to_string(getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        SetAlertHook([this](const std::string& t) { alerts.push_back(t); });
    }
    void TearDown() override {
        dialogs.reset();
        window.reset();
        SetAlertHook(nullptr);
        fs::remove_all(dir);
    }
    // Opens the fixture (with its log, for the step table) and plots the given traces.
    void Open(const char* name, const std::vector<const char*>& traces = {}) {
        const fs::path from = fs::path(testpaths::Fixtures()) / "viewer";
        fs::copy_file(from / (std::string(name) + ".raw"), dir / (std::string(name) + ".raw"));
        if (fs::exists(from / (std::string(name) + ".log")))
            fs::copy_file(from / (std::string(name) + ".log"), dir / (std::string(name) + ".log"));
        ASSERT_TRUE(doc.OpenWaveFile((dir / (std::string(name) + ".raw")).c_str()));
        doc.ApplyInitialSettings();
        for (const char* t : traces) ASSERT_TRUE(AddTraceToList(doc.m_view.Pane(0), doc.m_rawSimData, t)) << t;
        doc.m_view.Autorange();
        window = std::make_unique<QWidget>();
        window->resize(800, 500);
        window->show();
        dialogs = std::make_unique<PlotDialogs>(doc, window.get(), [this] { redraws++; });
        dialogs->m_openDataFile = [this](const std::string& p) { opened.push_back(p); };
    }
    sPane* pane(int i = 0) { return doc.m_view.Pane(i); }
    static void Type(QLineEdit* f, const char* text) {
        f->selectAll();
        QTest::keyClicks(f, text);
    }

    fs::path dir;
    WaveformDocument doc;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<PlotDialogs> dialogs;
    std::vector<std::string> alerts, opened;
    int redraws = 0;
};

