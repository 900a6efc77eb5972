/*
 * Implements the schematic document: its sheet, its window and menus, the files named after it,
 * and the simulation runs started from it. The sheet's path is the root of that state, as
 * ComputeFileNames derives the netlist, raw, log and report names from it. A run saves the open
 * documents, checks for one analysis command, writes the netlist and starts; messages from the run
 * then feed the waveform window until OnSpiceDone settles the display. Sheets below the top one
 * pass Run and Halt up to the top document. Files written in this session are recorded in
 * m_written, which limits what clean-up may delete.
 */
#include "app/windows/ascdocument.h"

#include "documents/docfile.h"
#include "cmpdb/modeldb.h"
#include "app/powerinfo.h"
#include "settings/folders.h"
#include "settings/userdefaults.h"
#include "app/windows/ascview.h"
#include "app/windows/rawdocument.h"
#include "app/windows/asydocument.h"
#include "app/windows/sheets.h"
#include "app/windows/simrun.h"
#include "app/windows/rawdocument.h"
#include "app/windows/textwindow.h"
#include "editors/schrightclick.h"
#include "editors/schselect.h"
#include "editors/schsheets.h"
#include "foundation/miscutil.h"
#include "dialogs/qt/browser.h"
#include "dialogs/qt/compeditors.h"
#include "dialogs/qt/simcmdwindow.h"
#include "platform/alerts.h"
#include "platform/cursors.h"
#include "platform/runloop.h"
#include "platform/sheet.h"
#include "schematic/connectivity.h"
#include "schematic/netlist.h"
#include "schematic/records.h"
#include "schematic/reports.h"
#include "schematic/schutil.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/runflags.h"
#include "spice/fte/savefilt.h"
#include "spice/shared/run/settings.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The search for a draft name uses this test, so a zero-length file counts as a free name there.
bool NonEmptyFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Text made up of nothing but blanks, tabs and line ends gives an empty string.
std::string Trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// The sheet as placed, for the file and the netlist: a copy without what still follows the
// pointer (duplicated, pasted, carried or new elements not yet placed by a click); null when
// nothing follows it. Free it with DestroySchematic(copy, true).
sSchematic* PlacedOnlyCopy(sSchematic* sch) {
    // Null avoids a full clone when the sheet is already as placed; callers then read the live
    // sheet through "placed ? placed : m_schematic".
    if (!sch || !OneIsMarkedByMask(sch, kFloating)) return nullptr;
    sSchematic* copy = CloneSchematic(sch);
    DeleteByMask(copy, kFloating);
    // The port list stays the live sheet's.
    copy->nPorts = 0;
    // With the count and the pointer both cleared, the copy names no ports, so destroying it
    // cannot reach the live sheet's list.
    copy->port = nullptr;
    return copy;
}

}  // namespace

// The schematic left while it held a selection that another sheet may take over.
// WindowDidResignKey sets it, and WindowDidBecomeKey consumes it.
ASCdocument* SourceASCdocument = nullptr;
// Set by LoadUpRawFile just around the opening of a waveform window, and null again as soon as
// that call returns.
ASCdocument* RequestingASCdocument = nullptr;

namespace {
// The schematic whose window was the active one last. The window system may tell the window
// activated before it tells the one it leaves; this names the one left in that case.
ASCdocument* LastKeyASCdocument = nullptr;

// The files the waveform window's tools write beside a raw file: its FFT and its impulse
// response.
constexpr const char* kToolFileExtensions[] = {".fft", ".imp"};

// Every process-wide name of a schematic document that is going.
void ForgetSchematic(ASCdocument* doc) {
    // Walks the addresses of the three globals, so that each one still naming the document is
    // cleared in place. Both close and the destructor call this; a second call finds nothing left
    // to clear.
    for (ASCdocument** name : {&SourceASCdocument, &RequestingASCdocument, &LastKeyASCdocument})
        if (*name == doc) *name = nullptr;
}
}  // namespace

ASCdocument::ASCdocument() = default;

// The window goes first, while the sheet its view was given still exists. The global names and the
// link to the run are dropped next, and the sheet itself is destroyed last.
ASCdocument::~ASCdocument() {
    deleteWindowUnlessClosed();
    ForgetSchematic(this);
    LeaveRun(this, &m_logFilePtr);
    if (m_schematic) DestroySchematic(m_schematic, true);
}

QWidget* ASCdocument::window() const { return m_window; }

// The modified flag lives in the view's state, so a document that has no view yet counts as
// unedited.
bool ASCdocument::isDocumentEdited() const { return m_view && m_view->state().m_isModified; }

// Makes path the document's path and derives every companion name from it. Opening, saving and
// draft naming all go through here, which keeps the names in step. Code that still needs the
// former names must copy them before this call, as saveDocumentAs does.
void ASCdocument::ComputeFileNames(const std::string& path) {
    m_path = path;
    // The sheet knows its file too: the netlist's title line and the folder its relative
    // names resolve against follow a first save and a Save As.
    if (m_schematic && !path.empty() &&
        (!m_schematic->path || strcmp(m_schematic->path, path.c_str()) != 0)) {
        // The sheet owns this C string, so the old one is freed before the replacement is stored.
        // The comparison above skips the work when the path has not changed.
        std::free(m_schematic->path);
        m_schematic->path = copy(path.c_str());
    }
    const SchematicNames names = ComputeSchematicFileNames(path);
    m_hierarchy.m_place.topHierarchyDir = names.dir;
    m_netlist = names.netlist;
    // The document and its hierarchy each keep the raw and operating point names; assigning both
    // in one statement stops them from drifting apart.
    m_rawFile = m_hierarchy.m_rawFile = names.raw;
    m_dotOpRawFile = m_hierarchy.m_dotOpRawFile = names.dotOpRaw;
    m_logFile = names.log;
    m_bomFile = names.bom;
    m_effFile = names.eff;
    UpdateViewPaths();
}

// Gives the view the sheet's own folder, the top sheet's folder and the full path. "/a/b/x.asc"
// yields "/a/b", and a bare "x.asc" yields ".". Before the window is made there is no view to
// tell, so InstallViewHooks calls this again.
void ASCdocument::UpdateViewPaths() {
    if (!m_view) return;
    std::string dir = m_path;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    m_view->schematicView()->setPaths(dir, m_hierarchy.m_place.topHierarchyDir, m_path);
}

// Replaces the sheet with the file's contents. The old sheet is destroyed only after the new one
// has been read, so a failed read returns false with m_schematic still in place. With a view
// present this acts as a reload: the edited flag is cleared and the data flags are evaluated
// again.
bool ASCdocument::readFromFile(const std::string& path, std::string* error) {
    ComputeFileNames(path);
    sSchematic* sch = ReadSchematicDocument(path, error);
    if (!sch) return false;
    if (m_schematic) DestroySchematic(m_schematic, true);
    // m_schematic and m_hierarchy.m_sch name the same object and must be changed together; it is
    // destroyed through m_schematic.
    m_schematic = m_hierarchy.m_sch = sch;
    ConnectWaveFormIfAvalible();
    if (m_view) {
        m_view->setSchematic(m_schematic);
        m_view->state().m_isModified = false;
        EvaluateAllOpDataFlags();
        m_view->redraw();
    } else if (FileExists(m_path + ".run")) {
        // A run marker beside the sheet: after the first drawing the user is asked whether
        // to run it (a file found on disk starts nothing by itself).
        m_RunSimulation = true;
    }
    return true;
}

