// Shared set-up of the dialog window tests: the application object on the offscreen platform,
// the attribute table, the project's symbol library and shipped databases, fixture sheets, and
// helpers that find a sheet's controls and wait for it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/connectivity.h"
#include "schematic/records.h"
#include "schematic/symlib.h"
#include "settings/folders.h"
#include "testpaths.h"

namespace dlgtest {

inline std::string SourceRoot() {
    return std::filesystem::canonical(std::string(testpaths::Fixtures()) + "/../..").string();
}
inline std::string FixtureDir() { return std::string(testpaths::Fixtures()) + "/dialogs"; }

inline void SetPath(char* slot, const std::string& path) {
    snprintf(slot, kPathBuffer, "%s", path.c_str());
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "dialogs_tests";
        static char* argv[] = {name, nullptr};
        // Kept for the life of the process, as the other window tests keep theirs.
        if (!QApplication::instance()) new QApplication(argc, argv);
        InitSchematicAttributes();
        const std::string root = SourceRoot();
        SetSymbolLibraryRoot((root + "/lib/sym").c_str());
        const std::string cmp = root + "/lib/cmp";
        SetPath(m_CmpDir, cmp + "/");
        SetPath(m_CapLib, cmp + "/standard.cap");
        SetPath(m_IndLib, cmp + "/standard.ind");
        SetPath(m_BeadLib, cmp + "/standard.bead");
        SetPath(m_ResLib, cmp + "/standard.res");
    }
};

struct SheetDeleter {
    void operator()(sSchematic* s) const { DestroySchematic(s, true); }
};
using SheetPtr = std::unique_ptr<sSchematic, SheetDeleter>;

inline SheetPtr LoadSheet(const std::string& name) {
    const std::string path = FixtureDir() + "/" + name;
    bool missing = false;
    sSchematic* sch = LoadSchematic(FixtureDir().c_str(), path.c_str(), &missing, false);
    if (sch) VRKgrandUpdate(sch, false);
    return SheetPtr(sch);
}

// The sheet as the schematic writer saves it.
inline std::string AscBytes(const sSchematic* sch) {
    FILE* f = std::tmpfile();
    WriteSchematic(f, sch);
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    std::fclose(f);
    return s;
}

// Waits (events processed) until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

template <class T>
T* Child(QWidget* w, const char* name) {
    return w ? w->findChild<T*>(name) : nullptr;
}

inline void Type(QWidget* dialog, const char* field, const QString& text) {
    auto* e = Child<QLineEdit>(dialog, field);
    ASSERT_NE(e, nullptr) << field;
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

inline QString Text(QWidget* dialog, const char* field) {
    auto* e = Child<QLineEdit>(dialog, field);
    return e ? e->text() : QString("<no %1>").arg(field);
}

inline void Click(QWidget* dialog, const char* button) {
    auto* b = Child<QPushButton>(dialog, button);
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
}

}  // namespace dlgtest
