/*
 * Shows a schematic in a widget and turns mouse, key, wheel and gesture input into calls on
 * m_editor. The SchEffects these return pass through Apply, which shows messages, starts probes
 * and commands, sets the pointer shape and asks for a repaint. The editor, the painting and the
 * sheets share m_state. paintEvent keeps the drawn sheet in m_complete and lays boxes and sprites
 * over it. Sheets finish later through callbacks, most of which look their object up again by
 * index. The last part renders a sheet into an image, split into bands across threads, or into a
 * PDF.
 */
#include "editors/qt/schematicview.h"

#include "editors/qt/linestyle.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "settings/modeflags.h"
#include "settings/userdefaults.h"
#include "editors/qt/linestyle.h"
#include "editors/qt/schsheets.h"
#include "editors/schhittest.h"
#include "editors/schprobe.h"
#include "editors/schsprite.h"
#include "foundation/miscutil.h"
#include "platform/alerts.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/buses.h"
#include "schematic/connectivity.h"
#include "schematic/netinfo.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"
#include "platform/cursors.h"
#include "platform/qtcanvas.h"

// Takes a copy of the colours, so later changes of the settings do not reach an existing context
// by themselves. The pen never gets thinner than 0.5: a setting of 0.25 gives 0.5.
SchDrawContext SchDrawContextFromSettings() {
    SchDrawContext ctx;
    std::copy(SchColor, SchColor + kSchColorCount, ctx.schColor);
    ctx.penWidth = std::max(SchPenWidth, 0.5);
    return ctx;
}

SchematicView::SchematicView(QWidget* parent) : QWidget(parent), m_editor(m_state) {
    // The cast assigns just the drawing part of m_state and leaves the rest of the view state as
    // constructed.
    static_cast<SchDrawContext&>(m_state) = SchDrawContextFromSettings();
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held, and both the pointer feedback
    // and m_activationClick need the others too.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

// EditComponent can return with the copy made by CreateOldComp still held in m_state, so a last
// one is released here.
SchematicView::~SchematicView() { DestroyOldComp(m_state); }

void SchematicView::setSchematic(sSchematic* sch) {
    // Modes and sprites are cleared while m_sch still names the old sheet, as they may refer to
    // it. The returned effects are dropped, since the new sheet is redrawn whole anyway.
    m_editor.ClearViewState(false, false);
    m_state.m_sch = sch;
    m_state.autoScale = true;
    redrawAll();
}

void SchematicView::setPaths(const std::string& dir, const std::string& topDir,
                             const std::string& path) {
    m_editor.SetDir(dir);
    m_topDir = topDir;
    m_path = path;
}

void SchematicView::zoomToFit() {
    m_state.autoScale = true;
    redrawAll();
}

void SchematicView::redrawAll() {
    m_fullRedraw = true;
    update();
}

// Qt counts y downward from the top and the view counts it upward from the bottom: in a view 600
// high, y = 100 becomes 500.
SchViewPoint SchematicView::ViewPoint(const QPointF& p) const { return {p.x(), height() - p.y()}; }

void SchematicView::paintEvent(QPaintEvent*) {
    // The sheet is only ever drawn whole, into the picture kept for dragging and copying.
    // While only what follows the pointer changes, the picture stays and that is drawn over it.
    const qreal ratio = devicePixelRatioF();
    // Compares device pixels, so a move to a screen with another pixel ratio also rebuilds the
    // picture: 800 × 600 points at ratio 2 need 1600 × 1200 pixels.
    const bool sameSize = m_complete.size() == size() * ratio;
    // Whoever wants the kept picture reused must set m_overlayOnly for that one paint. A paint
    // that nobody announced finds both flags clear and draws the sheet anew, and m_fullRedraw wins
    // when both are set.
    if (m_fullRedraw || !m_overlayOnly || !sameSize) {
        if (!sameSize) {
            m_complete = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
            m_complete.setDevicePixelRatio(ratio);
        }
        DrawSchematicInto(m_complete, m_state.m_sch, m_state, width(), height());
        QPainter marks(&m_complete);
        // The probe marks go into the kept picture and not over it, so overlay paints and the
        // clipboard copy include them. They come after the sheet because their place depends on
        // the view it settled.
        DrawProbeMarks(marks, m_state);
    }
    m_overlayOnly = m_fullRedraw = false;
    QPainter p(this);
    p.drawImage(0, 0, m_complete);
    const uint32_t mode = m_state.m_state;
    const CanvasColor c = SchCanvasColor(m_state.schColor[kSchComponentText]);
    QPen dashed(QColor(c.r, c.g, c.b));
    dashed.setDashPattern({1, 1});
    if (mode & kSchZoomBoxDragged) {
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        const CanvasPoint a = m_state.m_mouseDragLocation;
        // The stored corner is in view coordinates and has to be flipped, while m_pointer is still
        // in Qt's. normalized() allows dragging toward any side.
        p.drawRect(QRectF(QPointF(a.x, height() - a.y), m_pointer).normalized());
    }
    if ((mode & kSchSelectionBox) && m_state.m_sch) {
        // The selection rectangle between its two corners.
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        // These corners are kept in drawing coordinates, so they pass through the current
        // transform before the flip.
        const CanvasPoint a = m_state.Transform().Map(m_state.m_mouseSelectionBox[0]);
        const CanvasPoint b = m_state.Transform().Map(m_state.m_mouseSelectionBox[1]);
        p.drawRect(QRectF(QPointF(a.x, height() - a.y), QPointF(b.x, height() - b.y)).normalized());
    }
    constexpr uint32_t kGraphics = kSchDrawingArc | kSchDrawingCircle | kSchDrawingRect | kSchDrawingLine;
    if ((mode & (kSchDrawsSprites | kGraphics)) && m_state.m_sch) {
        // What follows the pointer, at the snapped pointer (a dragged data flag on the wire grid).
        const sPoint at = (mode & kSchDraggingDataFlag)
                              ? m_editor.SnapScreenPointToGrid(Pointer(), 16)
                              : m_editor.SpritePoint(Pointer(), m_modifiers);
        sPoint shown = at;
        if (mode & kSchDraggingDataFlag) {
            // A dragged data flag keeps its distance from the pointer: the offset is added after
            // snapping.
            const sPoint off = m_editor.PointerOffset();
            shown = {at.x + off.x, at.y + off.y};
        }
        QtCanvas canvas(p);
        DrawSprites(canvas, m_state, m_state, shown, m_modifiers & kModShift, width(), height());
    }
}

bool SchematicView::event(QEvent* event) {
    // The window's activation reaches its widgets after the document has taken over what
    // another window carried.
    if (event->type() == QEvent::WindowActivate)
        m_activationClick.Activated();
    else if (event->type() == QEvent::WindowDeactivate)
        m_activationClick.Deactivated();
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is negated and divided by the current scale: 0.1 at mx = 2 is
            // passed as -0.05. A repaint follows only when DoMagnify returns true.
            if (DoMagnify(m_state, -gesture->value() / m_state.mx, ViewPoint(gesture->position()), 0,
                          0, width(), height()))
                redrawAll();
            return true;
        }
    }
    // Tab and Backtab are keys of the view, not focus moves.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