// Loads another file's contents into this document, returning an empty string on success or a
// message for the user. The view gets the new sheet before the old one is destroyed, so it is not
// left pointing at freed memory.
std::string ASCdocument::readFromJig(const std::string& path) {
    // A relative name resolves against the top hierarchy folder: with "/lib" there, "jigs/a.asc"
    // becomes "/lib/jigs/a.asc". An absolute or empty path is used as given.
    const std::string full =
        path.empty() || path[0] == '/' ? path : m_hierarchy.m_place.topHierarchyDir + "/" + path;
    std::string error;
    sSchematic* sch = ReadSchematicDocument(full, &error);
    if (!sch) return "Trouble opening jig!\n\n" + error;
    if (m_view) m_view->setSchematic(sch);
    if (m_schematic) DestroySchematic(m_schematic, true);
    m_schematic = m_hierarchy.m_sch = sch;
    // The fixture's contents become this sheet's: it keeps its own file.
    if (!m_path.empty()) ComputeFileNames(m_path);
    if (m_view) m_view->redraw();
    return "";
}

// Makes sure the document has a path and companion names before anything is written. A named
// document just has its names derived again.
void ASCdocument::checkURLandFixURLifNeeded() {
    if (!m_path.empty()) {
        ComputeFileNames(m_path);
        return;
    }
    // The user's document folder, whatever folder a run left the program in.
    const std::string folder = WorkingDirectoryChoice();
    // Takes the first DraftN.asc that is missing or empty. If Draft1.asc has content and
    // Draft2.asc has zero bytes, the name chosen is Draft2.asc. No file is created here, so the
    // name is not reserved on disk.
    for (int n = 1;; n++) {
        const std::string name =
            JoinPath(folder.c_str(), ("Draft" + std::to_string(n) + ".asc").c_str(), nullptr);
        if (NonEmptyFile(name)) continue;
        ComputeFileNames(name);
        ShowTitle();
        return;
    }
}

// Writes the sheet and makes the target its path, returning an empty string on success or the
// reason for failure. A write error returns before any name, flag or companion has changed, so the
// document stays edited under its old path.
std::string ASCdocument::writeToFile(const std::string& path) {
    if (!m_schematic) return "There is no schematic to save.";
    // A binary sheet is always saved as a text sheet beside it.
    const std::string target = SchematicSavePath(path);
    sSchematic* placed = PlacedOnlyCopy(m_schematic);
    const std::string error =
        ReplaceFileSafely(target, SchematicFileBytes(placed ? placed : m_schematic));
    DestroySchematic(placed, true);
    if (!error.empty()) return error;
    // Must be taken before the next line, which overwrites m_path; the test for a new name
    // compares this copy with the target.
    const std::string old = m_path;
    ComputeFileNames(target);
    setPath(target);
    // The comparison ignores case, so saving "Amp.asc" as "amp.asc" does not count as a new name.
    // A first save has an empty old path and no companions to clean up.
    if (!VetoSaveAsDection && strcasecmp(old.c_str(), target.c_str()) != 0 && !old.empty()) {
        // Saved under a new name: the old companions no longer belong to this sheet.
        if (Document* raw = FindOpenDoc(m_rawFileFormer.empty() ? ComputeSchematicFileNames(old).raw
                                                                 : m_rawFileFormer,
                                        false))
            raw->close();
        if (AutoDotRawDeletion) {
            // These names were recorded by saveDocumentAs. DeleteCompanion skips empty names and
            // files this document did not write, so a save that came by another route deletes
            // nothing here.
            for (const std::string* f : {&m_logFileFormer, &m_netlistFormer, &m_rawFileFormer,
                                         &m_dotOpRawFileFormer})
                DeleteCompanion(*f);
            DeleteToolFiles(m_rawFileFormer);
        }
        m_hierarchy.DeleteDotOpData();
        // ComputeFileNames has just set this folder for the new path, so it is carried over while
        // the rest of the sheet's place in its former hierarchy is reset.
        const std::string dir = m_hierarchy.m_place.topHierarchyDir;
        m_hierarchy.m_place = SheetPlace();
        m_hierarchy.m_place.topHierarchyDir = dir;
    }
    // The former names serve one successful save. Left in place, they would make a later save
    // under a new name act on the wrong set of files.
    m_netlistFormer.clear();
    m_rawFileFormer.clear();
    m_dotOpRawFileFormer.clear();
    m_logFileFormer.clear();
    if (m_view) m_view->state().m_isModified = false;
    if (m_window) m_window->setWindowModified(false);
    ShowTitle();
    return "";
}

void ASCdocument::ShowTitle() {
    if (!m_window) return;
    const std::string title = m_path.empty() ? "Untitled"
                              : TopLevel()     ? displayName()
                                               : m_hierarchy.WindowTitle(m_path.c_str());
    // "[*]" is Qt's placeholder for the modified mark; Qt shows the mark there when
    // setWindowModified is true and removes the placeholder otherwise.
    m_window->setWindowTitle(QString::fromUtf8(title.c_str()) + "[*]");
}

// A pathless sheet gets its draft name first, so the base class has a path to save to.
bool ASCdocument::saveDocument() {
    checkURLandFixURLifNeeded();
    return Document::saveDocument();
}

// Refused during this sheet's run, since the run was started with the present raw and log names.
// The four names are copied because writeToFile derives the new ones before it cleans up after the
// old.
bool ASCdocument::saveDocumentAs() {
    if (IamRunningSPICE(this)) {
        vMessageBox1("Please stop the simulation before attempting \"Save As\".");
        return false;
    }
    m_netlistFormer = m_netlist;
    m_rawFileFormer = m_rawFile;
    m_dotOpRawFileFormer = m_dotOpRawFile;
    m_logFileFormer = m_logFile;
    return Document::saveDocumentAs();
}

