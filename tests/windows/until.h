// Serving the event loop in the window tests until a condition holds.
#pragma once

#include <QApplication>
#include <QTest>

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

}  // namespace windowtest