// Finer devices send parts of a notch, so a delta of 30 counts as a quarter step. The zoom is
// given the pointer's position as its point.
void SchematicView::wheelEvent(QWheelEvent* event) {
    // One notch of the wheel is one step of 120.
    const double k = ScrollWheelFactor(m_state, event->angleDelta().y() / 120.0,
                                       ReverseMouseWheelScroll);
    if (DoMagnify(m_state, k, ViewPoint(event->position()), 0, 0, width(), height())) redrawAll();
    event->accept();
}

namespace {

QCursor CursorOf(SchCursor cursor, int probeCode) {
    switch (cursor) {
        case SchCursor::Magnify: return MagnifyCursor(CursorSize);
        case SchCursor::Manicule: return ManiculeCursor(CursorSize);
        case SchCursor::PointingHand: return QCursor(Qt::PointingHandCursor);
        case SchCursor::IBeam: return IBeamCursor(CursorSize);
        case SchCursor::Probe: {
            // The flag for several traces is masked off, so an arrayed net or part shows the same
            // pointer as a single one.
            switch (probeCode & ~kProbeSeveral) {
                case kProbeVoltage: return XprobeCursor(CursorSize);
                case kProbeReference: return PassiveReferenceCursor(CursorSize);
                case kProbePower: return ThermometerCursor(CursorSize);
                case kProbePinCurrent: return CurrentPinCursor(CursorSize);
                default: return CurrentCursor(CursorSize);
            }
        }
        default: return QCursor(Qt::ArrowCursor);
    }
}

// The cursor of a mode.
QCursor ModeCursor(uint32_t state) {
    // The tests run in order and the first matching bit decides. Wire mode has no entry: Apply
    // hides the pointer inside the frame, and outside it the arrow at the end is used.
    if (state & kSchDrawingLine) return PencilCursor(CursorSize);
    if (state & kSchDrawingRect) return PencilCursorRectangle(CursorSize);
    if (state & kSchDrawingCircle) return PencilCursorCircle(CursorSize);
    if (state & kSchDrawingArc) return PencilCursorArc(CursorSize);
    if (state & kSchDeleteMode) return ScissorsCursor(CursorSize);
    if (state & kSchDuplicateMode) return QCursor(Qt::DragCopyCursor);
    if (state & kSchMoveMode) return QCursor(Qt::OpenHandCursor);
    if (state & kSchDragMode) return QCursor(Qt::ClosedHandCursor);
    if (state & (kSchZoomBoxNext | kSchZoomBoxDragged)) return MagnifyCursor(CursorSize);
    return QCursor(Qt::ArrowCursor);
}

// The platform flag of a modifier key; 0 for any other key.
uint32_t ModifierOfKey(int key) {
    switch (key) {
        case Qt::Key_Shift: return SchModifiersFromQt(Qt::ShiftModifier);
        case Qt::Key_Control: return SchModifiersFromQt(Qt::ControlModifier);
        case Qt::Key_Alt: return SchModifiersFromQt(Qt::AltModifier);
        case Qt::Key_Meta: return SchModifiersFromQt(Qt::MetaModifier);
        default: return 0;
    }
}

ProbeTrace TraceOf(int code) {
    // Whatever is neither voltage nor power, pin currents included, counts as a current trace.
    const int base = code & ~kProbeSeveral;
    if (base == kProbeVoltage) return ProbeTrace::Voltage;
    if (base == kProbePower) return ProbeTrace::Power;
    return ProbeTrace::Current;
}

}  // namespace

// Carries out what an editor call asks for. With feedback true, the call came from pointer
// movement: an empty status clears the status line, no probe is started, and a repaint touches
// only the overlay. With feedback false, an empty status leaves the line as it is, and a repaint
// draws the whole sheet.
void SchematicView::Apply(const SchEffects& fx, bool feedback) {
    if (fx.beep) Beep();
    if (!fx.message.empty()) {
        if (alert) alert(fx.message);
        else ShowSheetMessage(this, fx.message, "", "OK");
    }
    if (statusText && (feedback || !fx.status.empty())) statusText(fx.status);
    if (fx.evaluateDataFlags && evaluateDataFlags) evaluateDataFlags();
    if (!feedback && fx.probeCode) {
        if (fx.probeCode & kProbeSeveral) {
            // With several traces under the pointer the user has to choose, so no expression is
            // sent yet; ProbePicker calls probe itself once one is picked.
            ProbePicker(fx.probeCode, m_state.InverseMap(Pointer()));
        } else if (fx.probeCode != kProbeReference && probe && !fx.probeExpression.empty()) {
            probe(fx.probeExpression, TraceOf(fx.probeCode));
        }
    }
    // Must come before the mode is read below, because the command may enter or leave a mode and
    // the pointer shape has to match the result. It can lead back into Apply with effects of its
    // own.
    if (fx.command != SchCommand::None) command(fx.command);
    // The pointer: hidden in wire mode inside the frame, the mode's cursor in a mode, the
    // feedback's shape in idle.
    const uint32_t mode = m_state.m_state;
    if ((mode & kSchDrawingWires) && rect().contains(m_pointer.toPoint()))
        setCursor(Qt::BlankCursor);
    else if (mode != 0)
        setCursor(ModeCursor(mode));
    else if (feedback)
        setCursor(CursorOf(fx.cursor, fx.probeCode));
    if (fx.redraw) {
        // Pointer feedback changes only what follows the pointer.
        if (feedback) m_overlayOnly = true;
        else m_fullRedraw = true;
        update();
    }
}

