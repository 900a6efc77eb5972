#include "platform/sheet.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

std::vector<const QWindow*> ShownWindows() {
    std::vector<const QWindow*> shown;
    for (const QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible()) shown.push_back(w);
    return shown;
}

bool Listed(const std::vector<const QWindow*>& windows, const QWindow* w) {
    return std::find(windows.begin(), windows.end(), w) != windows.end();
}

// How long after a sheet's end the window manager's own choice of the active window is
// undone: its reaction to the sheet's going comes within a few event rounds, and a choice
// made after this is never overridden.
constexpr int kKeysReturnMs = 1500;
// How long a window made active under the pointer waits for the press that would have made
// it active before the keys go back: a window manager that activates on a press hands that
// press over right after the activation.
constexpr int kPressWaitMs = 200;

// The window that a sheet has just ended over, while it takes the keys back.
struct KeysReturn {
    QPointer<QWidget> target;
    std::vector<const QWindow*> shownBefore;  // compared only, never followed
    QElapsedTimer since;
    QMetaObject::Connection watch;
    QPointer<QObject> presses;  // the watch on the presses into other windows

    bool alive() const {
        return target && target->isVisible() && since.isValid() && since.elapsed() < kKeysReturnMs;
    }
    void end() {
        QObject::disconnect(watch);
        watch = {};
        if (presses) presses->deleteLater();
        presses = nullptr;
        target = nullptr;
        shownBefore.clear();
        since.invalidate();
    }
};

KeysReturn& Returning() {
    static KeysReturn r;
    return r;
}

// The focus went to w while the keys return: the window system's doing unless the user chose
// w. A window new since the sheet began is the user's; one shown before is the user's only
// once a button is pressed in it (the press ends the return), never for the pointer being
// over it: the pointer is left wherever the hand last moved it.
bool WindowSystemsChoice(const KeysReturn& r, const QWindow* w) {
    if (!r.alive()) return false;
    if (w && w == r.target->window()->windowHandle()) return false;
    if (!w || !w->isVisible()) return true;
    return Listed(r.shownBefore, w);
}

// The window of an object an event goes to: a window itself, or the window of a widget.
QWindow* WindowOf(QObject* object) {
    if (auto* w = qobject_cast<QWindow*>(object)) return w;
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window()->windowHandle();
    return nullptr;
}

// A press into another window of the program while the keys return is the user's choice of
// it: the return ends and that window is the active one, with what its activation does done
// now (it was held back while the activation counted as the window manager's).
class PressWatch : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
            return false;
        KeysReturn& r = Returning();
        QWindow* w = WindowOf(object);
        if (!r.alive() || !w || !w->isVisible() || w == r.target->window()->windowHandle())
            return false;
        r.end();
        if (QGuiApplication::focusWindow() == w) {
            if (QWidget* widget = QWidget::find(w->winId())) {
                QEvent activate(QEvent::WindowActivate);
                QCoreApplication::sendEvent(widget->window(), &activate);
            }
        }
        // Asked again in any case: a request for the covered window may still be on its way.
        w->requestActivate();
        return false;
    }
};

void ReturnKeysNow() {
    KeysReturn& r = Returning();
    if (r.alive()) r.target->window()->activateWindow();
}

void WatchFocus() {
    KeysReturn& r = Returning();
    if (!r.presses) {
        r.presses = new PressWatch;
        qGuiApp->installEventFilter(r.presses);
    }
    if (r.watch) return;
    r.watch = QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp,
                               [](QWindow* w) {
        KeysReturn& r = Returning();
        if (!r.alive()) {
            r.end();
            return;
        }
        if (w && w == r.target->window()->windowHandle()) return;
        if (!WindowSystemsChoice(r, w)) {
            r.end();  // the user's choice stands
            return;
        }
        // Under the pointer the press that chose it may follow: the keys go back once it
        // has had the time to come and has not.
        if (w && QGuiApplication::topLevelAt(QCursor::pos()) == w) {
            QPointer<QWindow> chosen = w;
            QTimer::singleShot(kPressWaitMs, qGuiApp, [chosen] {
                if (chosen && QGuiApplication::focusWindow() == chosen) ReturnKeysNow();
            });
            return;
        }
        ReturnKeysNow();
    });
}

// The window a sheet covered takes the keys back, as a window does whose sheet ends. The
// window system leaves them with the hidden sheet, with no window or with one of its own
// choosing (a window manager activates the next window in its own order when a sheet goes,
// at times after the covered window has had them again), and a question over a sheet hides
// both at once: the window under them asks for the keys after both have gone, and asks again
// for a short while whenever the window system gives them elsewhere. A window shown while the
// sheet ran or by its completion (another sheet, a document) keeps them, as does a shown
// window the keys went to.
void ReturnKeysTo(QWidget* covered, const std::vector<const QWindow*>& shownBefore) {
    if (!covered || !covered->isVisible()) return;
    const QWindow* focus = QGuiApplication::focusWindow();
    if (focus && focus->isVisible() && focus != covered->windowHandle()) return;
    for (const QWindow* w : ShownWindows())
        if (!Listed(shownBefore, w)) return;
    KeysReturn& r = Returning();
    r.target = covered;
    r.shownBefore = shownBefore;
    r.since.start();
    WatchFocus();
    if (focus != covered->windowHandle() || !covered->isActiveWindow()) covered->activateWindow();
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

void Sheet::endSheet(int code) { finish(code, true); }

void Sheet::closeSheet(int code) { finish(code, false); }

void Sheet::finish(int code, bool returnKeys) {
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
    if (returnKeys) ReturnKeysTo(covered, shownBefore);
}

void Sheet::reject() { endSheet(0); }

void KeyDismissedSheet::keyPressEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) endSheet(1);
}

bool SheetReturnsKeysElsewhere(const QWidget* window) {
    const KeysReturn& r = Returning();
    if (!window || !r.alive() || window->window() == r.target->window()) return false;
    return WindowSystemsChoice(r, window->window()->windowHandle());
}

void StopReturningKeys() { Returning().end(); }
