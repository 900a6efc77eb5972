/*
 * Builds the window that frames a document and the Qt helpers around it: menus, cascade placement,
 * the unsaved-changes mark, and the conversion between view text and bytes. A close from the title
 * bar and File > Close both end in the document's tryClose, so the document decides whether the
 * window goes. Menu commands are lambdas holding raw pointers to window, document and text view,
 * so these must live as long as the menus do. Windows adapt the behaviour through the
 * validateMenus and resized callbacks, which may stay empty.
 */
#include "app/windows/textwindow.h"

#include "app/windows/about.h"
#include "app/windows/sheets.h"
#include "documents/doctypes.h"
#include "platform/alerts.h"
#include "platform/cursors.h"
#include "platform/document.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QScreen>
#include <QTextBlock>

#include <algorithm>

DocumentWindow::DocumentWindow(Document* owner) : m_owner(owner) {
    setAttribute(Qt::WA_DeleteOnClose, false);
}

// Tries the places of a diagonal from the top left of the screen, starting after the last one
// used. The static next outlives the call and is reduced modulo places each time, because the
// number of places depends on the size of the window at hand.
void CascadeWindow(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || !screen) return;
    constexpr int kStep = 24;
    // The frame the window manager adds, as a shown window of the program has it.
    QSize frame;
    const QWidgetList shown = QApplication::topLevelWidgets();
    for (const QWidget* w : shown)
        if (w != window && w->isVisible() && w->isWindow() && w->frameGeometry() != w->geometry()) {
            // A window not yet shown has no frame to measure, so the size of the frame is borrowed
            // from a visible one.
            frame = w->frameGeometry().size() - w->geometry().size();
            break;
        }
    const QRect area = screen->availableGeometry();
    const QSize size = window->size() + frame;
    // Counts the steps that keep the whole window on screen. With 1920 x 1040 available and a
    // framed window of 800 x 600, the steps are 46 across and 18 down, so there are 19 places and
    // the last sits at offset 432. A window larger than the screen still gets one place.
    const int places = std::max(1, std::min((area.width() - size.width()) / kStep,
                                            (area.height() - size.height()) / kStep) + 1);
    static int next = 0;
    auto place = [&](int k) { return area.topLeft() + QPoint(k, k) * kStep; };
    auto taken = [&](const QPoint& at) {
        return std::any_of(shown.begin(), shown.end(), [&](const QWidget* w) {
            return w != window && w->isVisible() && w->isWindow() && w->pos() == at;
        });
    };
    int k = next % places;
    // The search is bounded by places: when all are taken, k has come full circle and the window
    // covers another one.
    for (int tries = 0; tries < places && taken(place(k)); tries++) k = (k + 1) % places;
    window->move(place(k));
    next = k + 1;
}

void DocumentWindow::closeEvent(QCloseEvent* event) {
    // The document decides: an edited one asks first, and closing deletes this window.
    event->ignore();
    if (m_owner) m_owner->tryClose();
}

// Qt can send resize events before the owner has set the callback, hence the test.
void DocumentWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (resized) resized();
}

namespace {

// Watches the Paint events that reach view itself, so view must be the widget that is painted; for
// a Qt scroll area that is its viewport. As a child of view it is deleted with it, but m_window is
// a plain pointer that must stay valid until then.
class EditedMarkWatch : public QObject {
public:
    EditedMarkWatch(QObject* view, QWidget* window, std::function<bool()> edited)
        : QObject(view), m_window(window), m_edited(std::move(edited)) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const bool edited = m_edited();
            // Set on a real change only, since setWindowModified sends a change event and this
            // runs at each paint.
            if (m_window->isWindowModified() != edited) m_window->setWindowModified(edited);
        }
        return QObject::eventFilter(object, event);
    }

private:
    QWidget* m_window;
    std::function<bool()> m_edited;
};

}  // namespace

void KeepEditedMark(QWidget* view, QWidget* window, std::function<bool()> edited) {
    view->installEventFilter(new EditedMarkWatch(view, window, std::move(edited)));
}

QFont DocumentTextFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    return font;
}

float FontTextWidthInPoints(const char* family, double points, const char* text, int length) {
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    // Measured on a device of 72 dots per inch, so that a dot is a point.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        // 72 dots per inch over 0.0254 m is 2834.6 dots per metre, rounded to 2835. The image is
        // built at the first call and kept, as it serves only as a measuring device.
        image.setDotsPerMeterX(int(72 / 0.0254 + 0.5));
        image.setDotsPerMeterY(int(72 / 0.0254 + 0.5));
        return image;
    }();
    QFontMetricsF metrics(font, &device);
    return float(metrics.horizontalAdvance(QString::fromLatin1(text, length)));
}