// When clearAllViews is set, the clearing is left to it entirely; otherwise this view clears
// itself.
void SchematicView::Idle(bool redraw, bool renetlist) {
    if (clearAllViews) clearAllViews(redraw, renetlist);
    else clearViewState(redraw, renetlist);
}

void SchematicView::clearViewState(bool redraw, bool renetlist) {
    // Read before the clearing, which may empty the search string, so that searchChanged runs only
    // if there was a search to end.
    const bool searched = !m_state.searchString.empty();
    Apply(m_editor.ClearViewState(redraw, renetlist));
    // Apply leaves the shape alone in idle without feedback, so the arrow is set here; otherwise
    // the old mode's pointer would stay until the next move.
    setCursor(Qt::ArrowCursor);
    if (searched && searchChanged) searchChanged();
    if (statusText) statusText("");
}

void SchematicView::command(SchCommand c) {
    const CanvasPoint at = Pointer();
    // The running mode is ended before the new one starts, so no half-drawn object or sprite is
    // carried over. The position was taken beforehand and stays the same for both steps.
    auto mode = [&](SchCommand m) {
        Idle(false, false);
        Apply(m_editor.EnterMode(m, at));
    };
    switch (c) {
        case SchCommand::DrawWires:
        case SchCommand::DrawLines:
        case SchCommand::DrawRects:
        case SchCommand::DrawCircles:
        case SchCommand::DrawArcs:
        case SchCommand::DeleteMode:
        case SchCommand::DuplicateMode:
        case SchCommand::MoveMode:
        case SchCommand::DragMode:
        case SchCommand::Zoom: mode(c); break;
        case SchCommand::ZoomToFit: zoomToFit(); break;
        case SchCommand::Escape: Idle(true, false); break;
        case SchCommand::Rotate: Apply(m_editor.Rotate()); break;
        case SchCommand::Mirror: Apply(m_editor.Mirror()); break;
        case SchCommand::Undo:
        case SchCommand::Redo:
            // An owner that handles commands takes undo and redo over completely; the view's own
            // history is used only without one.
            if (ownerCommand) {
                ownerCommand(c);
            } else {
                const SchEffects fx = c == SchCommand::Undo ? m_editor.Undo() : m_editor.Redo();
                Apply(fx);
            }
            break;
        case SchCommand::PlaceGround:
            Idle(false, false);
            // A ground is a net label named "0" with port code 0.
            Apply(m_editor.PlaceLabel("0", 0, at));
            break;
        case SchCommand::PlaceBusTap:
            Idle(false, false);
            Apply(m_editor.PlaceBusTap(at));
            break;
        case SchCommand::PlaceDataFlag:
            Idle(false, false);
            Apply(m_editor.PlaceDataFlag(at));
            break;
        case SchCommand::PlaceNet:
            Idle(false, false);
            EditLabel(nullptr, 1);
            break;
        case SchCommand::PlaceComment:
        case SchCommand::PlaceDirective:
            Idle(false, false);
            EditText(nullptr, c == SchCommand::PlaceDirective);
            break;
        case SchCommand::PlaceComponent:
            // Saved while the pointer is still over the sheet; placeComponent uses it once the
            // browser has delivered a symbol.
            m_state.m_saveMousePoint = at;
            Idle(false, false);
            if (componentBrowser) componentBrowser();
            break;
        default:
            if (ownerCommand) ownerCommand(c);
            break;
    }
}

void SchematicView::mousePressEvent(QMouseEvent* event) {
    // Compared before m_pointer is overwritten, as a press away from the last known position
    // counts as the user's own and not as the activating one.
    const bool moved = event->position() != m_pointer;
    m_pointer = event->position();
    m_modifiers = SchModifiersFromQt(uint32_t(event->modifiers()));
    const bool active = isActiveWindow();
    setFocus();
    if (m_activationClick.Pressed(active, moved)) {
        // The editor never saw this press, so the matching release must not reach it as a MouseUp
        // either.
        m_swallowRelease = true;
        return;
    }
    if (event->button() == Qt::RightButton) {
        RightMouseDown(event);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // The probe source is refreshed only in idle, where a click can probe. The interval below is
    // converted from milliseconds to seconds: 400 becomes 0.4.
    if (probeSource && m_state.m_state == 0) m_editor.SetProbeSource(probeSource());
    Apply(m_editor.MouseDown(Pointer(), 1, m_modifiers, QApplication::doubleClickInterval() / 1000.0));
}

void SchematicView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this event in place of the second press, so the pointer and modifiers are recorded
    // here as well, and the editor is told of click count 2.
    m_pointer = event->position();
    m_modifiers = SchModifiersFromQt(uint32_t(event->modifiers()));
    if (event->button() != Qt::LeftButton) return;
    // Descending is tried in idle only; in a mode a double click belongs to the drawing.
    if (m_state.m_state == 0) Descend(m_pointer);
    Apply(m_editor.MouseDown(Pointer(), 2, m_modifiers, QApplication::doubleClickInterval() / 1000.0));
}

void SchematicView::mouseMoveEvent(QMouseEvent* event) {
    // Must see the old m_pointer, so it stands before the assignment. Drags are left out because
    // they follow a press that has settled the matter already.
    if (!(event->buttons() & Qt::LeftButton))
        m_activationClick.PointerMoved(event->position() != m_pointer);
    m_pointer = event->position();
    m_modifiers = SchModifiersFromQt(uint32_t(event->modifiers()));
    if (event->buttons() & Qt::LeftButton) {
        // Read before the editor handles the drag, so the choice between overlay and full redraw
        // follows the mode the drag began this event in.
        const uint32_t mode = m_state.m_state;
        SchEffects fx = m_editor.MouseDragged(Pointer(), m_modifiers);
        // Boxes and what follows the pointer are drawn over the kept picture; a pan redraws.
        const bool overlay = mode & (kSchZoomBoxDragged | kSchSelectionBox | kSchDrawingArc |
                                     kSchDrawingCircle | kSchDrawingRect | kSchDrawingLine |
                                     kSchDraggingDataFlag);
        const bool redraw = fx.redraw || (mode & kSchZoomBoxDragged);
        // During a drag even an empty status is shown, to clear an old one. Status and redraw are
        // then taken out of fx, because Apply without feedback would ask for a full redraw where
        // an overlay paint is enough.
        if (statusText && !(mode & kSchZoomBoxDragged)) statusText(fx.status);
        fx.status.clear();
        fx.redraw = false;
        Apply(fx, false);
        if (redraw) {
            if (overlay) m_overlayOnly = true;
            else m_fullRedraw = true;
            update();
        }
        return;
    }
    if (probeSource && m_state.m_state == 0) m_editor.SetProbeSource(probeSource());
    // Without the left button, moving is feedback only: it updates the pointer shape, the status
    // line and the overlay.
    Apply(m_editor.PointerMoved(Pointer(), m_modifiers), true);
}

