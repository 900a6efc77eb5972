/*
 * Joins a Qt widget to the symbol editor's logic. Pointer positions are flipped by ViewY, so y
 * grows upward from the bottom edge, and go with the keys to m_editor, which answers through the
 * host methods that redraw, move the pointer and open sheets. Painting has two layers: the symbol
 * is kept as a picture in m_complete until Redraw or a size change makes it stale, and what
 * follows the pointer is drawn over that picture at each paint. Sheets are made once, get their
 * fields before Begin, and act on the symbol through the editor. Two functions at the end draw the
 * symbol without a window.
 */
#include "editors/qt/symbolview.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QNativeGestureEvent>
#include <QPageLayout>
#include <QPdfWriter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "editors/qt/linestyle.h"
#include "editors/qt/pineditor.h"
#include "editors/qt/symsheets.h"
#include "editors/symelements.h"
#include "platform/qtcanvas.h"
#include "settings/userdefaults.h"

SymDrawSettings SymDrawSettingsFromSettings() {
    SymDrawSettings s;
    std::copy(SchColor, SchColor + kSchColorCount, s.schColor);
    // A thinner pen in the settings, even 0, is raised to 0.5; 2 stays 2.
    s.penWidth = std::max(SchPenWidth, 0.5);
    return s;
}

SymbolView::SymbolView(sSymbol* sym, QWidget* parent)
    : QWidget(parent), m_editor(sym, this), m_settings(SymDrawSettingsFromSettings()) {
    // Qt no longer clears the background, so paintEvent has to cover the whole widget, which the
    // full-size picture does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and nothing could follow a free
    // pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void SymbolView::Beep() { QApplication::beep(); }

void SymbolView::Alert(const char* message) {
    if (onMessage) onMessage(message);
}

// update() only schedules a paint, so several calls before the next one cost a single full redraw.
// RedrawPointerLayer leaves m_full alone and reuses the picture.
void SymbolView::Redraw() {
    m_full = true;
    update();
}

void SymbolView::WarpPointer(double x, double y) {
    if (!isVisible()) return;
    // ViewY is its own inverse: in a view 400 high, y 100 from the bottom becomes 300 from the
    // top. A target with a negative global coordinate, as on a screen left of or above the primary
    // one, is left alone.
    const QPoint global = mapToGlobal(QPoint(int(x), int(ViewY(y))));
    if (global.x() >= 0 && global.y() >= 0) QCursor::setPos(global);
}

void SymbolView::takeSpritesFrom(SymbolView* other) {
    if (!other || other == this) return;
    m_editor.PasteFromDifferentView(&other->m_editor);
    if (m_editor.State() & kSymSprites) m_activationClick.Carried();
}

// The completion is handed over before the fill, because a fill may end the sheet at once: the
// attribute table does so when it has no symbol.
void SymbolView::Begin(SymbolSheet* sheet, std::function<void(int)> completion) {
    sheet->runSheet(std::move(completion));
    sheet->UpdateGUIfromData();
}

namespace {
// Makes the sheet on first use and stores it through the reference, so later openings reuse it
// with its old fields. Sheet is here just the deduced type of the owner and hides the class of
// that name.
template <class T, class Sheet>
T* Made(T*& kept, Sheet* owner) {
    if (!kept) kept = new T(owner);
    return kept;
}

// Tells an untyped element's kind by its address, without reading it. With three lines, line + 2
// is inside and line + 3 is not; a null array holds nothing.
template <class T>
bool InArray(const void* element, const T* a, uint32_t n) {
    const auto* e = static_cast<const T*>(element);
    return a && e >= a && e < a + n;
}
}  // namespace

void SymbolView::OpenLineStyleSheet(void* element) {
    sSymbol* s = m_editor.Symbol();
    SymbolLineStyleEditor* sheet = Made(m_theSymbolLineStyleEditor, this);
    // All four pointers are set on each opening, so the kept sheet cannot hold on to the element
    // of an earlier one. At most one of them is not null.
    sheet->m_line = InArray(element, s->line, s->nLines) ? static_cast<sLine*>(element) : nullptr;
    sheet->m_circle =
        InArray(element, s->circle, s->nCircles) ? static_cast<sCircle*>(element) : nullptr;
    sheet->m_arc = InArray(element, s->arc, s->nArcs) ? static_cast<sArc*>(element) : nullptr;
    sheet->m_rect = InArray(element, s->rect, s->nRects) ? static_cast<sRect*>(element) : nullptr;
    sheet->m_owner = &m_editor;
    Begin(sheet, [this](int) { Redraw(); });
}

void SymbolView::OpenSheet(SymSheet sheet, void* element) {
    sSymbol* s = m_editor.Symbol();
    if (!s) return;
    switch (sheet) {
        case SymSheet::kContextMenu:
            if (onSheet) onSheet(sheet, element);
            return;
        case SymSheet::kPin:
        case SymSheet::kNewPin: {
            PinEditor* pe = Made(m_thePinEditor, this);
            pe->m_owner = &m_editor;
            pe->m_pin = static_cast<sPin*>(element);
            if (sheet == SymSheet::kPin) {
                Begin(pe, [this](int) { Redraw(); });
                return;
            }
            // A new pin has no place in the symbol yet; the sheet works on m_origPinData, which
            // the completion passes on after OK.
            pe->m_pin = nullptr;
            pe->m_origPinData.spiceOrder = LowestAvailableSpiceOrder(s);
            Begin(pe, [this, pe](int code) {
                if (code == 1) m_editor.SpriteUpNewPin(pe->m_origPinData);
            });
            return;
        }
        case SymSheet::kAttribute: {
            SymbolAttributeEditor* ae = Made(m_theSymbolAttributeEditor, this);
            ae->m_sym = s;
            ae->m_attr = static_cast<sAttribute*>(element);
            ae->m_owner = &m_editor;
            Begin(ae, [this](int) { Redraw(); });
            return;
        }
        case SymSheet::kText:
        case SymSheet::kNewText: {
            SymbolTextEditor* te = Made(m_theSymbolTextEditor, this);
            te->m_sym = s;
            te->m_text = sheet == SymSheet::kText ? static_cast<sText*>(element) : nullptr;
            te->m_owner = &m_editor;
            if (sheet == SymSheet::kText) {
                Begin(te, [this](int) { Redraw(); });
                return;
            }
            // OnOK gives 1 for a new text only when it is not empty. The string then belongs to
            // this completion, which frees it after placing the text.
            Begin(te, [this, te](int code) {
                if (code != 1) return;
                char* text = te->TakeString();
                m_editor.PlaceNewText(text, te->m_origJustify);
                std::free(text);
            });
            return;
        }
        case SymSheet::kLineStyle:
            OpenLineStyleSheet(element);
            return;
        case SymSheet::kPinTable: {
            PinTableEditor* pt = Made(m_thePinTableEditor, this);
            pt->m_sym = s;
            pt->m_owner = &m_editor;
            Begin(pt, [this](int) { Redraw(); });
            return;
        }
        case SymSheet::kAttributeTable: {
            SymbolAttributeTable* at = Made(m_theSymbolAttributeTable, this);
            at->m_sym = s;
            at->m_owner = &m_editor;
            at->makeConfirmEditsSheet = makeConfirmEditsSheet;
            // Unlike the other sheets, the table returns 0 for OK as well as Cancel; 1 means that
            // the window of m_spriteAttrID is to be placed with the pointer.
            Begin(at, [this, at](int code) {
                if (code != 0) m_editor.PlaceAttributeWindow(at->m_spriteAttrID);
            });
            return;
        }
    }
}

bool SymbolView::event(QEvent* event) {
    // The window's activation reaches its widgets after the document has taken over what
    // another window carried.
    if (event->type() == QEvent::WindowActivate)
        m_activationClick.Activated();
    else if (event->type() == QEvent::WindowDeactivate)
        m_activationClick.Deactivated();
    if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        // The gesture's value is divided by the scale, so 0.1 at scale 2 passes on -0.05; a scale
        // of 0 would divide by zero.
        if (g->gestureType() == Qt::ZoomNativeGesture && m_editor.Scale() != 0) {
            // Spreading the fingers (a positive magnification) zooms in.
            m_editor.Magnify(-g->value() / m_editor.Scale(), g->position().x(),
                             ViewY(g->position().y()), 0, 0, width(), height());
            event->accept();
            return true;
        }
    }
    // The activation events go on to the base class too, which also dispatches paint, mouse and
    // key events to the handlers below.
    return QWidget::event(event);
}