// Builds the window around the sheet, which readFromFile may already have supplied. The order
// matters: the toolbar fields and the view must exist before the hooks and menus that use them,
// and the title, status line and button states are filled in last.
void ASCdocument::makeWindow() {
    m_window = new DocumentWindow(this);
    m_window->setObjectName("ASCdocument");
    m_window->resize(900, 650);

    const SimulationToolbar bar =
        AddSimulationToolbar(m_window, [this] { RunSimulation(); }, [this] { HaltSimulation(); });
    m_runButton = bar.run;
    m_stopButton = bar.stop;
    m_toolsButton = bar.tools;
    m_searchField = bar.search;
    QObject::connect(m_searchField, &QLineEdit::textChanged, m_window,
                     [this] { controlTextDidChange(); });

    auto* view = new DocSchematicView;
    m_view = view;
    InstallPartEditors(*view);
    if (!m_schematic) {
        // A new sheet: empty, with the light connectivity update.
        m_schematic = m_hierarchy.m_sch = NewBlankSchematic();
        VRKpetitUpdate(m_schematic);
    }
    // From here on the view has a sheet, which the evaluation of the data flags and the first
    // redraw rely on.
    m_view->setSchematic(m_schematic);

    InstallViewHooks();
    EvaluateAllOpDataFlags();
    m_view->firstDrawn = [this] {
        if (!m_RunSimulation) return;
        // Cleared before the question is scheduled, so later drawings do not ask again. The
        // scheduling also keeps the question out of the drawing call itself.
        m_RunSimulation = false;
        ScheduleOnce(0, m_window, [this] { AskToRunFromMarker(); });
    };
    m_window->setCentralWidget(m_view->widget());
    // The view is the window's first responder: the keys typed first go to it.
    m_view->widget()->setFocus();

    m_statusText = new QLabel;
    m_statusText->setMinimumWidth(100);
    m_window->statusBar()->addWidget(m_statusText, 1);

    QMenu* edit = AddStandardMenus(m_window, this, nullptr);
    // Undo and Redo must remain entries 0 and 1 of this menu: the context menu triggers them by
    // those positions.
    edit->addAction("Undo", QKeySequence::Undo, [this] { HistoryUndoStep(); });
    edit->addAction("Redo", QKeySequence::Redo, [this] { HistoryRedoStep(); });
    edit->addAction("Copy Picture", [this] { OnPasteToPasteboard(); });
    AddEditingCommands(edit);
    // Printing goes before the File menu's last separator and Quit.
    QMenu* file = m_window->menuBar()->actions().first()->menu();
    auto* print = new QAction("Print...", file);
    print->setShortcut(QKeySequence::Print);
    QObject::connect(print, &QAction::triggered, m_window, [this] { OnPrint(); });
    const QList<QAction*> fileItems = file->actions();
    // With four entries ending in a separator and Quit, the index is 2, so Print lands just before
    // the separator. With fewer than two entries the null position makes Qt append it.
    file->insertAction(fileItems.size() >= 2 ? fileItems[fileItems.size() - 2] : nullptr, print);
    edit->addSeparator();
    edit->addAction("Find", QKeySequence::Find, [this] { OnFind(); });
    QMenu* viewMenu = m_window->menuBar()->addMenu("&View");
    viewMenu->addAction("Zoom to Fit", QKeySequence("Space"), [this] { m_view->zoomToFit(); });
    // The two settings are checked as they stand whenever the menu opens (another window may
    // have changed them).
    QAction* gridItem = viewMenu->addAction("Show Grid", [this] { ViewSchematicGrid(); });
    QAction* anchorsItem =
        viewMenu->addAction("Mark Text Anchors", [this] { ViewTextAnchorPoints(); });
    for (QAction* a : {gridItem, anchorsItem}) a->setCheckable(true);
    // The check marks are refreshed here because both settings are globals shared by all schematic
    // windows, so the state from the last click in this window may be stale.
    QObject::connect(viewMenu, &QMenu::aboutToShow, m_window, [gridItem, anchorsItem] {
        gridItem->setChecked(DrawSchematicGrid);
        anchorsItem->setChecked(MarkAnchors);
    });
    viewMenu->addAction("Open this Sheet's Symbol", [this] { OpenBlockSymbolOfSheet(this); });
    QMenu* sim = m_window->menuBar()->addMenu("&Simulate");
    sim->addAction("Run", [this] { RunSimulation(); })
        ->setObjectName("RunSimulation:");
    sim->addAction("Halt", [this] { HaltSimulation(); })->setObjectName("HaltSimulation:");
    sim->addSeparator();
    sim->addAction("View Netlist", [this] { ViewSpiceNetlist(); });
    sim->addAction("View Log", QKeySequence("Ctrl+L"), [this] { ViewSpiceErrorLog(); });
    sim->addAction("Visible Traces", [this] { ViewWaveFormData(); });
    sim->addAction("Bill of Materials", [this] { ViewSpiceBillOfMaterials(); });
    sim->addAction("Efficiency Report", [this] { ViewSpiceEfficiencyReport(); });
    AddHelpMenu(m_window);
    m_window->resized = [this] { SetStatusBar(""); };

    // The context menu: Run, Halt, the view's settings and reports, the history.
    m_contextMenu = new QMenu(m_window);
    // ConfigureMenu finds this menu's entries by position: 0 Run, 1 Halt, 2 View, 3 Edit.
    // Inserting or moving an entry here means changing the indexes there as well.
    m_contextMenu->setObjectName("contextMenu");
    SetMenuItemOffStateImage(m_contextMenu->addAction("Run", [this] { RunSimulation(); }),
                             "Run.icns");
    SetMenuItemOffStateImage(m_contextMenu->addAction("Halt", [this] { HaltSimulation(); }),
                             "Stop.icns");
    QMenu* viewItems = m_contextMenu->addMenu("View");
    // Only the view's state is flipped here. The check mark is set from that state by
    // ConfigureMenu each time the menu opens.
    QAction* autoScale = viewItems->addAction("Zoom to Fit at Every Redraw", [this] {
        m_view->state().autoScale = !m_view->state().autoScale;
        m_view->redraw();
    });
    QAction* grid = viewItems->addAction("Show Grid", [this] { ViewSchematicGrid(); });
    QAction* anchors = viewItems->addAction("Mark Text Anchors", [this] { ViewTextAnchorPoints(); });
    for (QAction* a : {autoScale, grid, anchors}) a->setCheckable(true);
    viewItems->addAction("Zoom to Fit", [this] { m_view->zoomToFit(); });
    SetMenuItemOffStateImage(viewItems->addAction("Visible Traces", [this] { ViewWaveFormData(); }),
                             "Waveform.icns");
    viewItems->addAction("Netlist", [this] { ViewSpiceNetlist(); });
    viewItems->addAction("Log", [this] { ViewSpiceErrorLog(); });
    viewItems->addAction("Bill of Materials", [this] { ViewSpiceBillOfMaterials(); });
    viewItems->addAction("Efficiency Report", [this] { ViewSpiceEfficiencyReport(); });
    // Edit: the four modes, then the history.
    QMenu* editItems = m_contextMenu->addMenu("Edit");
    // These four rows take positions 0 to 3 of the Edit submenu, which puts Undo at 4 and Redo at
    // 5, where ConfigureMenu enables them.
    const struct {
        const char* title;
        SchCommand command;
        const char* image;
    } modes[] = {{"Move", SchCommand::MoveMode, "Move.icns"},
                 {"Drag", SchCommand::DragMode, "Drag.icns"},
                 {"Delete", SchCommand::DeleteMode, "Scissors.icns"},
                 {"Duplicate", SchCommand::DuplicateMode, "Duplicate.icns"}};
    for (const auto& m : modes) {
        const SchCommand command = m.command;
        QAction* item = editItems->addAction(m.title, [this, command] {
            m_view->schematicView()->command(command);
            m_view->widget()->setFocus();
        });
        item->setObjectName(m.title);
        SetMenuItemOffStateImage(item, m.image);
    }
    // Triggers the Edit menu's own action instead of repeating its handler, so both entries take
    // the same path to the history.
    QAction* undoItem =
        editItems->addAction("Undo", [edit] { edit->actions()[0]->trigger(); });
    undoItem->setObjectName("Undo");
    QAction* redoItem =
        editItems->addAction("Redo", [edit] { edit->actions()[1]->trigger(); });
    redoItem->setObjectName("Redo");
    SetMenuItemOffStateImage(undoItem, "UnDo.icns");
    SetMenuItemOffStateImage(redoItem, "ReDo.icns");
    // Place and Draw: the placing and drawing modes.
    auto addCommands = [this](QMenu* menu, std::initializer_list<std::pair<const char*, SchCommand>> items,
                              std::initializer_list<const char*> images) {
        // Images are paired with items by position, and the iterator advances only when an image
        // is used. A shorter image list leaves the remaining items without one.
        const char* const* image = images.begin();
        for (const auto& [title, c] : items) {
            // The lambda keeps this copy by value, because the initializer list is gone by the
            // time the user clicks. A plain local is also needed since C++17 does not let a lambda
            // capture a structured binding.
            const SchCommand command = c;
            QAction* item = menu->addAction(title, [this, command] {
                m_view->schematicView()->command(command);
                m_view->widget()->setFocus();
            });
            item->setObjectName(title);
            if (image != images.end()) SetMenuItemOffStateImage(item, *image++);
        }
    };
    addCommands(m_contextMenu->addMenu("Place"),
                {{"Wire", SchCommand::DrawWires}, {"Component", SchCommand::PlaceComponent},
                 {"Label Net", SchCommand::PlaceNet}, {"SPICE Directive", SchCommand::PlaceDirective},
                 {"Comment", SchCommand::PlaceComment}, {".op Data Label", SchCommand::PlaceDataFlag},
                 {"Bus Tap", SchCommand::PlaceBusTap}},
                {"Wire.icns", "Gate.icns", "LabelNet.icns", "Directive.icns", "Text.icns",
                 "DotOpData.icns", "BusTap.icns"});
    QMenu* draw = m_contextMenu->addMenu("Draw");
    SetMenuItemOffStateImage(draw->menuAction(), "Draw.icns");
    addCommands(draw,
                {{"Line", SchCommand::DrawLines}, {"Rectangle", SchCommand::DrawRects},
                 {"Circle", SchCommand::DrawCircles}, {"Arc", SchCommand::DrawArcs}},
                {"Line.icns", "Rectangle.icns", "Circle.icns", "Arc.icns"});
    // Enabled and checked states depend on the run, the globals and the history, so they are
    // worked out at the moment of opening rather than kept up to date.
    QObject::connect(m_contextMenu, &QMenu::aboutToShow, m_window, [this] { ConfigureMenu(); });
    // The view opens the menus itself on a right click (nothing there, or a wire).
    m_view->widget()->setContextMenuPolicy(Qt::PreventContextMenu);
    SchematicView* editing = m_view->schematicView();
    editing->contextMenu = [this](QPoint at) { m_contextMenu->popup(at); };
    m_netMenu = new QMenu(m_window);
    m_netMenu->setObjectName("netMenu");
    m_netMenu->addAction("Highlight Net", [editing] { editing->highlightRightClickedNet(); });
    m_netMenu->addAction("Label Net", [editing] { editing->labelRightClickedNet(); });
    m_netMenu->addAction("Mark as Reference",
                         [editing] { editing->markAsReferenceRightClickedNet(); });
    m_netMenu->addAction("Place .op Data Label", [editing] { editing->placeDataFlag(); });
    editing->netMenu = [this](QPoint at) { m_netMenu->popup(at); };

    ShowTitle();
    SetStatusBar("");
    ConfigureToolBar(false);
}