void SchematicView::mouseReleaseEvent(QMouseEvent* event) {
    m_pointer = event->position();
    m_modifiers = SchModifiersFromQt(uint32_t(event->modifiers()));
    // Reads and resets the flag in one step, so a swallowed press costs exactly one release.
    if (std::exchange(m_swallowRelease, false)) return;
    if (event->button() != Qt::LeftButton) return;
    Apply(m_editor.MouseUp(Pointer(), m_modifiers));
}

void SchematicView::keyPressEvent(QKeyEvent* event) {
    m_activationClick.KeyTyped();
    m_modifiers = SchModifiersFromQt(uint32_t(event->modifiers()));
    if (const uint32_t held = ModifierOfKey(event->key())) {
        // A modifier alone: the feedback follows it (whether the event counts it yet or not).
        m_modifiers |= held;
        RefreshFeedback();
        return;
    }
    // Input of more than one character, as from text composition, is no command key.
    if (event->text().size() > 1) return;
    const SchKeyResult k =
        SchKeyDown(event->key(), event->nativeScanCode(), m_modifiers, m_state.m_state == 0);
    // Independent of the command: the same key can release the sheets and still go on to a command
    // below.
    if (k.releaseCaches) ReleaseSheets();
    if (k.command == SchCommand::Renumber) {
        // Renumbering is handled by the editor's own key handler, so the key is passed on instead
        // of going through command().
        Apply(m_editor.KeyDown(event->key(), event->nativeScanCode(), m_modifiers));
        return;
    }
    if (k.command != SchCommand::None) command(k.command);
}

void SchematicView::keyReleaseEvent(QKeyEvent* event) {
    // The event of a released modifier may still list that key as held, so its flag is removed by
    // hand.
    m_modifiers = SchModifiersFromQt(uint32_t(event->modifiers())) & ~ModifierOfKey(event->key());
    RefreshFeedback();
}

void SchematicView::RefreshFeedback() {
    // A change of the modifiers alone refreshes the pointer feedback (Shift frees the wire
    // from the orthogonal snap at once).
    Apply(m_editor.PointerMoved(Pointer(), m_modifiers), true);
    // The wire's shape can change with the modifier although the pointer stood still, so the
    // overlay is painted even if the feedback asked for no redraw.
    if (m_state.m_state & kSchDrawingWires) {
        m_overlayOnly = true;
        update();
    }
}

void SchematicView::ReleaseSheets() {
    // Sheets in use are left alone. deleteLater postpones the deletion to the event loop, so the
    // second pass below can still ask each object whether it is running before its pointer is
    // cleared.
    for (Sheet* s : std::initializer_list<Sheet*>{m_theAttributeEditor, m_theTextEditor,
                                                   m_theNetNameEditor, m_theBlockNavigator,
                                                   m_theInstancePicker})
        if (s && !s->isRunning()) s->deleteLater();
    auto drop = [](auto*& s) {
        if (s && !s->isRunning()) s = nullptr;
    };
    drop(m_theAttributeEditor);
    drop(m_theTextEditor);
    drop(m_theNetNameEditor);
    drop(m_theBlockNavigator);
    drop(m_theInstancePicker);
    // An empty picture no longer matches the widget's size, so the next paint allocates and draws
    // it again.
    m_complete = QImage();
}

// ---- Right-click editing ---------------------------------------------------------------------

void SchematicView::RightMouseDown(QMouseEvent* event) {
    // In a mode a right click belongs to that mode and opens no editor.
    if (m_state.m_state != 0) {
        Apply(m_editor.RightMouseDownInMode());
        return;
    }
    sSchematic* sch = m_state.m_sch;
    if (!sch) return;
    // Kept for what the click leads to, since the pointer will have moved on to a menu or sheet by
    // the time something is placed.
    m_state.m_saveMousePoint = Pointer();
    const sPoint at = m_state.InverseMap(Pointer());
    const SchRightClick r = ClassifyRightClick(sch, at);
    const QPoint global = event->globalPosition().toPoint();
    switch (r.editor) {
        case SchEditorKind::ContextMenu:
            if (contextMenu) contextMenu(global);
            break;
        case SchEditorKind::LineStyle: {
            // The graphic's letter decides the cast, with an arc as the remaining case. The sheet
            // then writes through this pointer directly into the graphic's record.
            int32_t* style = r.graphic == 'L'   ? &static_cast<sLine*>(r.object)->style
                             : r.graphic == 'R' ? &static_cast<sRect*>(r.object)->style
                             : r.graphic == 'C' ? &static_cast<sCircle*>(r.object)->style
                                                : &static_cast<sArc*>(r.object)->style;
            void* graphic = r.object;
            LineStyleOwner owner;
            owner.snapshot = [this] { m_state.HistorySnapShot(); };
            owner.removeObject = [this, graphic] {
                if (m_state.m_sch) DeleteByAddress(m_state.m_sch, graphic);
            };
            owner.redraw = [this] { redrawAll(); };
            // Focus returns to the view when the sheet ends, so that keys act on the sheet again.
            EditLineStyleSheet(this, r.graphic, style, owner, [this](int) { setFocus(); });
            break;
        }
        case SchEditorKind::Attribute: {
            auto* comp = static_cast<sComp*>(r.object);
            if (noEditDialog && OpensNoEditDialog(comp, r.attribute))
                noEditDialog(comp);
            else
                EditAttribute(comp, r.attribute);
            break;
        }
        case SchEditorKind::Text: EditText(static_cast<sText*>(r.object), false); break;
        case SchEditorKind::NetLabel: EditLabel(static_cast<sFlag*>(r.object), 0); break;
        case SchEditorKind::Component: {
            auto* comp = static_cast<sComp*>(r.object);
            // All the turning modifiers together, on the body and not on a pin, reset the
            // attribute layout; any one of them alone asks for the general editor.
            const bool all = (m_modifiers & kModTurning) == kModTurning;
            if (all && r.pin == 0) {
                ResetAttributeLayout(m_state, comp);
                redrawAll();
                break;
            }
            EditComponent(int(comp - sch->comp), (m_modifiers & kModTurning) != 0);
            break;
        }
        case SchEditorKind::Net:
            // The commands of the net menu run later and take the net and its place from m_state,
            // so both are stored before the menu opens. The place is snapped to the wire grid.
            m_state.m_rightMouseDownNode = r.text;
            m_state.m_rightMouseDownLocation = m_editor.SnapScreenPointToGrid(Pointer(), 16);
            if (netMenu) netMenu(global);
            break;
        case SchEditorKind::None: break;
    }
}

