// Window controllers shown as sheets: a dialog that is modal to its owner's window, ends with
// an integer return code, and then calls its opener's completion with that code. The
// controller is made once by its owner and reused.
#pragma once

#include <QDialog>

#include <functional>
#include <vector>

class QWindow;

class Sheet : public QDialog {
public:
    explicit Sheet(QWidget* owner);
    // Shows the sheet on its owner's window (window-modal) and returns at once; completion runs
    // with the return code when the sheet ends.
    void runSheet(std::function<void(int)> completion);
    // Ends the sheet with code: hides it and calls the completion.
    void endSheet(int code);
    // The sheet is showing.
    bool isRunning() const { return m_running; }

protected:
    void reject() override;  // Escape and the window's close button: code 0

private:
    std::function<void(int)> m_completion;
    bool m_running = false;
    std::vector<const QWindow*> m_shownBefore;  // the windows shown when the sheet began
};