namespace {

// The editing commands of the Edit menu and the editing toolbar, in their order there.
struct EditingCommand {
    const char* title;
    SchCommand command;
    bool onToolbar;
};
// One table feeds both places: each row becomes a menu entry in this order, and the rows marked
// true also go on the toolbar. "Escape", for example, appears in the menu alone.
constexpr EditingCommand kEditingCommands[] = {
    {"Draw Wire", SchCommand::DrawWires, true},
    {"Label Net", SchCommand::PlaceNet, true},
    {"Place Ground", SchCommand::PlaceGround, true},
    {"Place Component", SchCommand::PlaceComponent, true},
    {"Place Bus Tap", SchCommand::PlaceBusTap, false},
    {"Place .op Data Label", SchCommand::PlaceDataFlag, false},
    {"Comment", SchCommand::PlaceComment, true},
    {"SPICE Directive", SchCommand::PlaceDirective, true},
    {"Delete", SchCommand::DeleteMode, true},
    {"Duplicate", SchCommand::DuplicateMode, true},
    {"Move", SchCommand::MoveMode, true},
    {"Drag", SchCommand::DragMode, true},
    {"Rotate", SchCommand::Rotate, true},
    {"Mirror", SchCommand::Mirror, true},
    {"Draw Line", SchCommand::DrawLines, false},
    {"Draw Rectangle", SchCommand::DrawRects, false},
    {"Draw Circle", SchCommand::DrawCircles, false},
    {"Draw Arc", SchCommand::DrawArcs, false},
    {"Zoom Box", SchCommand::Zoom, true},
    {"Escape", SchCommand::Escape, false},
};

// Watches the window become and stop being the active one.
class KeyWindowWatch : public QObject {
public:
    // The parent owns the watcher through Qt's object tree, so it lives as long as the window it
    // is installed on.
    KeyWindowWatch(QObject* parent, std::function<void(bool)> changed)
        : QObject(parent), m_changed(std::move(changed)) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) m_changed(true);
        else if (event->type() == QEvent::WindowDeactivate) m_changed(false);
        // The base class returns false, so the event still reaches the window; this filter
        // observes without consuming.
        return QObject::eventFilter(object, event);
    }

private:
    std::function<void(bool)> m_changed;
};

}  // namespace

// Adds the table's commands after a separator, which keeps the Undo and Redo positions in the menu
// unchanged.
void ASCdocument::AddEditingCommands(QMenu* edit) {
    // No key shortcuts here: the view takes the keys itself (they depend on its mode).
    edit->addSeparator();
    QToolBar* bar = m_window->addToolBar("Edit");
    bar->setObjectName("editToolbar");
    for (const EditingCommand& c : kEditingCommands) {
        const SchCommand command = c.command;
        // The same action object serves the menu and the toolbar. Each command gives the focus
        // back to the view, so that the keys that steer the chosen mode arrive there.
        QAction* action = edit->addAction(c.title, [this, command] {
            m_view->schematicView()->command(command);
            m_view->widget()->setFocus();
        });
        action->setObjectName(c.title);
        if (c.onToolbar) bar->addAction(action);
    }
}

// Connects the view's callbacks to this document. Most of them capture the document pointer and
// are valid only while the document lives. The drawing code thus reaches runs, other documents and
// menus without knowing about them.
void ASCdocument::InstallViewHooks() {
    SchematicView* view = m_view->schematicView();
    UpdateViewPaths();
    view->statusText = [this](const std::string& text) { SetStatusBar(text); };
    view->alert = [this](const std::string& text) { DismissibleAlert(text); };
    // Commands that concern the document rather than the drawing arrive here; those not listed are
    // ignored.
    view->ownerCommand = [this](SchCommand c) {
        switch (c) {
            case SchCommand::Find: OnFind(); break;
            case SchCommand::ShowErrorLog: ViewSpiceErrorLog(); break;
            case SchCommand::Undo: HistoryStep(true); break;
            case SchCommand::Redo: HistoryStep(false); break;
            default: break;
        }
    };
    view->clearAllViews = [](bool redraw, bool renetlist) { ClearState(redraw, renetlist); };
    view->probe = [this](const std::string& expression, ProbeTrace trace) { Xprobe(expression, trace); };
    // Looked up again on each call, because the waveform window can open or close between probes.
    // With no window the data pointer is null, and a top-level sheet passes a null hierarchy since
    // its names need no prefix from a parent.
    view->probeSource = [this] {
        // The results shown in the waveform window of the top-level schematic.
        SchProbeSource source;
        ASCdocument* top = TopDocument();
        auto* raw = top ? dynamic_cast<RAWdocument*>(FindOpenDoc(top->m_rawFile, false)) : nullptr;
        source.data = raw ? raw->m_doc.m_rawSimData : nullptr;
        source.hierarchy = TopLevel() ? nullptr : &m_hierarchy;
        return source;
    };
    view->evaluateDataFlags = [this] { EvaluateAllOpDataFlags(); };
    view->searchChanged = [this] { UpdateSearchString(); };
    view->openDocument = [](const std::string& path, const char* type) {
        if (FindOpenDoc(path, true)) return true;
        return OpenDocument(path, type, false) != nullptr;
    };
    view->descend = [this](const sComp* comp, const std::string& path, const std::string& instance) {
        DescendInto(comp, path, instance);
    };
    view->commandEditor = SchematicCommandEditors();
    view->componentBrowser = [this] {
        SchematicView* v = m_view->schematicView();
        OpenComponentBrowser(*v, m_hierarchy.m_place.topHierarchyDir, [this](const std::string& jig) {
            // A fixture takes the place of an empty sheet; otherwise it opens on its own.
            if (IsEmpty(m_schematic)) {
                const std::string error = readFromJig(jig);
                if (!error.empty()) vMessageBox1(error.c_str());
                else m_view->zoomToFit();
            } else {
                OpenDocument(jig, "ASCdocument", false);
            }
        });
    };
    // The edited mark is read through a callback, so the window asks isDocumentEdited for the
    // current state instead of holding a copy.
    KeepEditedMark(m_view->widget(), m_window, [this] { return isDocumentEdited(); });
    m_window->installEventFilter(new KeyWindowWatch(m_window, [this](bool key) {
        if (key) WindowDidBecomeKey();
        else WindowDidResignKey();
    }));
    // This hook and the next are global and set once, by the first window made. Their lambdas
    // capture nothing, so they stay usable after that document has closed.
    if (!BOMModelManufacturer)
        BOMModelManufacturer = [](char type, const char* name) -> const char* {
            // Bipolars, JFETs and MOSFETs are looked for among the N-type models first, then
            // among the P-type ones.
            if (type == 'D') {
                CDiodeRec* r = Dserver.LookupDiode(name);
                return r ? r->mfg : nullptr;
            }
            // A transistor found only among the P-type models gives null in the first pass and its
            // maker in the second. An N-type record without a maker also lets the search continue,
            // and an unknown type letter ends in null.
            for (char polarity : {'N', 'P'}) {
                const char* mfg = nullptr;
                if (type == 'J') {
                    if (CJfetRec* r = Jserver.LookupJfet(name, polarity)) mfg = r->mfg;
                } else if (type == 'M') {
                    if (CMosfetRec* r = Mserver.LookupMosfet(name, polarity)) mfg = r->mfg;
                } else if (type == 'Q') {
                    if (CBjtRec* r = Qserver.LookupBipolar(name, polarity)) mfg = r->mfg;
                }
                if (mfg) return mfg;
            }
            return nullptr;
        };
    if (!SchInternalNodeSuffix)
        SchInternalNodeSuffix = [](const char* suffix) {
            return SPICE_NS::IsInternalNodeNameExtention(suffix);
        };
}