// Offers the component to one editor after another until one takes it: the hook for parts without
// a dialog, the part's own editor or the general one, the block navigator, and last the plain
// attribute sheet. The editor hooks return true when they have taken it. A schematic must be set
// and index must lie below its nComps.
void SchematicView::EditComponent(int index, bool modifiers) {
    sComp* comp = &m_state.m_sch->comp[index];
    // A dynamically linked part opens no editor, with or without modifiers.
    if (noEditDialog && OpensNoEditDialog(comp, nullptr)) {
        noEditDialog(comp);
        return;
    }
    // The editors arrange the attribute windows an edit made visible against this copy.
    CreateOldComp(m_state, comp);
    if (!modifiers && partEditor && partEditor(index)) return;
    // A modifier held: the general editor, past the part's own editor and a block's navigator.
    if (modifiers && generalEditor && generalEditor(index)) return;
    const std::string block = BlockSchematicPath(comp, m_topDir);
    // A block whose schematic is the one already shown is not offered for navigation and falls
    // through to the attribute sheet.
    if (!modifiers && !block.empty() && block != m_path) {
        if (!m_theBlockNavigator) m_theBlockNavigator = new BlockNavigator(this);
        BlockNavigator* nav = m_theBlockNavigator;
        nav->openDocument = openDocument;
        nav->m_comp = comp;
        const char* symbolPath = comp->symIdx >= 0 ? SymbolFilePath(uint32_t(comp->symIdx)) : nullptr;
        // The symbol's file is shown when one is known; a component without a library symbol shows
        // its symbol name instead.
        nav->m_symbolPath = symbolPath && *symbolPath ? symbolPath : comp->symbolName;
        nav->m_schematicPath = block;
        const char* params = GetAttributeStringByID(comp, ATTR_SPICELINE);
        nav->m_params = params ? params : "";
        nav->m_reference = GetComponentName(comp);
        nav->m_referenceVisible = AttributeIsVisible(comp, ATTR_INSTNAME);
        nav->m_paramsVisible = AttributeIsVisible(comp, ATTR_SPICELINE);
        nav->UpdateGUIfromData();
        nav->runSheet([this, index](int code) {
            // The sheet was open for some time, so the schematic and the index are tested again
            // and the record is fetched afresh instead of using comp.
            if (code == 1 && m_state.m_sch && index < int(m_state.m_sch->nComps)) {
                ApplyBlockNavigator(m_state, &m_state.m_sch->comp[index], m_theBlockNavigator->m_reference,
                                    m_theBlockNavigator->m_params,
                                    m_theBlockNavigator->m_referenceVisible,
                                    m_theBlockNavigator->m_paramsVisible);
                redrawAll();
            }
        });
        return;
    }
    // The generic sheet: the component's value, or its name when it has no value.
    sAttribute* a = GetAttributeByID(comp, ATTR_VALUE);
    if (!a) {
        const char* value = GetAttributeStringByID(comp, ATTR_VALUE);
        // The component has no value record of its own although a value can be looked up for it.
        // That value is stored in the component first, because the sheet needs a record to edit.
        if (value && *value) {
            SetComponentAttribute(comp, ATTR_VALUE, value);
            a = GetAttributeByID(comp, ATTR_VALUE);
        }
    }
    if (!a) a = GetAttributeByID(comp, ATTR_INSTNAME);
    if (a) EditAttribute(comp, a);
    DestroyOldComp(m_state);
}

void SchematicView::EditAttribute(sComp* comp, sAttribute* attribute) {
    // The component must belong to the current schematic, as its index is computed from the array
    // below.
    if (!comp || !attribute) return;
    if (!m_theAttributeEditor) m_theAttributeEditor = new SchAttributeEditor(this);
    SchAttributeEditor* e = m_theAttributeEditor;
    e->m_comp = comp;
    e->m_attribute = attribute;
    e->m_text = attribute->value ? attribute->value : "";
    e->m_justify = ShownAttributeJustify(comp, attribute);
    e->m_IsRefDesig = attribute->id == ATTR_INSTNAME;
    e->m_title = AttributeSheetTitle(comp, attribute);
    // The sheet refers to the component by index and attribute id: the arrays may move.
    const int index = int(comp - m_state.m_sch->comp);
    const int32_t id = attribute->id;
    e->runSheet([this, index, id](int code) {
        setFocus();
        // Any other code than 1 means no edit. The index is tested because components may have
        // been removed meanwhile.
        if (code != 1 || !m_state.m_sch || index >= int(m_state.m_sch->nComps)) return;
        sComp* c = &m_state.m_sch->comp[index];
        // Looked up by id again; if the attribute is gone, the edit is dropped without a redraw.
        if (sAttribute* a = GetAttributeByID(c, id)) {
            ApplyAttributeEdit(m_state, c, a, m_theAttributeEditor->m_text,
                               m_theAttributeEditor->m_justify);
            redrawAll();
        }
    });
    e->UpdateGUIfromData();
}

