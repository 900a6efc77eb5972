// The schematic document's window tests share: the event loop served until a condition holds,
// file helpers, a resistor-capacitor sheet, and the fixture that opens sheets in a fresh folder
// with the alerts collected.
#pragma once

#include "app/simserver.h"
#include "app/windows/ascdocument.h"
#include "app/windows/ascview.h"
#include "app/windows/cirdocument.h"
#include "app/windows/logdocument.h"
#include "app/windows/program.h"
#include "app/windows/sheets.h"
#include "app/windows/textwindow.h"
#include "documents/schdocfile.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "schematic/attrdefs.h"
#include "schematic/records.h"
#include "schematic/symlib.h"
#include "settings/folders.h"

#include "../e2e/run_program.h"
#include "testpaths.h"
#include "workfolder.h"
#include "until.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = testpaths::Fixtures();

// Serves the event loop until the condition holds or the time is up.
// The bound is wide: the sanitizer builds on a loaded machine run these circuits slowly.
bool Until(const std::function<bool()>& condition, int ms = 300000) {
    return windowtest::ServeUntil(condition, ms);
}

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A resistor and a capacitor driven by a pulse, with the analysis given.
std::string RCSheet(const std::string& directives) {
    return "Version 4\nSHEET 1 880 680\nWIRE 0 0 96 0\nWIRE 176 0 256 0\nFLAG 0 96 0\n"
           "FLAG 256 0 out\nFLAG 256 64 0\nSYMBOL voltage 0 0 R0\nSYMATTR InstName V1\n"
           "SYMATTR Value PULSE(0 1 0 1n 1n 5u 10u)\nSYMBOL res 80 16 R270\nSYMATTR InstName R1\n"
           "SYMATTR Value 1k\nSYMBOL cap 240 0 R0\nSYMATTR InstName C1\nSYMATTR Value 1n\n" +
           directives;
}

// The missing-model question of the netlist's run, still up when a check ends, is cancelled: a
// failed check leaves no run waiting for its answer.
struct CancelTheQuestionLeft {
    CIRdocument* doc;
    ~CancelTheQuestionLeft() {
        if (doc->m_theWarnMissingModel && doc->m_theWarnMissingModel->isRunning())
            doc->m_theWarnMissingModel->OnCancel();
    }
};

class Schematics : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitSchematicAttributes();
        SetSymbolLibraryRoot(fs::canonical(kFixtures + "/../../lib/sym").c_str());
    }
    void SetUp() override {
        char pattern[] = "/tmp/corvena-ascXXXXXX";
        dir = mkdtemp(pattern);
        // New sheets get their draft names in the user's document folder: this test's own.
        documents = UsrDocumentsDirectory.str();
        UsrDocumentsDirectory.Set(dir.c_str());
        SetAlertHook([this](const std::string& text) { alerts.push_back(text); });
        SetSaveQuestionHook([](const std::string&) { return SaveAnswer::kDontSave; });
        SetBeepHook([] {});
    }
    void TearDown() override {
        UsrDocumentsDirectory.Set(documents.c_str());
        JoinSpiceThread();
        std::vector<Document*> open = DocumentController::shared().documents();
        for (Document* d : open) d->close();
        QApplication::processEvents();
        SetAlertHook(nullptr);
        SetSaveQuestionHook(nullptr);
        SetBeepHook(nullptr);
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    ASCdocument* Open(const fs::path& path) {
        std::string error;
        auto* doc = dynamic_cast<ASCdocument*>(OpenCommandLineFile(path.string(), &error));
        EXPECT_TRUE(doc) << path << ": " << error;
        return doc;
    }
    // The RC sheet with the directives given, written as dir/name and opened.
    ASCdocument* OpenRC(const std::string& name, const std::string& directives) {
        Write(dir / name, RCSheet(directives));
        return Open(dir / name);
    }
    // Runs feed their waveform window as they go; under the sanitizers that takes minutes. The
    // run's end is told to its windows on the main thread once the simulation has stopped (the
    // waveform window brought forward, the running state left): that is done too before the
    // test goes on, as a user's next click comes after it.
    void WaitForRunEnd() {
        ASSERT_TRUE(Until([] { return !SpiceIsInUse(); }, 300000));
        JoinSpiceThread();
        QApplication::processEvents();
    }
    bool Has(const std::string& text) {
        for (const std::string& a : alerts)
            if (a.find(text) != std::string::npos) return true;
        return false;
    }

    testpaths::KeepWorkingFolder folder;
    fs::path dir;
    std::string documents;
    std::vector<std::string> alerts;
};

}  // namespace