// Opens or finds the sheet behind a block and tells it where it sits in the hierarchy. A failed
// open, or a block that leads back to this very sheet, changes nothing.
void ASCdocument::DescendInto(const sComp* comp, const std::string& path,
                              const std::string& instance) {
    auto* child = dynamic_cast<ASCdocument*>(FindOpenDoc(path, true));
    if (!child) child = dynamic_cast<ASCdocument*>(OpenDocument(path, "ASCdocument", false));
    if (!child || child == this) return;
    // The path of the topmost sheet is handed down unchanged. Going from A into B passes A's path,
    // and going from B into C again passes A's path, taken from B's stored place.
    const std::string top = TopLevel() ? m_path : m_hierarchy.m_place.topSchematic;
    child->SetParentInfo(top.c_str(), m_hierarchy.m_place.topHierarchyDir.c_str(), comp,
                         m_hierarchy.Mangle().c_str(), this, instance.c_str());
}

// Offers this sheet as the source when it is left with something to carry over. Leaving with
// nothing withdraws only its own earlier offer, so another sheet's offer survives.
void ASCdocument::WindowDidResignKey() {
    if (m_view && GotSomethingForADifferentSchematic(m_view->state()))
        SourceASCdocument = this;
    else if (SourceASCdocument == this)
        SourceASCdocument = nullptr;
}

// Moves a carried selection into the sheet that becomes active. If A holds one and B is activated,
// LastKeyASCdocument still names A, so B takes it from A even when A has not yet been told that it
// lost the window.
void ASCdocument::WindowDidBecomeKey() {
    // Made active by the window manager while a sheet's window hands the keys back to its
    // own: nothing moves here.
    if (m_window && SheetReturnsKeysElsewhere(m_window)) return;
    ASCdocument* previous = LastKeyASCdocument;
    LastKeyASCdocument = this;
    // A source must be another document that is still open, has a view and has something to hand
    // over. The null and closed checks come before its view's state is read.
    auto holds = [this](ASCdocument* d) {
        return d && d != this && !d->m_Iclosed && d->m_view &&
               GotSomethingForADifferentSchematic(d->m_view->state());
    };
    // The window left holds the sprites whether or not its deactivation has come yet; the
    // remembered source covers a window of another kind activated in between.
    ASCdocument* source = holds(previous) ? previous : holds(SourceASCdocument) ? SourceASCdocument
                                                                             : nullptr;
    // The source itself active again (a sheet of its own closed) keeps its selection.
    if (SourceASCdocument != this) SourceASCdocument = nullptr;
    // The globals above are already updated at this point, so an activation with nothing to take
    // still counts for the next one.
    if (!source || !m_view) return;
    m_view->schematicView()->takeSpritesFrom(source->m_view->schematicView());
}

// Sets the Run and Stop buttons. Passing true forces the idle look without asking about the run,
// as OnSpiceDone does at the end of one; passing false asks for the present state. Before the
// window is built there are no buttons, and the call does nothing.
void ASCdocument::ConfigureToolBar(bool idle) {
    if (!m_runButton) return;
    if (idle) {
        m_runButton->setEnabled(true);
        m_stopButton->setEnabled(false);
    } else {
        m_runButton->setEnabled(!SpiceIsInUse());
        // Stop looks at the top document because runs are started there. A lower sheet can
        // therefore stop the run of its own hierarchy, but not that of an unrelated one.
        ASCdocument* top = TopDocument();
        m_stopButton->setEnabled(top && IamRunningSPICE(top));
    }
    m_searchField->setPlaceholderText(Solver != 0 ? "(alternate)" : "(normal)");
}

// Depends on the entry order laid down in makeWindow: in View, 0 to 2 are the checkable settings,
// and in Edit, 4 and 5 follow the four modes.
void ASCdocument::ConfigureMenu() {
    QList<QAction*> items = m_contextMenu->actions();
    items[0]->setEnabled(!SpiceIsInUse());
    items[1]->setEnabled(IamRunningSPICE(this));
    QList<QAction*> view = items[2]->menu()->actions();
    view[0]->setChecked(m_view->state().autoScale);
    view[1]->setChecked(DrawSchematicGrid);
    view[2]->setChecked(MarkAnchors);
    QList<QAction*> edit = items[3]->menu()->actions();
    edit[4]->setEnabled(m_view->state().CanUndo());
    edit[5]->setEnabled(m_view->state().CanRedo());
}

// The view may be missing when this is called before the window is made; ConfigureToolBar makes a
// similar check for itself.
void ASCdocument::ClearViewState(bool redraw, bool renetlist) {
    ConfigureToolBar(false);
    if (m_view) m_view->clearViewState(redraw, renetlist);
}

void ASCdocument::HistoryStep(bool undo) {
    SchViewState& state = m_view->state();
    // A non-null result is the text explaining why there was no step to take. Null means the sheet
    // has been changed, and the code below then refreshes the open schematics.
    if (const char* nothing = undo ? state.HistoryUndoStep() : state.HistoryRedoStep()) {
        Beep();
        DismissibleAlert(nothing);
        return;
    }
    // The sheet was replaced in place: every open schematic returns to idle and redraws.
    ClearState(true, false);
}

// Fills the sheet's operating point labels from the run's data. The data may belong to the top
// document, so the hierarchy is given a way to find an open one by path and gets null if it is not
// there.
void ASCdocument::EvaluateAllOpDataFlags() {
    if (!m_schematic || !m_schematic->nDataFlags) return;
    // The lambda keeps the hierarchy code free of the document classes: it turns a path into the
    // open schematic's hierarchy.
    CRawSimDataSet* op = m_hierarchy.RawDotOpData([](const std::string& path) -> SchHierarchy* {
        auto* top = dynamic_cast<ASCdocument*>(FindOpenDoc(path, false));
        return top ? &top->m_hierarchy : nullptr;
    });
    ::EvaluateAllOpDataFlags(m_schematic, op, [this](const char* net) {
        return m_hierarchy.MangleNetName(net);
    });
    if (m_view) m_view->redraw();
}

void ASCdocument::OnPasteToPasteboard() {
    if (m_view) m_view->schematicView()->pasteBitmapToPasteboard();
}

// Asks nothing, so it also works without a dialog. The returned text is a message for the user,
// and OnPrint takes an empty one as success.
std::string ASCdocument::PrintToPdf(const std::string& path) {
    if (!m_view || !m_schematic) return "There is no schematic to print.";
    return m_view->printToPdf(path);
}

