// The main thread's event loop as the rest of the program sees it: calls queued by other
// threads run on it, one-shot timers, the pasteboard, printing and custom-drawn views.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QObject;
class QPainter;
class QPrinter;
class QTextDocument;

// Makes the event loop run the calls that other threads queue for the main thread
// (foundation/mainthread.h): every queued call wakes the loop, which drains the queue.
void InstallMainThreadCalls();

// Runs call once after ms milliseconds on the main thread, unless context is deleted first.
void ScheduleOnce(int ms, QObject* context, std::function<void()> call);

// The general pasteboard.
void PasteboardSetText(const std::string& text);
std::string PasteboardText();
void PasteboardSetImage(const QImage& image);

// Prints a text document after the print dialog on parent; false when cancelled.
bool PrintTextDocument(QWidget* parent, QTextDocument* document);
// Prints a text document on a printer already set up (what the dialog's acceptance does).
bool PrintTextDocumentOn(QPrinter* printer, QTextDocument* document);

// A view that draws itself: subclasses draw with the painter and get the mouse and keys.
class CustomView : public QWidget {
public:
    explicit CustomView(QWidget* parent = nullptr);
    // Its picture as a bitmap (for the pasteboard and for checks).
    QImage picture();

protected:
    virtual void draw(QPainter& painter) = 0;
    void paintEvent(QPaintEvent* event) override;
};