void SymbolView::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    // The picture is held in device pixels: a 400 x 300 view at ratio 2 needs 800 x 600. Comparing
    // that size catches a resize as well as a move to a screen of another density.
    if (m_full || m_complete.size() != size() * ratio) {
        m_complete = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter starts, so that drawing uses widget coordinates whatever the
        // ratio.
        m_complete.setDevicePixelRatio(ratio);
        QPainter p(&m_complete);
        QtCanvas canvas(p);
        RedrawSymbol(canvas, m_editor, m_settings, width(), height(), false);
        m_full = false;
    }
    QPainter p(this);
    p.drawImage(0, 0, m_complete);
    QtCanvas canvas(p);
    // Drawn on the widget and never into m_complete, so the pointer leaves no trail and a move
    // needs no full redraw.
    DrawSymbolPointerLayer(canvas, m_editor, m_settings, height());
}

void SymbolView::ShowCursor() {
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (m_editor.Cursor()) {
        case SymCursor::kArrow: shape = Qt::ArrowCursor; break;
        case SymCursor::kScissors: shape = Qt::CrossCursor; break;
        case SymCursor::kCopy: shape = Qt::DragCopyCursor; break;
        case SymCursor::kOpenHand: shape = Qt::OpenHandCursor; break;
        case SymCursor::kClosedHand: shape = Qt::ClosedHandCursor; break;
        case SymCursor::kHand: shape = Qt::PointingHandCursor; break;
        case SymCursor::kIBeam: shape = Qt::IBeamCursor; break;
        case SymCursor::kPencilLine:
        case SymCursor::kPencilRect:
        case SymCursor::kPencilCircle:
        case SymCursor::kPencilArc: shape = Qt::CrossCursor; break;
    }
    // This runs on every pointer move, so the cursor is set only when its shape changes.
    if (cursor().shape() != shape) setCursor(shape);
}