void ASCdocument::OnPrint() {
    std::string suggested = m_path.empty() ? std::string("Draft") : m_path;
    const size_t dot = suggested.rfind('.');
    // Drops the extension only if the last dot belongs to the file name. "/a.b/amp.asc" suggests
    // "/a.b/amp.pdf", while "/a.b/amp" keeps its folder's dot and also suggests "/a.b/amp.pdf".
    if (dot != std::string::npos && suggested.find('/', dot) == std::string::npos)
        suggested.erase(dot);
    const QString path = QFileDialog::getSaveFileName(
        m_window, "Print to PDF", QString::fromUtf8((suggested + ".pdf").c_str()), "PDF (*.pdf)");
    if (path.isEmpty()) return;
    const std::string error = PrintToPdf(path.toUtf8().toStdString());
    // The message goes through "%s", so a percent sign in a path is not read as a format.
    if (!error.empty()) vMessageBox("%s", error.c_str());
}

// Records where this sheet sits below its parent; DescendInto calls it each time a block is
// entered. The same document may be entered through different instances, so whatever depends on
// the place is refreshed: pin names, title, view paths and buttons.
void ASCdocument::SetParentInfo(const char* topPath, const char* topDir, const sComp* comp,
                                const char* mangle, ASCdocument* parent, const char* instance) {
    m_hierarchy.SetParentInfo(topPath, topDir, comp, mangle, parent ? &parent->m_hierarchy : nullptr,
                              instance);
    if (m_view) {
        // The reference node was chosen for the previous place, so it is dropped before the view
        // is drawn again.
        m_view->state().m_ReferenceNode.clear();
        m_view->redraw();
    }
    AnnotateSubcktPinNames(dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false)));
    ShowTitle();
    UpdateViewPaths();
    ConfigureToolBar(false);
}

// Hears that a top-level sheet has closed, and closes this document when its hierarchy reports
// that the news concerns it.
void ASCdocument::NoteObituary(const std::string& path) {
    if (m_hierarchy.NoteObituary(path.c_str(), m_path.c_str())) close();
}

void ASCdocument::AnnotateSubcktPinNamesForCRawSimDataSet(WindowsMessage* message) {
    // The message carries the data set's address in wParam; zero means there is nothing to
    // annotate.
    if (auto* data = reinterpret_cast<CRawSimDataSet*>(message->wParam))
        m_hierarchy.AnnotateSubcktPinNamesForCRawSimDataSet(data);
}

// Gives null when the top sheet is not open or that path is open as another kind of document.
// Callers must test the result.
ASCdocument* ASCdocument::TopDocument() {
    if (TopLevel()) return this;
    return dynamic_cast<ASCdocument*>(FindOpenDoc(m_hierarchy.m_place.topSchematic, false));
}

// Carries the view's search text into the field. Setting a different text makes Qt emit
// textChanged, which runs controlTextDidChange; that method never writes to the field, so the two
// cannot loop.
void ASCdocument::UpdateSearchString() {
    m_searchField->setText(QString::fromUtf8(m_view->state().searchString.c_str()));
}

void ASCdocument::controlTextDidChange() {
    // The view searches for the trimmed text while the field keeps what was typed, so a trailing
    // blank does not vanish under the user's cursor.
    m_view->state().searchString = Trimmed(m_searchField->text().toUtf8().toStdString());
    m_view->redraw();
}

void ASCdocument::OnFind() {
    m_searchField->setFocus();
    m_searchField->selectAll();
}

void ASCdocument::ViewTextAnchorPoints() {
    // The flag is global but only this view is redrawn here; other windows pick up the new value
    // at their next drawing.
    MarkAnchors = !MarkAnchors;
    m_view->redraw();
}

void ASCdocument::ViewSchematicGrid() {
    DrawSchematicGrid = !DrawSchematicGrid;
    m_view->redraw();
}

void ASCdocument::SetStatusBar(const std::string& text) {
    // One line of at most 256 characters.
    std::string line;
    // Line ends are dropped without a replacement, so "a\nb" shows as "ab", and characters past
    // the limit are ignored.
    for (char c : text)
        if (c != '\r' && c != '\n' && line.size() < 256) line += c;
    ShowStatusText(m_statusText, line);
    // Clearing the line is not recorded, so the history holds real messages only.
    if (!line.empty()) m_statusHistory.push_back(line);
}

void ASCdocument::DismissibleAlert(const std::string& text) {
    // Kept in a member because the alert is given a plain pointer to it; a local copy would be
    // gone once this method returned.
    m_alertMsg = text;
    ShowDismissibleAlert(&m_theDismissibleAlert, m_window, m_alertMsg.c_str());
}

// ---- Simulation control ---------------------------------------------------------------------

void ASCdocument::OnSpiceNetlist() {
    // A netlist needs a path to sit beside, so an unnamed sheet gets its draft name here.
    checkURLandFixURLifNeeded();
    char* buffer = nullptr;
    size_t size = 0;
    // Failure is assumed from the start, so a memory stream that cannot be opened is reported like
    // any other error. The value becomes zero only if the netlister succeeds, and goes back to 3
    // if the file cannot be replaced.
    m_NetlistError = 3;
    if (FILE* f = open_memstream(&buffer, &size)) {
        // The netlister tidies the sheet it reads; a carried selection must neither be
        // netlisted nor be joined to what is placed.
        sSchematic* placed = PlacedOnlyCopy(m_schematic);
        m_NetlistError = WriteSpiceNetlist(m_hierarchy.m_place.topHierarchyDir.c_str(), f,
                                           placed ? placed : m_schematic);
        DestroySchematic(placed, true);
        // Closing the stream is what brings buffer and size up to date, so neither may be read
        // before this line. The buffer then belongs to this method and is freed further down.
        fclose(f);
    }
    std::string error;
    if (m_NetlistError == 0) {
        // The whole text is built in memory first, so a netlister error never touches the netlist
        // on disk at this point.
        error = ReplaceFileSafely(m_netlist, std::string(buffer ? buffer : "", size));
        if (error.empty())
            m_written.insert(m_netlist);
        else
            m_NetlistError = 3;
    }
    free(buffer);
    if (m_NetlistError == 0) return;
    // Removes a netlist left by an earlier success in this session, so that an outdated one is not
    // taken for the present sheet.
    DeleteCompanion(m_netlist);
    vMessageBox("Trouble making netlist file.\n\nYou should try saving this schematic in a "
                "directory with write permission%s%s",
                error.empty() ? "" : "\n\n", error.c_str());
}

// Shows a companion file. If it is already open, it is reloaded, since its contents may just have
// been rewritten.
void ASCdocument::OpenCompanion(const std::string& path, const char* type) {
    if (Document* open = FindOpenDoc(path, true)) {
        open->ReloadFile();
        return;
    }
    std::string error;
    if (!OpenDocument(path, type, false, &error))
        vMessageBox1(TroubleOpeningFile(path, error).c_str());
}

void ASCdocument::ViewSpiceNetlist() {
    OnSpiceNetlist();
    // The error code is the netlister's only result here; on failure the user has already seen the
    // message and nothing is opened.
    if (m_NetlistError == 0) OpenCompanion(m_netlist, "CIRdocument");
}

void ASCdocument::ViewSpiceErrorLog() { OpenCompanion(m_logFile, "LOGdocument"); }

// Joins the lines of a null-terminated array, writes the file and shows it. The lines stay the
// caller's, which must still destroy them.
void ASCdocument::WriteReport(char** lines, const std::string& path) {
    std::string bytes;
    for (char** line = lines; *line; line++) bytes += TabStopped(*line);
    const std::string error = ReplaceFileSafely(path, bytes);
    if (!error.empty()) return;
    // Recorded after a successful write, which later allows close to delete the report.
    m_written.insert(path);
    OpenCompanion(path, "LOGdocument");
}

