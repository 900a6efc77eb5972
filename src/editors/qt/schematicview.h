// The schematic view: paints a sheet through the Qt canvas, keeps the finished picture, and
// edits the sheet: the mouse and keys drive the editing modes (placing, wires, graphics,
// delete, duplicate, move, drag, zoom, pan, probes), a right click opens the sheet of what it
// lands on, and the owner is told what only it can do (status text, alerts, probes, the
// context menus, opening documents). Also the sheet drawn offscreen into an image or onto one
// page of a PDF file.
#pragma once

#include <QImage>
#include <functional>
#include <QWidget>

class QPainter;
class BlockNavigator;
class InstancePicker;
class NetNameEditor;
class SchAttributeEditor;
class SchTextEditor;

#include <string>

#include "editors/activationclick.h"
#include "editors/schdraw.h"
#include "editors/schedit.h"
#include "editors/schrightclick.h"
#include "editors/schsheets.h"
#include "editors/schviewstate.h"
#include "schematic/records.h"

// A drawing context with the settings' colour table and pen width.
SchDrawContext SchDrawContextFromSettings();

class SchematicView : public QWidget {
public:
    explicit SchematicView(QWidget* parent = nullptr);
    ~SchematicView() override;

    // The sheet shown (borrowed; null shows the background only).
    void setSchematic(sSchematic* sch);
    const sSchematic* schematic() const { return m_state.m_sch; }
    // The view's state; the drawing reads its SchDrawContext part.
    SchViewState& state() { return m_state; }
    SchDrawContext& context() { return m_state; }
    SchEditor& editor() { return m_editor; }
    // The sheet's directory (symbols are looked up there first), the top-level directory of
    // its hierarchy and its own file.
    void setPaths(const std::string& dir, const std::string& topDir, const std::string& path);
    // Fit the sheet at the next redraw and redraw.
    void zoomToFit();
    // The whole sheet drawn anew at the next paint.
    void redrawAll();
    // The next mouse-down starts a zoom box.
    void armZoomBox() { command(SchCommand::Zoom); }
    // The picture of the last full redraw.
    const QImage& completeBitmap() const { return m_complete; }

    // Carries out a command of the keys, menus and toolbar: the modes, placing, turning,
    // undo and redo, zoom to fit; Find and the error log go to the owner.
    void command(SchCommand command);
    // Back to idle (every flag cleared, what is new removed), with the light or the full
    // connectivity update.
    void clearViewState(bool redraw, bool renetlist);
    // Takes over what follows the pointer in another schematic view.
    void takeSpritesFrom(SchematicView* other);
    // The picture of the sheet on the clipboard, as PNG.
    void pasteBitmapToPasteboard();
    // The commands of the net context menu, for the net of the last right click.
    void highlightRightClickedNet();
    void labelRightClickedNet();
    void markAsReferenceRightClickedNet();
    void placeDataFlag();

    // Hooks the owner fills. Opens the editor of a part's own kind (a resistor's, a source's,
    // a semiconductor's ...) for the sheet's component at this index; false when its kind
    // has none, and the generic attribute editor opens instead. Before it is called the view
    // keeps a copy of the component in state().m_oldComp; the editor frees it when it ends
    // (DestroyOldComp), also on Cancel.
    std::function<bool(int componentIndex)> partEditor;
    // Opens the general component editor of a part (a modifier held on the right click).
    std::function<bool(int componentIndex)> generalEditor;
    // Shows the dialog of a part that may not be edited (a dynamically linked one) instead of
    // any editor; nothing in the sheet changes.
    std::function<void(const sComp* comp)> noEditDialog;
    std::function<void(const std::string&)> statusText;
    std::function<void(const std::string&)> alert;
    // Find, the error log, undo and redo, and the return of every view to idle (Escape).
    std::function<void(SchCommand)> ownerCommand;
    // Every schematic view returns to idle (a mode command or Escape in any of them).
    std::function<void(bool redraw, bool renetlist)> clearAllViews;
    std::function<void(const std::string& expression, ProbeTrace trace)> probe;
    std::function<SchProbeSource()> probeSource;
    std::function<void()> evaluateDataFlags;
    // Nothing under a right click, or a wire: the context menu or the net menu at the point.
    std::function<void(QPoint global)> contextMenu, netMenu;
    // Descends into a block: opens (or brings up) its schematic as the sheet of the instance.
    std::function<void(const sComp* comp, const std::string& path, const std::string& instance)> descend;
    std::function<bool(const std::string& path, const char* type)> openDocument;
    // The search text changed (a highlighted net): the owner refreshes its field.
    std::function<void()> searchChanged;
    // Place component (F2, the menus): the owner's component browser, which hands the chosen
    // symbol to placeComponent.
    std::function<void()> componentBrowser;
    // The command editors of the text sheet's context menu (SchCommandEditorOpener).
    SchCommandEditorOpener commandEditor;

