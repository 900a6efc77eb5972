#include "platform/windowfit.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

namespace {

// What a title bar holds besides the title: the window's icon, its three buttons and the
// margins around them.
constexpr int kTitleBarDecorations = 140;

// Fits each window of the program once, as it is first shown.
class FitOnShow : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* w = qobject_cast<QWidget*>(object);
        if (!w || !w->isWindow() || w->property("corvenaFitted").toBool()) return false;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen ||
            type == Qt::Desktop || w->testAttribute(Qt::WA_DontShowOnScreen))
            return false;
        w->setProperty("corvenaFitted", true);
        FitWindow(w);
        return false;
    }
};

// The detail columns of a file panel follow their texts; the name takes the room left.
void FitFileColumns(QFileDialog* panel) {
    for (QTreeView* view : panel->findChildren<QTreeView*>()) {
        QHeaderView* header = view->header();
        if (!header || header->count() < 2) continue;
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); column++)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

}  // namespace

int TitleBarWidth(const QWidget* window) {
    QString title = window->windowTitle();
    title.remove(QStringLiteral("[*]"));
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && !title.contains(program))
        title = title.isEmpty() ? program : title + QStringLiteral(" \u2014 ") + program;
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarDecorations;
}

void FitWindow(QWidget* window) {
    if (!window) return;
    if (auto* panel = qobject_cast<QFileDialog*>(window)) FitFileColumns(panel);
    int needed = std::min(TitleBarWidth(window), window->maximumWidth());
    if (const QScreen* screen = window->screen()) needed = std::min(needed, screen->availableGeometry().width());
    if (window->width() < needed) window->resize(needed, window->height());
}

void FitWindowsAsTheyShow() {
    static FitOnShow* fit = nullptr;
    if (fit) return;
    fit = new FitOnShow;
    qApp->installEventFilter(fit);
}