// Null means there is no report to show, and then no file is written.
void ASCdocument::ViewSpiceBillOfMaterials() {
    char** lines = BOMfromSchematic(m_schematic);
    if (!lines) return;
    WriteReport(lines, m_bomFile);
    DestroyReport(lines);
}

void ASCdocument::ViewSpiceEfficiencyReport() {
    char** lines = EfficiencyReportFromSchematic(m_schematic);
    if (lines) {
        WriteReport(lines, m_effFile);
        DestroyReport(lines);
        return;
    }
    // WriteReport takes a null-terminated array of char pointers, so the one-line substitute is
    // built in that shape from a writable local array. It must not be passed to DestroyReport, as
    // nothing in it is on the heap.
    char none[] = "No efficiency report data is availible.";
    char* single[] = {none, nullptr};
    WriteReport(single, m_effFile);
}

// Takes a run from the sheet to a started simulation. Each check returns before the next step, so
// the run starts only with a free simulator, one analysis command, usable paths and a written
// netlist.
void ASCdocument::RunSimulation() {
    if (!m_schematic || SpiceIsInUse()) return;
    // The netlist must start from the top sheet, so a lower sheet passes the request up. If the
    // top sheet is not open, nothing runs.
    if (!TopLevel()) {
        if (ASCdocument* top = TopDocument()) top->RunSimulation();
        return;
    }
    // A new sheet gets its draft name and is written first.
    if (m_path.empty()) saveDocument();
    SaveAllOpenSimulationDocuments();
    // The previous results go before the run starts, so a run that fails cannot leave old data to
    // be shown as its own. The operating point data held in memory are dropped for the same
    // reason.
    unlink(m_rawFile.c_str());
    unlink(m_dotOpRawFile.c_str());
    m_hierarchy.DeleteDotOpData();

    sSchematic* placed = PlacedOnlyCopy(m_schematic);
    char** commands = FindAllAnalysisCmds(placed ? placed : m_schematic);
    // The count is taken while the sheet copy still exists. Afterwards the array is freed and the
    // copy destroyed, and only the number is needed.
    const int count = CountAnalysisCmds(commands);
    free(commands);
    DestroySchematic(placed, true);
    // None or several commands both stop here, each with its own message, because the run needs
    // exactly one analysis to perform.
    if (count != 1) {
        DismissibleAlert(count == 0 ? "No analysis command found." : "No unique analsys command.");
        return;
    }
    if (!RunnablePaths("schematic", m_path, {&m_netlist, &m_rawFile, &m_logFile})) return;
    OnSpiceNetlist();
    if (m_NetlistError) return;
    // A netlist window that is already open would otherwise go on showing the text of the previous
    // run.
    if (Document* netlist = FindOpenDoc(m_netlist, false)) netlist->ReloadFile();

    // Reset for each run; ReceiveMessage fills it in when the run announces its stop time, and
    // MarchUpdate passes it on to the waveform window.
    m_MaxTranSimTime = 0;
    const RunStart started =
        StartDocumentRun(this, m_netlist, m_rawFile, m_logFile, false, &m_logFilePtr);
    if (started == RunStart::kRefused)
        RunnablePaths("schematic", m_path, {&m_netlist, &m_rawFile, &m_logFile}, true);
    // For a refused run the paths have been checked once more just above. Any other failure also
    // ends here, before the result files are recorded as this document's own.
    if (started != RunStart::kStarted) return;
    ShowWaveformsOfRun(m_netlist, m_rawFile);
    // The log is recorded only if it was really opened for this run, so a log that was there
    // before is not claimed and later deleted.
    if (m_logFilePtr) m_written.insert(m_logFile);
    m_written.insert(m_rawFile);
    m_written.insert(m_dotOpRawFile);
    ConfigureToolBar(false);
    // Starts the status polling; OnTimer then schedules itself again after each tick.
    ScheduleOnce(200, m_window, [this] { OnTimer(); });
}

void ASCdocument::OnTimer() {
    // Not scheduling the next tick is how the polling ends, both when the document closes and when
    // the run is over.
    if (m_Iclosed || !IamRunningSPICE(this)) return;
    SetStatusBar(CurrentRunStatus());
    ScheduleOnce(200, m_window, [this] { OnTimer(); });
}

void ASCdocument::UpdateStatusBar() {
    if (m_Iclosed) return;
    SetStatusBar(CurrentRunStatus());
}

void ASCdocument::MarchInit(WindowsMessage* message) {
    // Messages may still arrive after a cancel; they are dropped so that no waveform window opens
    // for a run that is ending.
    if (CancelSpiceRun.load()) return;
    // The waveform window (opened now when there is none) reads what the run has written so far
    // and follows the run; without one live plotting cannot start.
    auto* raw = dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false));
    // Remembered before LoadUpRawFile may open a window, because only a window that was there
    // earlier has to be brought forward at the end.
    const bool wasOpen = raw != nullptr;
    if (!raw && LoadUpRawFile()) raw = dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false));
    if (raw) raw->SetCircuit(this);
    // The data read again name the block pins' currents as they are read.
    const PinNameTables pins = SubcktPinNameTables();
    RAWdocument::MarchInit(raw, m_rawFile, message, &pins);
    // A window already open comes forward with the run it follows.
    if (wasOpen && !raw->isClosed()) raw->showWindows();
}

void ASCdocument::MarchUpdate(WindowsMessage* message) {
    if (CancelSpiceRun.load()) return;
    RAWdocument::MarchUpdate(dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false)), message, m_MaxTranSimTime);
}

void ASCdocument::DotStepUpdate(WindowsMessage* message) {
    RAWdocument::DotStepUpdate(dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false)), message);
}

void ASCdocument::UpdateFastAccessStatus(WindowsMessage*) {
    RAWdocument::UpdateFastAccessStatus(dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false)));
}

void ASCdocument::WarnMissingModel(WindowsMessage* message) {
    AskMissingModel(&m_theWarnMissingModel, m_window, message, &m_msg);
}

void ASCdocument::WarnUsingTempVar(WindowsMessage* message) {
    AskUsingTempVar(&m_theWarnUsingTempVar, m_window, message, &m_msg);
}

LRESULT ASCdocument::ReceiveMessage(int code, WPARAM wParam, LPARAM) {
    if (code == kMsgTranStopTime) {
        // The value arrives as the address of a double and is copied at once, so nothing here
        // depends on how long the sender keeps it.
        if (wParam) m_MaxTranSimTime = *reinterpret_cast<const double*>(wParam);
    } else {
        printf("unhandled message: WM=%d\n", code);
    }
    return 0;
}

// Settles everything when a run ends. The log is closed first, so the reload and the log window
// read the complete file, and pending questions of the run are ended before results are shown. A
// cancelled run skips the results but still releases its waveform window and buttons.
void ASCdocument::OnSpiceDone() {
    if (!TopLevel()) return;
    CloseRunLog(&m_logFilePtr);
    EndRunQuestions(m_theWarnMissingModel, m_theWarnUsingTempVar, &m_msg);
    if (!CancelSpiceRun.load()) {
        if (Document* log = FindOpenDoc(m_logFile, false)) log->ReloadFile();
        if (SpiceDone.load() == 1) {
            // The power figures are written into the sheet only after a run that finished.
            WritePowerInfoToSchematic(m_schematic);
            // An open waveform window reads the data again (and closes when they are gone); a
            // new one opens on it; without a viewer the results are shown as the log.
            auto* open = dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false));
            if (!LoadUpRawFile() && !FindOpenDoc(m_logFile, false))
                ViewSpiceErrorLog();
            else if (open)
                open->ReloadFile();
        } else if (SpiceErrMessage[0]) {
            // A failed run: its message; the log that says more is there for View Log. A run
            // the user stopped (Cancel on a question of the run) has no message.
            DismissibleAlert(SpiceErrMessage);
        }
        UpdateToolBars(true);
        SetStatusBar("");
    }
    // However the run ended (done, failed, halted), its window no longer follows it.
    if (auto* raw = dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false))) raw->MarchFinish();
    // The end of the run is known here, so the buttons are set to idle directly rather than by
    // asking whether the simulator is in use.
    ConfigureToolBar(true);
}