void SchematicView::EditText(sText* text, bool directive) {
    if (!m_theTextEditor) m_theTextEditor = new SchTextEditor(this);
    SchTextEditor* e = m_theTextEditor;
    e->m_editedTextObject = text;
    e->m_topHierarchyDir = m_topDir;
    e->commandEditor = commandEditor;
    if (text) {
        e->m_text = text->text ? text->text : "";
        e->m_isSpiceDirective = text->kind != 0;
        e->m_justify = text->justify;
        e->m_font = text->size;
    } else {
        e->m_text.clear();
        e->m_isSpiceDirective = directive;
        e->m_justify = 1;
        e->m_font = 2;
    }
    // -1 marks a text that does not exist yet and makes the callback place a new one. An existing
    // text is remembered by its index, as the array may move while the sheet is open.
    const int index = text ? int(text - m_state.m_sch->text) : -1;
    e->runSheet([this, index](int code) {
        setFocus();
        SchTextEditor* e = m_theTextEditor;
        if (code != 1 || !m_state.m_sch) return;
        if (index < 0) {
            // A new text follows the pointer until it is placed.
            sText record{};
            record.kind = e->m_isSpiceDirective ? 1 : 0;
            record.justify = e->m_justify;
            record.size = e->m_font;
            record.text = copy(e->m_text.c_str());
            Apply(m_editor.PlaceText(&record, m_state.m_saveMousePoint));
            // The record was a temporary for this one placement, so its strings are released once
            // PlaceText has returned.
            std::free(record.text);
            std::free(record.netText);
            return;
        }
        if (index >= int(m_state.m_sch->nTexts)) return;
        ApplyTextEdit(m_state, &m_state.m_sch->text[index], e->m_text, e->m_justify, e->m_font,
                      e->m_isSpiceDirective);
        redrawAll();
    });
    // Taken while the pointer is still in the view; at the time of OK it will be over the sheet's
    // button. A new text starts from this point.
    m_state.m_saveMousePoint = Pointer();
    e->UpdateGUIfromData();
}

bool SchematicView::placeComponent(const std::string& symbolPath) {
    Apply(m_editor.PlaceComponent(symbolPath.c_str(), m_state.m_saveMousePoint));
    setFocus();
    // Success is read from the mode: placing a symbol leaves the view in one, a failure leaves it
    // idle. The view therefore has to be idle before the call, as the PlaceComponent command sees
    // to.
    if (m_state.m_state != 0) return true;
    ShowSheetMessage(this, "Could not find a symbol named \"" + symbolPath + "\".", "", "OK");
    return false;
}

void SchematicView::EditLabel(sFlag* label, int situation) {
    // situation: 0 an existing label, 1 a new label to place, 2 a right-clicked net.
    if (!m_theNetNameEditor) m_theNetNameEditor = new NetNameEditor(this);
    NetNameEditor* e = m_theNetNameEditor;
    e->m_flag = label;
    // An existing label offers its own name, a right-clicked net the name stored at the click, and
    // a new label starts empty.
    e->m_name = label ? label->name : situation == 2 ? m_state.m_rightMouseDownNode : "";
    e->m_ioflag = label ? int(label->port) : 0;
    // Situation 0 needs a label, because the callback then addresses the flag by this index; -1 is
    // fine for the other two, which do not use it.
    const int index = label ? int(label - m_state.m_sch->flag) : -1;
    if (situation == 1) m_state.m_saveMousePoint = Pointer();
    e->runSheet([this, index, situation](int code) {
        setFocus();
        NetNameEditor* e = m_theNetNameEditor;
        if (code != 1 || !m_state.m_sch) return;
        if (situation == 1) {
            Apply(m_editor.PlaceLabel(e->m_name, uint32_t(e->m_ioflag), m_state.m_saveMousePoint));
        } else if (situation == 2) {
            LabelRightClickedNet(m_state, e->m_name, uint32_t(e->m_ioflag));
            redrawAll();
        } else if (index < int(m_state.m_sch->nFlags)) {
            ApplyLabelEdit(m_state, &m_state.m_sch->flag[index], e->m_name, uint32_t(e->m_ioflag));
            redrawAll();
        }
    });
    e->UpdateGUIfromData();
}

// ---- Hierarchy and the net commands ----------------------------------------------------------

void SchematicView::Descend(const QPointF& point) {
    sSchematic* sch = m_state.m_sch;
    if (!sch || !descend) return;
    int kind = 0;
    void* object = nullptr;
    uint32_t pin = 0;
    const sPoint at = m_state.InverseMap(CanvasPoint{point.x(), height() - point.y()});
    if (!WhatIsAtThisPosition(sch, at, &kind, nullptr, &object, nullptr, &pin)) return;
    // A double click on a pin does not descend, only one on the component itself.
    if (kind != kHitComponent || pin != 0) return;
    const auto* comp = static_cast<const sComp*>(object);
    const std::string path = BlockSchematicPath(comp, m_topDir);
    if (path.empty()) return;
    m_state.m_saveMousePoint = Pointer();
    const std::string name = GetComponentName(comp);
    if (!IsBusName(name.c_str())) {
        descend(comp, path, name);
        return;
    }
    // An arrayed instance: the user picks the element first.
    if (!m_theInstancePicker) m_theInstancePicker = new InstancePicker(this);
    InstancePicker* picker = m_theInstancePicker;
    picker->m_modelPath = path;
    picker->m_comp = const_cast<sComp*>(comp);
    char** list = nullptr;
    int n = 0;
    ExpandOneNode(name.c_str(), &list, &n);
    // The names are copied into the picker's strings, after which the expanded list can be freed
    // at once.
    picker->m_instanceList.assign(list, list + n);
    FreeNodeList(&list, &n);
    picker->UpdateGUIfromData();
    const int index = int(comp - sch->comp);
    picker->runSheet([this, index](int code) {
        // The component is fetched again by index, since the one clicked may have moved or gone
        // while the picker was open.
        if (code == 0 || !m_state.m_sch || index >= int(m_state.m_sch->nComps)) return;
        descend(&m_state.m_sch->comp[index], m_theInstancePicker->m_modelPath,
                m_theInstancePicker->m_instance);
    });
}