// One byte comes out per UTF-16 unit, so a byte offset is also a cursor position for SelectRange.
// Characters above U+00FF lose their high byte: U+0141 becomes 0x41.
std::string ViewBytes(const QPlainTextEdit* view) {
    QString text = view->toPlainText();
    std::string bytes(size_t(text.size()), '\0');
    const char16_t* u = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < text.size(); i++) bytes[size_t(i)] = char(u[i] & 0xFF);
    return bytes;
}

// The explicit length carries zero bytes through instead of ending the text at the first one.
QString TextFromBytes(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// The first setPosition places the anchor and the second drags the cursor to the end, so the
// cursor finishes behind the selection. Both positions must lie within the text.
void SelectRange(QPlainTextEdit* view, size_t start, size_t length) {
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(int(start));
    cursor.setPosition(int(start + length), QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    view->ensureCursorVisible();
}

// The type is handed over in the shared m_newDocType rather than as an argument, so it must be set
// before the call.
void NewDocumentOfType(const char* type) {
    m_newDocType = type;
    openUntitledDocumentAndDisplay(true);
}

void OpenWithPanel(QWidget* parent) {
    QString chosen = QFileDialog::getOpenFileName(parent, "Open");
    // An empty name means the user cancelled, which is no error and shows no alert.
    if (chosen.isEmpty()) return;
    std::string path = chosen.toLocal8Bit().toStdString();
    std::string error;
    if (!FindOrOpenDocument(path, true, &error))
        vMessageBox1(TroubleOpeningFile(path, error).c_str());
}

void QuitApplication() {
    // One document that refuses to close makes closeAll return false, and the program keeps
    // running.
    if (DocumentController::shared().closeAll()) QApplication::quit();
}

QMenu* AddStandardMenus(DocumentWindow* window, Document* document, QPlainTextEdit* text) {
    QMenuBar* bar = window->menuBar();
    QMenu* file = bar->addMenu("&File");
    QMenu* newMenu = file->addMenu("New");
    SetMenuItemOffStateImage(newMenu->addAction("Schematic", [] { NewDocumentOfType("ASCdocument"); }),
                             "NewSchematic.icns");
    SetMenuItemOffStateImage(newMenu->addAction("Symbol", [] { NewDocumentOfType("ASYdocument"); }),
                             "NewSymbol.icns");
    SetMenuItemOffStateImage(newMenu->addAction("Netlist", QKeySequence("Ctrl+N"),
                                                [] { NewDocumentOfType("CIRdocument"); }),
                             "NewDeck.icns");
    file->addAction("Open...", QKeySequence::Open, [window] { OpenWithPanel(window); });
    file->addSeparator();
    file->addAction("Save", QKeySequence::Save, [document] { document->saveDocument(); });
    file->addAction("Save As...", QKeySequence::SaveAs, [document] { document->saveDocumentAs(); });
    file->addAction("Close", QKeySequence::Close, [document] { document->tryClose(); });
    file->addSeparator();
    // A window without a text view (a schematic) brings its own printing and editing.
    if (text)
        file->addAction("Print...", QKeySequence::Print, [window, text] {
            extern bool PrintTextDocument(QWidget*, QTextDocument*);
            PrintTextDocument(window, text->document());
        });
    file->addSeparator();
    file->addAction("Quit", QKeySequence::Quit, [] { QuitApplication(); });

    // The keys of the edit commands are handled by the document's own key mapping.
    QMenu* edit = bar->addMenu("&Edit");
    for (QMenu* m : {file, edit})
        QObject::connect(m, &QMenu::aboutToShow, window, [window] {
            // The callback is looked up when the menu opens, so a window may set it after its
            // menus are built.
            if (window->validateMenus) window->validateMenus();
        });
    // Without a text view the Edit menu is returned empty for the caller to fill.
    if (!text) return edit;
    edit->addAction("Undo", [text] { text->undo(); });
    edit->addAction("Redo", [text] { text->redo(); });
    edit->addSeparator();
    edit->addAction("Cut", [text] { text->cut(); });
    edit->addAction("Copy", [text] { text->copy(); });
    edit->addAction("Paste", [text] { text->paste(); });
    edit->addAction("Select All", [text] { text->selectAll(); });
    return edit;
}

void AddHelpMenu(DocumentWindow* window) {
    QMenu* help = window->menuBar()->addMenu("&Help");
    help->addAction("About Corvena", [] { QZapplication::orderFrontStandardAboutPanel(); });
}