// Makes sure a document shows the raw file and ties it to this schematic. It returns true if one
// was open already or could be opened, and false without a registered viewer. The data flags are
// evaluated either way.
bool ASCdocument::LoadUpRawFile() {
    // The operating point of the run just ended gives the data flags their values.
    EvaluateAllOpDataFlags();
    Document* raw = FindOpenDoc(m_rawFile, false);
    if (!raw) {
        if (!DocumentController::shared().hasType("RAWdocument")) return false;
        // Names the schematic on whose behalf the window opens, for the duration of the opening
        // only. Clearing it right away keeps later openings from being credited to this sheet.
        RequestingASCdocument = this;
        raw = OpenDocument(m_rawFile, "RAWdocument", false);
        RequestingASCdocument = nullptr;
        if (raw && m_view) m_view->redraw();
    }
    if (auto* waveform = dynamic_cast<RAWdocument*>(raw)) waveform->SetCircuit(this);
    return raw != nullptr;
}

// Covers a sheet read while its waveform window is already open: the window is given this circuit
// and the pin names of the new contents.
void ASCdocument::ConnectWaveFormIfAvalible() {
    auto* raw = dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false));
    if (!raw) return;
    raw->SetCircuit(this);
    AnnotateSubcktPinNames(raw);
}

void ASCdocument::AnnotateSubcktPinNames(RAWdocument* raw) const {
    if (raw) raw->m_doc.AnnotateSubcktPinNames(SubcktPinNameTables());
}

void ASCdocument::RemoveRawDoc() {
    // Only a run of this sheet's hierarchy halts; another document's run goes on.
    if (ASCdocument* top = TopDocument(); top && IamRunningSPICE(top)) HaltSimulation();
}

// Called when a data file has been written; it notes the file only if its name is that of a tool
// file beside this sheet's raw file. DeleteToolFiles later removes just the files noted this way.
void ASCdocument::DataFileWritten(const std::string& path) {
    for (const char* extension : kToolFileExtensions)
        if (path == WaveformDocument::SiblingPath(m_rawFile, extension)) m_written.insert(path);
}

// Sends a probed expression to the window holding the top sheet's results. A document that is
// itself a probe sink gets it directly, and a waveform document gets it through its own sink. With
// no such window open the probe has no effect.
void ASCdocument::Xprobe(const std::string& expression, ProbeTrace trace) {
    ASCdocument* top = TopDocument();
    if (!top) return;
    Document* open = FindOpenDoc(top->m_rawFile, false);
    if (auto* viewer = dynamic_cast<ProbeSink*>(open))
        viewer->Xprobe(expression, trace);
    else if (auto* raw = dynamic_cast<RAWdocument*>(open))
        raw->m_probeSink.Xprobe(expression, trace);
}

// Tries an open window, then opening one. The two messages tell a raw file that exists but cannot
// be shown from having no data at all.
void ASCdocument::ViewWaveFormData() {
    if (FindOpenDoc(m_rawFile, true)) return;
    if (LoadUpRawFile()) return;
    if (FileExists(m_rawFile)) {
        vMessageBox("The simulation data are in\n\n\"%s\"\n\nThis program has no waveform "
                    "viewer yet to show their traces; the run's results are in its log (View Log).",
                    m_rawFile.c_str());
        return;
    }
    vMessageBox1("No simulation data available.\nYou need to run a simulation first.");
}

// Asks the run to stop by raising a flag; the simulator ends later and reports through
// OnSpiceDone.
void ASCdocument::HaltSimulation() {
    if (!TopLevel()) {
        if (ASCdocument* top = TopDocument()) top->HaltSimulation();
        return;
    }
    // The waveform window's open dialogs hold the run's pause: they end first, so that the
    // run can see that it is cancelled.
    if (auto* raw = dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false))) raw->CloseModalSheets();
    // The cancel flag is raised only while the run is not paused and belongs to this sheet. A
    // caller that must stop a paused run has to clear the pause first, as close does.
    if (!PauseSpiceRun.load() && IamRunningSPICE(this)) CancelSpiceRun.store(1);
    UpdateToolBars(true);
}

void ASCdocument::AskToRunFromMarker() {
    // The question was scheduled earlier, so the document may have been closed in the meantime.
    if (m_Iclosed) return;
    const std::string text = "A run request was found beside this schematic:\n\n\"" + m_path +
                             ".run\"\n\nRun the simulation now?";
    delete m_theAskToRun;
    m_theAskToRun = new ConfirmEditsSheet(m_window, QString::fromUtf8(text.c_str()));
    m_theAskToRun->runSheet([this](int code) {
        // A zero code means the user declined, and the sheet is then simply left open.
        if (code) RunSimulation();
    });
}

void ASCdocument::DeleteCompanion(const std::string& path) {
    // Only a file this document wrote in this session: never a user's file of that name.
    if (path.empty() || !m_written.count(path)) return;
    unlink(path.c_str());
    // Forgotten once deleted: if a file of that name appears later, it is not this document's
    // unless written again.
    m_written.erase(path);
}

// Deletes the waveform tools' files that belong to the given raw file. The name is a parameter
// because a save under a new name cleans up after the former one.
void ASCdocument::DeleteToolFiles(const std::string& rawFile) {
    if (rawFile.empty()) return;
    for (const char* extension : kToolFileExtensions) {
        const std::string path = WaveformDocument::SiblingPath(rawFile, extension);
        if (!m_written.count(path)) continue;
        // An open window on the file is closed before the file goes, so it is not left showing
        // something that no longer exists.
        if (Document* open = FindOpenDoc(path, false)) open->close();
        DeleteCompanion(path);
    }
}

// Ends the document's run, lets go of shared state, closes the companion windows and cleans up
// their files, in that order. A repeated call returns at once.
void ASCdocument::close() {
    if (m_closed) return;
    PassKeysOnFrom(window());  // while its question sheets are still shown
    if (IamRunningSPICE(this)) {
        // HaltSimulation does not cancel while the pause flag is set, so the flag is cleared
        // first; otherwise a paused run would outlive its document.
        PauseSpiceRun.store(0);
        HaltSimulation();
        if (Document* raw = FindOpenDoc(m_rawFile, false)) raw->close();
    }
    LeaveRun(this, &m_logFilePtr);
    // Later callbacks test this flag: OnTimer, UpdateStatusBar and AskToRunFromMarker all return
    // when it is set.
    m_Iclosed = true;
    ForgetSchematic(this);
    EndRunQuestions(m_theWarnMissingModel, m_theWarnUsingTempVar, &m_msg);
    // Only the top sheet owns the run's files, so closing a lower sheet leaves them and their
    // windows alone. The windows are closed before any file is deleted.
    if (TopLevel() && !m_path.empty()) {
        for (const std::string* f : {&m_logFile, &m_netlist, &m_bomFile, &m_effFile, &m_rawFile})
            if (Document* open = FindOpenDoc(*f, false)) open->close();
        // The netlist and the two reports can be made again from the sheet, so they go regardless
        // of the setting. The log and the result files go only when AutoDotRawDeletion is on.
        for (const std::string* f : {&m_netlist, &m_bomFile, &m_effFile}) DeleteCompanion(*f);
        if (AutoDotRawDeletion) {
            for (const std::string* f : {&m_logFile, &m_rawFile, &m_dotOpRawFile})
                DeleteCompanion(*f);
            DeleteToolFiles(m_rawFile);
        }
        // Copied so that the notice sent after Document::close does not need this object's member.
        // Lower sheets hear of it through NoteObituary and may close in turn.
        const std::string path = m_path;
        Document::close();
        PublishTopLevelObituary(path);
        return;
    }
    Document::close();
}