// Lets the user choose one trace where an arrayed net or component stands for several. The object
// under the point is found again, its name is expanded into elements, each element becomes an
// expression, and the plotable ones fill the picker.
void SchematicView::ProbePicker(int code, sPoint at) {
    sSchematic* sch = m_state.m_sch;
    if (!sch) return;
    const SchProbeSource source = probeSource ? probeSource() : SchProbeSource{};
    const int base = code & ~kProbeSeveral;
    int kind = 0;
    void* object = nullptr;
    uint32_t pin = 0;
    const char* found = WhatIsAtThisPosition(sch, at, &kind, nullptr, &object, nullptr, &pin);
    if (!found) return;
    std::string name;
    if (base == kProbeVoltage) {
        // A ground net keeps its own name; other nets take the name the probe source gives them.
        name = IsDatumGround(found) ? found : source.Net(found);
    } else {
        if (kind != kHitComponent) return;
        name = source.Component(GetComponentName(static_cast<sComp*>(object)));
    }
    char** list = nullptr;
    int n = 0;
    ExpandOneNode(name.c_str(), &list, &n);
    std::vector<std::string> plotable;
    for (int k = 0; k < n; ++k) {
        std::string e;
        if (base == kProbeVoltage) {
            // An element a of the expanded net gives "V(a)". Currents into a pin are built by
            // CurrentName from the component and the pin, and the remaining codes give "I(...)".
            e = "V(" + std::string(list[k]) + ")";
        } else if (base == kProbePinCurrent) {
            bool isPin = false;
            CurrentName(&e, static_cast<sComp*>(object), list[k], pin, &isPin);
        } else {
            e = "I(" + std::string(list[k]) + ")";
        }
        // Expressions the loaded data cannot plot are left out, so the picker never offers them.
        if (source.data && source.data->IsPlotable(e.c_str())) plotable.push_back(e);
    }
    FreeNodeList(&list, &n);
    if (!m_theInstancePicker) m_theInstancePicker = new InstancePicker(this);
    InstancePicker* picker = m_theInstancePicker;
    picker->m_modelPath.clear();
    picker->m_comp = nullptr;
    picker->m_instanceList = plotable;
    picker->UpdateGUIfromData();
    picker->runSheet([this, base](int c) {
        // The picker's own instance text is already a full expression here, as its list was filled
        // with expressions and not with names.
        if (c && probe) probe(m_theInstancePicker->m_instance, TraceOf(base));
    });
}

void SchematicView::highlightRightClickedNet() {
    HighlightRightClickedNet(m_state);
    if (searchChanged) searchChanged();
    redrawAll();
}

void SchematicView::labelRightClickedNet() { EditLabel(nullptr, 2); }

void SchematicView::markAsReferenceRightClickedNet() {
    const SchProbeSource source = probeSource ? probeSource() : SchProbeSource{};
    // The lambda tells the marking which expressions the data can plot; without data it answers
    // false to each.
    MarkAsReferenceRightClickedNet(m_state, [&](const std::string& e) {
        return source.data && source.data->IsPlotable(e.c_str());
    });
    redrawAll();
}

void SchematicView::placeDataFlag() {
    PlaceDataFlagAtRightClick(m_state);
    if (evaluateDataFlags) evaluateDataFlags();
    redrawAll();
}

// Moves what another view carries into this one. Taking from itself is refused, as giving up and
// receiving would then meet in the same state.
void SchematicView::takeSpritesFrom(SchematicView* other) {
    if (!other || other == this) return;
    Apply(m_editor.TakeSpritesFrom(other->m_editor, Pointer(), m_modifiers));
    // Tells the activation logic only if something did arrive, so that an ordinary activating
    // click is not swallowed.
    if (m_state.m_state & kSchSprites) m_activationClick.Carried();
    setCursor(ModeCursor(m_state.m_state));
    other->setCursor(Qt::ArrowCursor);
    // What the other window's status line said of its selection no longer holds there.
    if (other->statusText) other->statusText("");
    // The giving view needs a full redraw, because what it carried is gone from it.
    other->redrawAll();
}

void SchematicView::pasteBitmapToPasteboard() {
    // There is no picture before the first paint or after ReleaseSheets, so one is drawn for the
    // copy.
    if (m_complete.isNull()) {
        m_complete = QImage(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        m_complete.setDevicePixelRatio(devicePixelRatioF());
        DrawSchematicInto(m_complete, m_state.m_sch, m_state, width(), height());
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    m_complete.save(&buffer, "PNG");
    // Offers encoded PNG bytes as well as Qt's image form, so that receivers can take either. The
    // clipboard takes ownership of the object.
    auto* data = new QMimeData;
    data->setData("image/png", png);
    data->setImageData(m_complete);
    QApplication::clipboard()->setMimeData(data);
}

namespace {

// A marker image of the resources, else the drawing of its cursor.
QImage MarkerImage(const char* resource, CursorId cursor) {
    QImage image(QString::fromStdString(ResourceFile(resource)));
    if (image.isNull()) image = CustomCursor(cursor, 0).pixmap().toImage();
    return image;
}

void DrawMarker(QPainter& painter, const ProbeMarker& m, const QImage& image, double frameHeight) {
    // Qt draws from the top-left corner, so both the height of the frame and the marker's size
    // enter: lower-left y = 100, size 32 and frame height 600 give a top of 468.
    if (!m.shown || image.isNull()) return;
    // The marker's lower-left corner stands at its view point (view y grows upward).
    const QRectF box(m.lowerLeft.x, frameHeight - m.lowerLeft.y - m.size, m.size, m.size);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(box, image);
}

}  // namespace

void DrawProbeMarks(QPainter& painter, SchViewState& state) {
    const double h = state.frameHeight;
    if (!state.m_mouseDownNode.empty()) {
        // Loaded once, at the first mark drawn, and kept from then on.
        static const QImage active = MarkerImage("Xprobe.ico", kXprobeCursor);
        DrawMarker(painter, ActiveProbeMarker(state, CursorSize, active.width()), active, h);
        state.m_needsXprobeDrawn = false;
    }
    if (!state.m_ReferenceNode.empty()) {
        static const QImage reference =
            MarkerImage("ActiveReference.ico", kActiveReferenceCursor);
        DrawMarker(painter, ReferenceMarker(state, CursorSize, reference.width()), reference, h);
    }
}

namespace {

// Bands worth the threads: one when the frame shows little, and one in the
// predecessor-compatible mode, whose attribute look-up keeps a shared buffer.
int BandCount(const sSchematic* sch, const SchDrawContext& ctx, int w, int h) {
    // The total is a cheap test that spares small sheets the counting within the frame, which
    // follows next.
    if (!sch || VRK511 || sch->nComps + sch->nWires < 1000) return 1;
    if (SheetFrame(ctx, w, h).Count(sch) < 1000) return 1;
    // hardware_concurrency may return 0 when the number is unknown, which the clamp turns into one
    // band; eight cores still give four.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// The threads that draw bands, kept for the life of the program so that each keeps its faces
// and the glyphs rendered with them from one redraw to the next (a thread's faces end with
// it). Band 0 is drawn by the caller. The threads are never joined: they wait, idle, until
// the process ends.
class BandThreads {
public:
    static BandThreads& Shared() {
        // Allocated and never deleted on purpose: destroying a vector of threads that were not
        // joined would end the program with std::terminate.
        static BandThreads* const threads = new BandThreads;
        return *threads;
    }

    // job(k) for every band k < bands, all at once; returns when every one has returned.
    void Run(int bands, const std::function<void(int)>& job) {
        // Held for the whole run, because m_job, m_bands and m_pending describe a single one. A
        // job must therefore not call Run itself, or it would wait for its own end.
        std::lock_guard<std::mutex> one(m_oneRun);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (int(m_threads.size()) + 1 < bands) {
                const int band = int(m_threads.size()) + 1;
                // The thread starts with the run count from before the increment below, so it
                // finds a difference at once and takes part in this very run: created at count 5,
                // it sees 6 and works.
                m_threads.emplace_back([this, band, seen = m_run] { Serve(band, seen); });
            }
            m_job = &job;
            m_bands = bands;
            // Counts the helper bands only, as band 0 runs on the calling thread.
            m_pending = bands - 1;
            m_run++;
        }
        m_wake.notify_all();
        // Called without m_mutex, so that the helpers can take it to fetch the job and to report
        // back.
        job(0);
        std::unique_lock<std::mutex> lock(m_mutex);
        // The job belongs to the caller and is used through a pointer, so Run may not return while
        // a band still works with it.
        m_done.wait(lock, [&] { return m_pending == 0; });
        m_job = nullptr;
    }

private:
    void Serve(int band, uint64_t seen) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // Waiting on the count and not on the job pointer lets each thread serve a run once,
            // and a wake-up without a new run sends it back to sleep.
            m_wake.wait(lock, [&] { return m_run != seen; });
            seen = m_run;
            // A thread from an earlier, wider run sits this one out. It must not touch m_pending,
            // which counts only the bands asked for.
            if (band >= m_bands) continue;
            const std::function<void(int)>* job = m_job;
            lock.unlock();
            (*job)(band);
            lock.lock();
            // Decremented under the lock; the last band to finish wakes the caller.
            if (--m_pending == 0) m_done.notify_one();
        }
    }

    std::mutex m_oneRun;  // one run at a time
    std::mutex m_mutex;   // guards what follows
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_threads;  // band k on m_threads[k - 1]
    const std::function<void(int)>* m_job = nullptr;
    int m_bands = 0, m_pending = 0;
    uint64_t m_run = 0;  // counts the runs started
};

}  // namespace

