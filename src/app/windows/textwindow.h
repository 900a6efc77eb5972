// The window of a text document: a main window whose close box asks its document, the menus
// every document window carries, and the text view set up for 8-bit netlist text.
#pragma once

#include <QMainWindow>
#include <QPlainTextEdit>

#include <functional>
#include <string>

class Document;
class QLineEdit;
class QMenu;

class DocumentWindow : public QMainWindow {
public:
    explicit DocumentWindow(Document* owner);
    Document* m_owner;
    // Runs before every menu is shown (menu enabling).
    std::function<void()> validateMenus;
    // Runs when the window's size changes.
    std::function<void()> resized;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// Places a new text window (a netlist's, a log's) one step down and to the right of the one
// placed before it, at the first such place where no shown window of the program sits, and
// from the top left of the screen again where the window would leave it.
void CascadeWindow(QWidget* window);

// Keeps the window's unsaved-changes mark in step with its document: every change ends in a
// redraw of the view, so the mark is brought up to date as the view paints. The watch belongs
// to the view.
void KeepEditedMark(QWidget* view, QWidget* window, std::function<bool()> edited);

// The menus shared by every document window: File, Edit, and Help; the window adds its own
// between Edit and Help. Returns the Edit menu.
QMenu* AddStandardMenus(DocumentWindow* window, Document* document, QPlainTextEdit* text);
void AddHelpMenu(DocumentWindow* window);

// The text view's font: a fixed-pitch face at 12 points.
QFont DocumentTextFont();

// The width in points of a text of length bytes (Latin-1) in the named font at that size, as
// the windows draw it: the measure the windowed program gives start-up for the schematic
// font's width table (FontMeasure). Needs the application object.
float FontTextWidthInPoints(const char* family, double points, const char* text, int length);

// The view's text as 8-bit bytes (the low byte of every character), and back.
std::string ViewBytes(const QPlainTextEdit* view);
QString TextFromBytes(const std::string& bytes);

// Selects [start, start + length) and scrolls it into view.
void SelectRange(QPlainTextEdit* view, size_t start, size_t length);

// The New, Open and Quit commands of every window.
void NewDocumentOfType(const char* type);
void OpenWithPanel(QWidget* parent);
void QuitApplication();