    // Starts placing a new component of the symbol at the pointer of the place command; false
    // (with a message) when no symbol of that name is found.
    bool placeComponent(const std::string& symbolPath);

    // The sheets, each made on first use.
    SchAttributeEditor* m_theAttributeEditor = nullptr;
    SchTextEditor* m_theTextEditor = nullptr;
    NetNameEditor* m_theNetNameEditor = nullptr;
    BlockNavigator* m_theBlockNavigator = nullptr;
    InstancePicker* m_theInstancePicker = nullptr;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    SchViewPoint ViewPoint(const QPointF& p) const;
    CanvasPoint Pointer() const { return {m_pointer.x(), height() - m_pointer.y()}; }
    void Apply(const SchEffects& fx, bool feedback = false);
    void RefreshFeedback();
    void RightMouseDown(QMouseEvent* event);
    void Descend(const QPointF& at);
    void ProbePicker(int code, sPoint at);
    void EditAttribute(sComp* comp, sAttribute* attribute);
    void EditText(sText* text, bool directive);
    void EditLabel(sFlag* label, int situation);
    void EditComponent(int index, bool modifiers);
    void ReleaseSheets();
    void Idle(bool redraw, bool renetlist);

    SchViewState m_state;
    SchEditor m_editor;
    std::string m_topDir, m_path;
    QImage m_complete;
    bool m_overlayOnly = false;  // only what follows the pointer changed
    bool m_fullRedraw = false;   // the sheet changed: the kept picture is drawn anew
    uint32_t m_modifiers = 0;  // the platform modifier flags of the last event
    QPointF m_pointer;
    ActivationClick m_activationClick;
    bool m_swallowRelease = false;  // the press that only activated the window: its release too
};

// The probe marks of the view drawn over its picture: the reference marker while a reference
// net is set, the active marker while a differential probe is dragged (which clears
// m_needsXprobeDrawn).
void DrawProbeMarks(QPainter& painter, SchViewState& state);

// The full redraw into an image whose frame is w x h points: a large sheet is drawn in
// horizontal bands on several threads at once, each band holding what reaches its rows, which
// makes the picture of one pass (antialiased edges within a few levels). bands 0 chooses by
// the sheet's size and the processors.
void DrawSchematicInto(QImage& image, const sSchematic* sch, SchDrawContext& ctx, int w, int h,
                       int bands = 0);
// The sheet drawn as on screen into an image of w x h pixels (72 dots per inch, so that a
// pixel is a point). The context's window and mapping are those of the drawing afterwards.
QImage RenderSchematicImage(const sSchematic* sch, SchDrawContext& ctx, int w, int h,
                            int bands = 0);
// The sheet fitted onto one page of a PDF file (A4, half-inch margins, no background); "" on
// success, else the reason.
std::string PrintSchematicToPdf(const sSchematic* sch, SchDrawContext& ctx,
                                const std::string& path);
