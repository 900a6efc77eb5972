// What the window manager offers a sheet (scripts/wmcheck.sh runs these under openbox on a
// virtual X server; elsewhere they skip): a sheet of fields and buttons is offered neither
// resizing nor maximising, a sheet with a text area both.
#include "platform/sheet.h"
#include "platform/windowfit.h"

#include "until.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The actions the window manager allows the window, as it names them on the window.
std::string AllowedActions(QWidget* w) {
    QProcess p;
    p.start("xprop", {"-id", windowtest::XId(w), "_NET_WM_ALLOWED_ACTIONS"});
    EXPECT_TRUE(p.waitForFinished(10000));
    return p.readAllStandardOutput().toStdString();
}

TEST(UnderWindowManagerDecorations, ASheetOfFieldsHasNoMaximiseButton) {
    if (qEnvironmentVariableIsEmpty("CORVENA_WINDOW_MANAGER"))
        GTEST_SKIP() << "needs a window manager (scripts/wmcheck.sh)";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    FitWindowsAsTheyShow();
    QWidget owner;
    ASSERT_TRUE(windowtest::Place(&owner, QRect(60, 60, 700, 500)));
    Sheet small(&owner);
    small.setWindowTitle("Edit Voltage Source V1");
    auto* rows = new QVBoxLayout(&small);
    rows->addWidget(new QLabel("DC value[V]"));
    rows->addWidget(new QLineEdit("5"));
    Sheet text(&owner);
    text.setWindowTitle("Text");
    (new QVBoxLayout(&text))->addWidget(new QPlainTextEdit);
    for (Sheet* s : {&small, &text}) {
        s->runSheet(nullptr);
        ASSERT_TRUE(windowtest::ServeUntil([&] { return s->isVisible(); }, 5000));
        // The window manager has taken the window in once it lists what it allows.
        std::string actions;
        ASSERT_TRUE(windowtest::ServeUntil([&] {
            actions = AllowedActions(s);
            return actions.find("_NET_WM_ACTION_CLOSE") != std::string::npos;
        }, 10000)) << actions;
        const bool fixed = s == &small;
        EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE_HORZ") == std::string::npos, fixed) << actions;
        EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE") == std::string::npos, fixed) << actions;
        s->endSheet(0);
    }
}

}  // namespace