namespace {
uint32_t Modifiers(Qt::KeyboardModifiers m) {
    uint32_t mods = 0;
    if (m & Qt::ShiftModifier) mods |= kModShift;
    if (m & Qt::ControlModifier) mods |= kModControl;
    if (m & Qt::AltModifier) mods |= kModOption;
    if (m & Qt::MetaModifier) mods |= kModCommand;
    return mods;
}
}  // namespace

void SymbolView::wheelEvent(QWheelEvent* event) {
    // One notch of the wheel (120) moves as a delta of 1 does.
    m_editor.ScrollWheel(event->angleDelta().y() / 120.0, event->position().x(),
                         ViewY(event->position().y()), 0, 0, width(), height());
    event->accept();
}

void SymbolView::mousePressEvent(QMouseEvent* event) {
    // Compared before m_pointer is overwritten, or the press would never count as moved.
    const bool moved = event->position() != m_pointer;
    m_pointer = event->position();
    // A swallowed press reaches the editor in no form, and m_pressed stays false; its release must
    // be dropped too, or the editor would get a MouseUp without a MouseDown.
    if (m_activationClick.Pressed(isActiveWindow(), moved)) {
        m_swallowRelease = true;
        return;
    }
    const double x = event->position().x(), y = ViewY(event->position().y());
    if (event->button() == Qt::RightButton) {
        m_editor.RightMouseDown(x, y);
    } else if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_editor.MouseDown(x, y, Modifiers(event->modifiers()));
    }
    update();
}

void SymbolView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed) m_activationClick.PointerMoved(event->position() != m_pointer);
    m_pointer = event->position();
    const double x = event->position().x(), y = ViewY(event->position().y());
    const uint32_t mods = Modifiers(event->modifiers());
    // Only the left button sets m_pressed, so moving with the right one held counts as a plain
    // move.
    if (m_pressed)
        m_editor.MouseDragged(x, y, mods);
    else
        m_editor.MouseMoved(x, y, mods);
    ShowCursor();
    update();
}

void SymbolView::mouseReleaseEvent(QMouseEvent* event) {
    m_pointer = event->position();
    // The exchange clears the flag, so just one release is dropped.
    if (std::exchange(m_swallowRelease, false)) return;
    if (event->button() != Qt::LeftButton) return;
    m_pressed = false;
    m_editor.MouseUp(event->position().x(), ViewY(event->position().y()),
                     Modifiers(event->modifiers()));
    update();
}

void SymbolView::keyPressEvent(QKeyEvent* event) {
    m_activationClick.KeyTyped();
    const uint32_t mods = Modifiers(event->modifiers());
    const int key = event->key();
    // Qt numbers the function keys consecutively: F3 becomes kSymKeyF1 + 2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        m_editor.KeyDown(kSymKeyF1 + (key - Qt::Key_F1), mods);
    } else if (key == Qt::Key_Escape) {
        m_editor.KeyDown(kSymKeyEscape, mods);
    } else if ((mods & kModControl) && (key == Qt::Key_E || key == Qt::Key_R)) {
        // E and R are the 5th and 18th letters, which gives their ASCII control codes. They are
        // taken from the key, so the event's text does not matter.
        m_editor.KeyDown(key == Qt::Key_E ? 5 : 18, mods);
    } else if (event->text().size() == 1) {
        m_editor.KeyDown(event->text().at(0).toLatin1(), mods);
    } else {
        // The base class ignores the key, which lets Qt offer it to the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    update();
}

std::string PrintSymbolToPdf(SymbolEditor& editor, const SymDrawSettings& settings,
                             const std::string& path) {
    const std::string failed = "The file \"" + path + "\" could not be written.";
    QPdfWriter writer(QString::fromLocal8Bit(path.c_str()));
    // At 72 dots per inch one unit is one point, so A4 (595 x 842) less 36 on each side leaves
    // about 523 x 770 to draw on.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(36, 36, 36, 36), QPageLayout::Point));
    QPainter p;
    if (!p.begin(&writer)) return failed;
    {
        // The block ends the canvas before the painter that it draws with is ended.
        QtCanvas canvas(p);
        RedrawSymbol(canvas, editor, settings, writer.width(), writer.height(), true);
    }
    if (!p.end()) return failed;
    // The window refits to its own frame at its next full redraw.
    editor.Redraw();
    // Catches a file that is missing or empty although the painter reported no error; the size of
    // a missing file is 0.
    if (QFileInfo(QString::fromLocal8Bit(path.c_str())).size() <= 0) return failed;
    return "";
}

QImage RenderSymbolImage(SymbolEditor& editor, const SymDrawSettings& settings, int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // 72 dots per inch is 72 / 0.0254, about 2835 dots per metre.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    // A new QImage has undefined pixels until it is filled.
    image.fill(Qt::white);
    QPainter p(&image);
    QtCanvas canvas(p);
    RedrawSymbol(canvas, editor, settings, w, h, false);
    return image;
}
