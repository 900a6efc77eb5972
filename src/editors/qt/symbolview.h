// The symbol editor view: paints the symbol through the Qt canvas, keeps the picture of the
// last full redraw (pointer-following draws only over it), and feeds the pointer, wheel and
// keys to the symbol editor's logic; and a symbol drawn offscreen into an image.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

#include "editors/activationclick.h"
#include "editors/symdraw.h"
#include "editors/symview.h"

class PinEditor;
class PinTableEditor;
class Sheet;
class SymbolAttributeEditor;
class SymbolAttributeTable;
class SymbolLineStyleEditor;
class SymbolSheet;
class SymbolTextEditor;

// Drawing settings with the settings' colour table and pen width.
SymDrawSettings SymDrawSettingsFromSettings();

class SymbolView : public QWidget, public SymViewHost {
public:
    explicit SymbolView(sSymbol* sym, QWidget* parent = nullptr);

    SymbolEditor& editor() { return m_editor; }
    SymDrawSettings& settings() { return m_settings; }
    // The picture of the last full redraw, without what follows the pointer.
    const QImage& completeBitmap() const { return m_complete; }
    // Takes over what follows the pointer in another symbol view, on this window's activation.
    void takeSpritesFrom(SymbolView* other);
    // Who shows the context menu (the editing sheets are the view's own).
    std::function<void(SymSheet, void*)> onSheet;
    // Makes the attribute table's question whether its edits stay before a window is placed.
    std::function<Sheet*(QWidget*)> makeConfirmEditsSheet;
    // The last dismissible message (shown on the window's status line by the owner).
    std::function<void(const char*)> onMessage;

    // SymViewHost
    void Beep() override;
    void Alert(const char* message) override;
    void Redraw() override;
    void RedrawPointerLayer() override { update(); }
    void WarpPointer(double x, double y) override;
    void OpenSheet(SymSheet sheet, void* element) override;

    // The editing sheets, each made on first use and kept.
    PinEditor* m_thePinEditor = nullptr;
    SymbolAttributeEditor* m_theSymbolAttributeEditor = nullptr;
    SymbolTextEditor* m_theSymbolTextEditor = nullptr;
    SymbolLineStyleEditor* m_theSymbolLineStyleEditor = nullptr;
    PinTableEditor* m_thePinTableEditor = nullptr;
    SymbolAttributeTable* m_theSymbolAttributeTable = nullptr;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double ViewY(double y) const { return height() - y; }
    // The mode's cursor on the widget.
    void ShowCursor();
    // Shows a sheet the opener has filled; completion gets its code.
    void Begin(SymbolSheet* sheet, std::function<void(int)> completion);
    void OpenLineStyleSheet(void* element);

    SymbolEditor m_editor;
    SymDrawSettings m_settings;
    QImage m_complete;
    bool m_full = true;
    bool m_pressed = false;
    QPointF m_pointer;  // where the last pointer event was, widget coordinates
    ActivationClick m_activationClick;
    bool m_swallowRelease = false;  // the press that only activated the window: its release too
};

// The symbol fitted onto one page of a PDF file (A4 portrait, half-inch margins), as printed:
// no background and nothing that follows the pointer. "" on success, else the reason.
std::string PrintSymbolToPdf(SymbolEditor& editor, const SymDrawSettings& settings,
                             const std::string& path);

// The symbol drawn as on screen into an image of w x h pixels (72 dots per inch).
QImage RenderSymbolImage(SymbolEditor& editor, const SymDrawSettings& settings, int w, int h);
