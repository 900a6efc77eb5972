// Serving the event loop in the window tests until a condition holds, and clicks delivered as
// the window system delivers them.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <functional>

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

}  // namespace windowtest