void DrawSchematicInto(QImage& image, const sSchematic* sch, SchDrawContext& ctx, int w, int h,
                       int bands) {
    // Settle the window once, so that every band sees the same.
    if (sch) FitSchematicView(ctx, sch, 0, 0, w, h);
    // Zero or a negative number leaves the choice to BandCount, while a positive one is kept apart
    // from the clamp to the number of rows.
    if (bands <= 0) bands = BandCount(sch, ctx, w, h);
    // Each band paints its own rows of the image, through an image over those rows.
    const qreal ratio = image.devicePixelRatio();
    // Rounded up so that a partly covered last row is painted, but never beyond the image: 601
    // points at ratio 1.5 make 902 rows.
    const int rows = std::min(image.height(), int(std::ceil(h * ratio)));
    bands = std::clamp(bands, 1, std::max(rows, 1));
    if (bands == 1) {
        QPainter p(&image);
        QtCanvas canvas(p);
        RedrawSchematic(canvas, ctx, sch, w, h, false);
        return;
    }
    // Called once, before the threads start, because bits() may detach the image's shared data and
    // move it. From here on the bands write to the memory directly.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int width = image.width();
    const QImage::Format format = image.format();
    BandThreads::Shared().Run(bands, [&](int k) {
        // Each band ends where the next begins, so no row is missed or painted twice: 1000 rows in
        // three bands give 0 to 333, 333 to 666 and 666 to 1000.
        const int first = rows * k / bands, end = rows * (k + 1) / bands;
        // This image borrows the rows and neither copies nor frees them, so the stride has to be
        // that of the whole image.
        QImage part(bits + first * stride, width, end - first, stride, format);
        part.setDevicePixelRatio(ratio);
        const double top = first / ratio, bottom = end / ratio;
        // Every band draws with a context of its own, because RedrawSchematic may write to the one
        // it gets. The settled window comes along in the copy.
        SchDrawContext band = ctx;
        QPainter p(&part);
        // The part's first row is row 0 to its painter, so the drawing is shifted up by the band's
        // top, in points: row 400 at ratio 2 is 200.
        p.translate(0, -top);
        QtCanvas canvas(p);
        RedrawSchematic(canvas, band, sch, w, h, false, top, bottom);
    });
}

QImage RenderSchematicImage(const sSchematic* sch, SchDrawContext& ctx, int w, int h, int bands) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // 72 dots per inch: a point of the drawing is a pixel.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    // The memory of a new QImage is uninitialized, so it is filled before any drawing.
    image.fill(Qt::white);
    DrawSchematicInto(image, sch, ctx, w, h, bands);
    return image;
}

// Returns an empty string on success and otherwise the message to show.
std::string PrintSchematicToPdf(const sSchematic* sch, SchDrawContext& ctx,
                                const std::string& path) {
    QPdfWriter writer(QString::fromLocal8Bit(path.c_str()));
    // At 72 dots per inch one unit of the painter is one point, the same scale as in the view. The
    // margins of 36 points are half an inch on each side.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(36, 36, 36, 36), QPageLayout::Point));
    QPainter p;
    if (!p.begin(&writer)) return "The file \"" + path + "\" could not be written.";
    {
        // The canvas lives in a block of its own, so it is gone before the painter it draws with
        // is ended.
        QtCanvas canvas(p);
        RedrawSchematic(canvas, ctx, sch, writer.width(), writer.height(), true);
    }
    // The file is completed here, so the test of its size has to follow; it catches a missing or
    // empty file that the painter did not report.
    if (!p.end()) return "The file \"" + path + "\" could not be written.";
    if (QFileInfo(QString::fromLocal8Bit(path.c_str())).size() <= 0)
        return "The file \"" + path + "\" could not be written.";
    return "";
}
