// Window controllers shown as sheets: a dialog that is modal to its owner's window, ends with
// an integer return code, and then calls its opener's completion with that code. The
// controller is made once by its owner and reused.
#pragma once

#include <QDialog>

#include <functional>
#include <vector>

class QKeyEvent;
class QWindow;

class Sheet : public QDialog {
public:
    explicit Sheet(QWidget* owner);
    // Shows the sheet on its owner's window (window-modal) and returns at once; completion runs
    // with the return code when the sheet ends. While it is up, the keys its owner's window
    // gets, whenever that becomes the active window again, are the sheet's.
    void runSheet(std::function<void(int)> completion);
    // Ends the sheet with code: hides it and calls the completion.
    void endSheet(int code);
    // Ends it so for a reason of the program's own (a halted run, a window closing): the user
    // answered nothing here, so the keys stay where the user has them.
    void closeSheet(int code);
    // The sheet is showing.
    bool isRunning() const { return m_running; }

protected:
    void reject() override;  // Escape and the window's close button: code 0

private:
    void finish(int code, bool returnKeys);
    std::function<void(int)> m_completion;
    bool m_running = false;
    std::vector<const QWindow*> m_shownBefore;  // the windows shown when the sheet began
};

// A message sheet that any key pressed on it, a modifier too, ends with code 1. A key held down
// since before it showed is none: the modifier of the shortcut that opened it is let go, and
// that shortcut's key repeats, without taking the message away.
class KeyDismissedSheet : public Sheet {
public:
    using Sheet::Sheet;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// True while a sheet that has just ended hands the keys back to the window it covered and
// window's activation is the window system's, not the user's: the window manager, seeing the
// sheet go, made another window of the program active on its own. That window is about to
// give the keys back and takes nothing over (a selection carried between windows stays where
// it is). The window manager hands them, once, to the window they were in last before the
// covered window and its sheets; any other shown window, that one again, a window a button is
// pressed in, or one shown since the sheet began, is the user's choice and false; the pointer
// merely left over a window chooses nothing.
bool SheetReturnsKeysElsewhere(const QWidget* window);
// The program brings a window of its own choosing to the front: a sheet's end no longer
// hands the keys back.
void StopReturningKeys();
// From the first call on, the windows of the program the keys go to are noted, the latest
// first, and when they left for another program's window; the controller calls it as the
// first document opens.
void FollowTheKeys();
// The window is about to go for good (its document closes), judged while it and its sheets
// are still shown. The window manager hands the keys on in its own order, but when a sheet
// goes with the window, the window system may leave them with it or with no window of the
// program (the window manager names one active and typed text reaches it, but its shortcuts
// do not): for a while they are taken back from there, to the window the user was in before
// this one when they were here, or to the window of the program they are in. Nothing is done
// when the user came from another program.
void PassKeysOnFrom(QWidget* closing);
