#include "platform/sheet.h"

#include <QApplication>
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

// A window the keys went to, or another program's (the program had them in no window).
struct KeysWent {
    QPointer<QWindow> window;
    bool elsewhere = false;
};

std::vector<KeysWent>& KeysHistory() {
    static std::vector<KeysWent> history;
    return history;
}

// w is the window or one of the windows it owns (its sheets, their questions).
bool OwnedBy(const QWindow* w, const QWindow* owner) {
    for (; w; w = w->transientParent() ? w->transientParent() : w->parent())
        if (w == owner) return true;
    return false;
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
    // The shown window the window manager gives them to as the sheet goes, taken back from it
    // once; null when none is (only a hidden window or none is undone then).
    QPointer<QWindow> fallback;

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
        fallback = nullptr;
        since.invalidate();
    }
};

KeysReturn& Returning() {
    static KeysReturn r;
    return r;
}

// The focus went to w while the keys return: the window system's doing unless the user chose
// w. A hidden window or none is never the user's. Of the shown ones, the window manager gives
// them, once, to the window they were in last before the covered one and its sheets (its own
// order of the windows follows theirs); the user chooses any other, or that one again or by a
// press in it (the press ends the return), never by the pointer being over it: the pointer is
// left wherever the hand last moved it. A window new since the sheet began is the user's.
bool WindowSystemsChoice(const KeysReturn& r, const QWindow* w) {
    if (!r.alive()) return false;
    if (w && w == r.target->window()->windowHandle()) return false;
    if (!w || !w->isVisible()) return true;
    return w == r.fallback && Listed(r.shownBefore, w);
}

// The shown window the keys were in last before the covered window and its sheets, where the
// window manager hands them as a sheet goes (it passes over the covered window, whose sheet is
// the window going, and over the desktop, which is none of its windows: keys that were in
// another program's window go back there, to no window of this one); null when there is none.
QWindow* WindowManagersChoice(const QWidget* covered) {
    const QWindow* own = covered->window()->windowHandle();
    for (const KeysWent& k : KeysHistory()) {
        QWindow* w = k.window;
        if (w && w->isVisible() && !OwnedBy(w, own)) return w;
    }
    return nullptr;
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
        if (w == r.fallback) r.fallback = nullptr;  // the window manager chooses it once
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
    r.fallback = WindowManagersChoice(covered);
    r.since.start();
    WatchFocus();
    if (focus != covered->windowHandle() || !covered->isActiveWindow()) covered->activateWindow();
}

// The sheet that takes the keys while w is active: the innermost shown window-modal window
// that w owns (a sheet, a question over a sheet); null when w has none.
QWidget* SheetOver(const QWindow* w) {
    if (!w) return nullptr;
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const QWindow* h = widget->windowHandle();
        if (!h || h == w || !widget->isVisible() || widget->windowModality() != Qt::WindowModal ||
            !OwnedBy(h, w))
            continue;
        // The innermost: the one that owns none of the others.
        if (!found || OwnedBy(h, found->windowHandle())) found = widget;
    }
    return found;
}

// The window system may leave the keys with a window whose sheet is up, as when the user makes
// it the active one again by a click on it: the window manager shows the sheet as the active
// window, but the keys would reach the window under it, which takes none while the sheet is
// up. They go to the sheet, however the window became the active one.
void PassKeysToSheets() {
    static bool passing = false;
    if (passing || !qGuiApp) return;
    passing = true;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow* w) {
        if (!SheetOver(w)) return;
        // Once the window system's events of the moment are served: a window that has the
        // keys only on its way to a sheet (one that shows now, a question that follows the
        // one that ended) keeps none of them.
        QTimer::singleShot(0, qGuiApp, [window = QPointer<QWindow>(w)] {
            if (!window || QGuiApplication::focusWindow() != window) return;
            if (QWidget* sheet = SheetOver(window)) sheet->activateWindow();
        });
    });
}

}  // namespace

Sheet::Sheet(QWidget* owner) : QDialog(owner) {
    setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
}

void Sheet::runSheet(std::function<void(int)> completion) {
    m_completion = std::move(completion);
    m_running = true;
    m_shownBefore = ShownWindows();
    PassKeysToSheets();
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

void FollowTheKeys() {
    static bool following = false;
    if (following || !qGuiApp) return;
    following = true;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow* w) {
        constexpr size_t kKept = 32;
        std::vector<KeysWent>& h = KeysHistory();
        h.erase(std::remove_if(h.begin(), h.end(), [w](const KeysWent& k) {
                    return (!k.window && !k.elsewhere) || (k.window == w && k.elsewhere == !w);
                }),
                h.end());
        h.insert(h.begin(), KeysWent{w, !w});
        if (h.size() > kKept) h.resize(kKept);
    });
}

void PassKeysOnFrom(QWidget* closing) {
    QWindow* gone = closing ? closing->window()->windowHandle() : nullptr;
    if (!gone || !gone->isVisible()) return;
    // A window without a sheet goes as any window does: the window manager's choice stands.
    const QList<QWindow*> windows = QGuiApplication::topLevelWindows();
    if (std::none_of(windows.begin(), windows.end(), [gone](const QWindow* w) {
            return w != gone && w->isVisible() && OwnedBy(w, gone);
        }))
        return;
    QWindow* focus = QGuiApplication::focusWindow();
    QWindow* keys = nullptr;
    if (OwnedBy(focus, gone)) {
        for (const KeysWent& k : KeysHistory()) {
            if (k.elsewhere) return;  // the window manager hands them back to that program
            QWindow* w = k.window;
            if (!w || !w->isVisible() || OwnedBy(w, gone)) continue;
            keys = w;
            break;
        }
    } else if (focus && focus->isVisible() && !Returning().alive()) {
        keys = focus;  // the user is in another window; the X server may be giving them here
    }
    if (!keys) return;
    // The window manager, seeing this window and its sheets go, hands the keys on in its own
    // order, and that stands; but the window system may leave them with one of these or with
    // no window of the program: for a while they are taken back from there, as at a sheet's
    // end.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == keys) {
            KeysReturn& r = Returning();
            r.end();
            r.target = widget;
            r.shownBefore = ShownWindows();
            r.since.start();
            WatchFocus();
            return;
        }
}
