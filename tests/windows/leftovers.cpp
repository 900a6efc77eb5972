// Every window test leaves the program as it found it: a user's session runs one test's
// windows after another's in the same process. After each test, once the deletions it queued
// have run, no document is open, no window shows, no run goes on, nothing process-wide names a
// document, and the working folder is the one the test started in; a test that leaves any of
// these behind fails, whatever order the tests run in.
#include "app/simserver.h"
#include "app/windows/ascdocument.h"
#include "app/windows/asydocument.h"
#include "platform/document.h"
#include "spice/shared/run/runflags.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class Leftovers : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        std::error_code ec;
        m_folder = std::filesystem::current_path(ec).string();
    }
    // Runs before the result is printed: a failure here is the test's own.
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (!QApplication::instance()) return;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(DocumentController::shared().documents().empty())
            << "documents left open";
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << "a window left showing: "
                                         << w->metaObject()->className() << " "
                                         << w->windowTitle().toStdString();
        EXPECT_FALSE(SpiceIsInUse()) << "a run left going";
        EXPECT_EQ(TheChartWindow.load(), nullptr);
        EXPECT_EQ(SourceASCdocument, nullptr);
        EXPECT_EQ(RequestingASCdocument, nullptr);
        EXPECT_EQ(SourceASYdocument, nullptr);
        std::error_code ec;
        EXPECT_EQ(std::filesystem::current_path(ec).string(), m_folder)
            << "the working folder changed";
    }
    std::string m_folder;
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Leftovers);
    return true;
}();

}  // namespace
