#include "platform/windowfit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QTreeView>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

// What a title bar holds besides the title: the window's icon, its three buttons and the
// margins around them.
constexpr int kTitleBarDecorations = 140;

// Fits each window of the program as it shows and whenever a shown window gets a new title
// (a window titled after it first showed, a sheet shown again for another part): a window is
// never left narrower than its title.
class FitOnShow : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::WindowTitleChange) return false;
        auto* w = qobject_cast<QWidget*>(object);
        if (!w || !w->isWindow() || (type == QEvent::WindowTitleChange && !w->isVisible())) return false;
        const Qt::WindowType kind = w->windowType();
        if (kind == Qt::Popup || kind == Qt::ToolTip || kind == Qt::SplashScreen ||
            kind == Qt::Desktop || w->testAttribute(Qt::WA_DontShowOnScreen))
            return false;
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

// The room a file panel's "Look in" box needs beyond its text: its frame and its arrow.
constexpr int kComboDecorations = 48;

// A file panel as wide as its "Look in" box needs to show the whole folder path, as far as
// the screen allows; followed again whenever the panel enters another folder.
void FitLookIn(QFileDialog* panel) {
    auto* lookIn = panel->findChild<QComboBox*>("lookInCombo");
    if (!lookIn) return;
    if (QLayout* layout = panel->layout()) layout->activate();
    const int needed = lookIn->fontMetrics().horizontalAdvance(lookIn->currentText()) + kComboDecorations;
    int width = panel->width() + std::max(0, needed - lookIn->width());
    if (const QScreen* screen = panel->screen()) width = std::min(width, screen->availableGeometry().width());
    width = std::min(width, panel->maximumWidth());
    if (panel->width() < width) panel->resize(width, panel->height());
}

// A dialog whose contents cannot use more height than they need (fields, labels and buttons,
// no list or text area) keeps the size its contents ask for, at least as wide as its title:
// with its least and greatest size the same, the window manager offers it neither resizing
// nor a maximise button. Its size follows its contents as rows show and hide.
bool KeepsItsSize(QWidget* window) {
    if (!qobject_cast<QDialog*>(window) || qobject_cast<QFileDialog*>(window)) return false;
    auto* top = qobject_cast<QBoxLayout*>(window->layout());
    if (!top || (top->direction() != QBoxLayout::TopToBottom && top->direction() != QBoxLayout::BottomToTop))
        return false;
    return window->property("corvenaTitleStrut").isValid() || !(top->expandingDirections() & Qt::Vertical);
}

void KeepSize(QWidget* window, int titleWidth) {
    auto* top = static_cast<QBoxLayout*>(window->layout());
    auto* strut = reinterpret_cast<QSpacerItem*>(window->property("corvenaTitleStrut").value<quintptr>());
    if (strut && top->indexOf(strut) < 0) strut = nullptr;  // the layout was replaced
    if (!strut) {
        // The least and greatest widths the program gave the window still hold.
        window->setProperty("corvenaWidthFloor", window->minimumWidth());
        window->setProperty("corvenaWidthCap", window->maximumWidth());
        strut = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        top->addSpacerItem(strut);
        window->setProperty("corvenaTitleStrut", QVariant::fromValue(reinterpret_cast<quintptr>(strut)));
        top->setSizeConstraint(QLayout::SetFixedSize);
    }
    const int width = std::min(std::max(titleWidth, window->property("corvenaWidthFloor").toInt()),
                               window->property("corvenaWidthCap").toInt());
    strut->changeSize(std::max(0, width - top->contentsMargins().left() - top->contentsMargins().right()), 0,
                      QSizePolicy::Minimum, QSizePolicy::Fixed);
    top->invalidate();
    top->activate();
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
    auto* panel = qobject_cast<QFileDialog*>(window);
    if (panel && !panel->property("corvenaFitted").toBool()) {
        panel->setProperty("corvenaFitted", true);
        FitFileColumns(panel);
        QObject::connect(panel, &QFileDialog::directoryEntered, panel, [panel] {
            // The box shows the new folder once the panel has taken it in.
            QTimer::singleShot(0, panel, [panel] { FitLookIn(panel); });
        });
    }
    int title = TitleBarWidth(window);
    if (const QScreen* screen = window->screen()) title = std::min(title, screen->availableGeometry().width());
    if (KeepsItsSize(window)) {
        KeepSize(window, title);
        return;
    }
    const int needed = std::min(title, window->maximumWidth());
    if (window->width() < needed) window->resize(needed, window->height());
    if (panel) FitLookIn(panel);
}

void FitWindowsAsTheyShow() {
    static FitOnShow* fit = nullptr;
    if (fit) return;
    fit = new FitOnShow;
    qApp->installEventFilter(fit);
}
