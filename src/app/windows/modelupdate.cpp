/*
 * Runs the model library update on a worker thread and shows its progress in a small window.
 * Status texts travel from the worker to the label through calls on the main thread. The last such
 * call joins the worker, clears the running flag, hands over the result and quits if asked.
 */
#include "app/windows/modelupdate.h"

#include "app/libupdate.h"
#include "foundation/mainthread.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Guarded pointers turn null if Qt deletes the widgets, so late status calls can test them.
QPointer<QWidget> g_window;
QPointer<QLabel> g_status;
std::atomic<bool> g_running{false};
std::thread g_worker;

// Reports to the window from the update's thread, through calls on the main thread.
class WindowReporter : public UpdateReporter {
public:
    void Status(const char* text) override {
        // The copy frees the queued call from the caller's buffer; null becomes an empty text.
        std::string copy = text ? text : "";
        PerformOnMainThread([copy] {
            if (g_status) g_status->setText(QString::fromLocal8Bit(copy.c_str()));
        }, false);
    }
};

}  // namespace

QWidget* ModelUpdateWindow() {
    if (!g_window) {
        g_window = new QWidget(nullptr, Qt::Window);
        g_window->setObjectName("ModelUpdate");
        g_window->setWindowTitle("Model Library Update");
        auto* layout = new QVBoxLayout(g_window);
        g_status = new QLabel;
        g_status->setMinimumWidth(360);
        g_status->setWordWrap(true);
        layout->addWidget(g_status);
        // Closing only hides the window, so its label keeps taking status texts.
        g_window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    return g_window;
}

std::string ModelUpdateStatus() {
    return g_status ? g_status->text().toLocal8Bit().toStdString() : "";
}

bool ModelUpdateRunning() { return g_running.load(); }

void StartModelLibraryUpdate(bool quitAfter, std::function<void(const std::string&)> done) {
    // The exchange tests and claims the flag in one step; a second request returns here and its
    // done is never called.
    if (g_running.exchange(true)) return;
    if (g_worker.joinable()) g_worker.join();
    QWidget* window = ModelUpdateWindow();
    g_status->setText("Updating the model library...");
    window->show();
    g_worker = std::thread([quitAfter, done] {
        WindowReporter reporter;
        std::string last = RunModelUpdate(&reporter);
        PerformOnMainThread([quitAfter, done, last] {
            // The thread has nothing left to do but end.
            if (g_worker.joinable()) g_worker.join();
            // Cleared before done runs, so done may start another update.
            g_running.store(false);
            if (done) done(last);
            if (quitAfter) QApplication::quit();
        }, false);
    });
    // The update ends with the program: a download in progress is waited for.
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            // Destroying a std::thread that is still joinable would terminate the program.
            if (g_worker.joinable()) g_worker.join();
        });
    }
}
