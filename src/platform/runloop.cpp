/*
 * Runs calls queued by other threads on the Qt event loop, and wraps the clipboard, printing and
 * painting. WakeUp posts a drain to Drainer, whose thread is the one that called
 * InstallMainThreadCalls. DrainPosted, shared by all threads, merges wake-ups that come before
 * that drain starts.
 */
#include "platform/runloop.h"

#include "foundation/mainthread.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QTimer>

#include <atomic>

namespace {

QObject* Drainer = nullptr;
std::atomic<bool> DrainPosted{false};

void WakeUp() {
    // One drain pending at a time is enough: it runs every call queued until then.
    if (DrainPosted.exchange(true)) return;
    QMetaObject::invokeMethod(
        Drainer,
        [] {
            // Cleared before draining: a call queued during the drain then posts another, where
            // clearing afterwards could leave it waiting.
            DrainPosted.store(false);
            DrainMainThreadCalls();
        },
        Qt::QueuedConnection);
}

}  // namespace

// Drainer has to exist before WakeUp is handed out, since WakeUp posts to it.
void InstallMainThreadCalls() {
    SetMainThread();
    if (!Drainer) Drainer = new QObject(QCoreApplication::instance());
    SetMainThreadWakeUp(WakeUp);
    WakeUp();  // calls queued before the loop existed
}

void ScheduleOnce(int ms, QObject* context, std::function<void()> call) {
    QTimer::singleShot(ms, context, std::move(call));
}

// Each byte is one Latin-1 character: 0xE9 becomes é.
void PasteboardSetText(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromLatin1(text.data(), int(text.size())));
}

std::string PasteboardText() {
    return QApplication::clipboard()->text().toLatin1().toStdString();
}

void PasteboardSetImage(const QImage& image) { QApplication::clipboard()->setImage(image); }

bool PrintTextDocument(QWidget* parent, QTextDocument* document) {
    QPrinter printer;
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    return PrintTextDocumentOn(&printer, document);
}

bool PrintTextDocumentOn(QPrinter* printer, QTextDocument* document) {
    if (!printer || !document || !printer->isValid()) return false;
    document->print(printer);
    return true;
}

CustomView::CustomView(QWidget* parent) : QWidget(parent) {}

// grab() renders through paintEvent, so draw() runs here too.
QImage CustomView::picture() { return grab().toImage(); }

void CustomView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter);
}
