#include "platform/sheet.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace {

std::vector<const QWindow*> ShownWindows() {
    std::vector<const QWindow*> shown;
    for (const QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible()) shown.push_back(w);
    return shown;
}

// The window a sheet covered takes the keys back, as a window does whose sheet ends. The
// window system leaves them with the hidden sheet, with no window or with one of its own
// choosing, and a question over a sheet hides both at once: the window under them asks for
// the keys after both have gone. A window shown while the sheet ran or by its completion
// (another sheet, a document) keeps them, as does a shown window the keys went to.
void ReturnKeysTo(QWidget* covered, const std::vector<const QWindow*>& shownBefore) {
    if (!covered || !covered->isVisible()) return;
    const QWindow* focus = QGuiApplication::focusWindow();
    if (focus && focus->isVisible()) return;
    for (const QWindow* w : ShownWindows())
        if (std::find(shownBefore.begin(), shownBefore.end(), w) == shownBefore.end()) return;
    covered->activateWindow();
}

}  // namespace

Sheet::Sheet(QWidget* owner) : QDialog(owner) {
    setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
}

void Sheet::runSheet(std::function<void(int)> completion) {
    m_completion = std::move(completion);
    m_running = true;
    m_shownBefore = ShownWindows();
    open();
}

void Sheet::endSheet(int code) {
    if (!m_running) return;
    m_running = false;
    hide();
    setResult(code);
    // The completion may end the sheet's owner or delete the sheet: what the keys need is
    // taken first.
    QPointer<QWidget> covered = parentWidget() ? parentWidget()->window() : nullptr;
    const std::vector<const QWindow*> shownBefore = std::move(m_shownBefore);
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion) completion(code);
    ReturnKeysTo(covered, shownBefore);
}

void Sheet::reject() { endSheet(0); }
