// Serving the event loop in the window tests until a condition holds, and clicks delivered as
// the window system delivers them.
#pragma once

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace windowtest {

// Serves the event loop until the condition holds (true) or ms milliseconds are up (false).
inline bool ServeUntil(const std::function<bool()>& condition, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

// A click where the pointer has moved to first.
inline void ClickAt(QWindow* window, QPoint at) {
    QTest::mouseMove(window, at);
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
}

// A click into a window that is not the active one: the pointer enters it, and the window
// manager makes it the active one either before it hands over the press or between the press
// and the release. False when the window did not become the active one.
inline bool ClickIntoInactiveWindow(QWindow* window, QPoint at, bool activationFirst) {
    QTest::mouseMove(window, at);
    if (!activationFirst) QTest::mousePress(window, Qt::LeftButton, {}, at);
    window->requestActivate();
    const bool active = QTest::qWaitForWindowActive(window);
    if (activationFirst) QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    return active;
}

// The window shown with the place and size asked, once the window system has given it them:
// a shown window moves and takes its size only when the window manager has done so, and only
// from then is it known what lies under a point of it on the screen. False when that did not
// come in time.
inline bool Place(QWidget* window, const QRect& where) {
    window->setGeometry(where);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) return false;
    return ServeUntil([&] { return window->windowHandle()->geometry() == where; }, 10000);
}

// xdotool with the arguments; its standard output, trimmed. The tool talks to the X server
// only, so the events it makes arrive as the window system's own (under a window manager).
inline std::string Xdo(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    EXPECT_TRUE(p.waitForFinished(10000)) << args.join(' ').toStdString();
    EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << ": "
                               << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().trimmed().toStdString();
}

// The X window id of w's window, as xdotool names it.
inline QString XId(QWidget* w) { return QString::number(w->window()->winId()); }

// The window the window manager has made the active one, as the X server names it; "" while
// there is none, as for a moment after the active window has closed.
inline std::string ActiveWindow() {
    QProcess p;
    p.start("xdotool", {"getactivewindow"});
    EXPECT_TRUE(p.waitForFinished(10000)) << "xdotool getactivewindow";
    return p.exitCode() == 0 ? p.readAllStandardOutput().trimmed().toStdString() : std::string();
}

// The window manager and the program agree that w's window is the active one.
inline bool IsActive(QWidget* w) {
    return ActiveWindow() == XId(w).toStdString() && w->window()->isActiveWindow() &&
           QGuiApplication::focusWindow() == w->window()->windowHandle();
}

}  // namespace windowtest
