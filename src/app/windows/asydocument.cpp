/*
 * Reads a symbol from a text or binary file into m_symbol, lets a view edit that record in place,
 * and writes it back as text. A save refreshes the loaded library symbols and the open schematics
 * from the file on disk, so the write has to come first. SourceASYdocument and LastKeyASYdocument
 * carry a picked-up selection from one symbol window to the next as windows gain and lose
 * activation. For schematics, the code finds the symbol of a sheet or asks whether to make one;
 * once made, the same search runs again and opens it.
 */
#include "app/windows/asydocument.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/windows/ascdocument.h"
#include "app/windows/simrun.h"
#include "app/windows/textwindow.h"
#include "documents/docfile.h"
#include "editors/qt/symbolview.h"
#include "editors/symblock.h"
#include "editors/symelements.h"
#include "foundation/dstring.h"
#include "foundation/lineread.h"
#include "foundation/miscutil.h"
#include "platform/alerts.h"
#include "platform/cursors.h"
#include "platform/sheet.h"
#include "schematic/asyfile.h"
#include "schematic/attributes.h"
#include "schematic/binsym.h"
#include "schematic/parse.h"
#include "schematic/shapes.h"
#include "schematic/symlib.h"
#include "settings/folders.h"
#include "settings/modeflags.h"

ASYdocument* SourceASYdocument = nullptr;

namespace {
// The symbol whose window was the active one last. The window system may tell the window
// activated before it tells the one it leaves; this names the one left in that case.
ASYdocument* LastKeyASYdocument = nullptr;
}  // namespace

// Works from the last '.' of the path: "amp.sym" has it at index 3, so three characters are kept
// and "amp.asy" results. The comparison ignores case and hands "amp.ASY" back untouched, which
// keeps a save on that very file where the file system tells case apart.
std::string ForceExtension(const std::string& path, const char* extension) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return path + extension;
    if (strcasecmp(path.c_str() + dot, extension) == 0) return path;
    return path.substr(0, dot) + extension;
}

// A check that runs beside ReadSymbol and builds nothing: the fields go into scratch variables and
// are dropped. A line whose keyword is not tested here counts as readable, so it raises no
// warning. The search stops at the first bad line.
int MalformedSymbolLine(const std::string& bytes, std::string* text) {
    int number = 0;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        // Set before the line is judged, so that the loop advances whatever follows. In "A\nB" the
        // lines start at 0 and 2; the last has no newline, so end is the size 3, start becomes 4
        // and the loop ends.
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const char* l = line.c_str();
        sPoint pnt[4];
        int32_t v, style;
        char word[64];
        bool ok = true;
        // These three keywords differ in length, so the keyword is skipped as a word, while the
        // branches below step over a fixed count, such as 7 for "WINDOW ". The ARC branch asks for
        // four points, which is why pnt has room for four.
        if (ciprefix("LINE ", l) || ciprefix("RECTANGLE ", l) || ciprefix("CIRCLE ", l)) {
            const char* p = l;
            SkipWord(p);
            ok = ReadShape<2>(p, pnt, &style);
        } else if (ciprefix("ARC ", l)) {
            ok = ReadShape<4>(l + 4, pnt, &style);
        } else if (ciprefix("PIN ", l)) {
            const char* p = l + 4;
            // The fields are read in file order and the chain stops at the first that fails. Each
            // number overwrites v, since only the success of the reading matters here.
            ok = ReadInt(p, v) && ReadInt(p, v) && ReadWord(p, word, sizeof word) && ReadInt(p, v);
        } else if (ciprefix("WINDOW ", l)) {
            const char* p = l + 7;
            ok = ReadInt(p, v) && ReadInt(p, v) && ReadInt(p, v) &&
                 ReadWord(p, word, sizeof word) && ReadInt(p, v);
        } else if (ciprefix("TEXT ", l)) {
            const char* p = l + 5;
            ok = ReadInt(p, v) && ReadInt(p, v) && ReadWord(p, word, sizeof word);
        }
        if (!ok) {
            if (text) *text = line;
            return number;
        }
    }
    return 0;
}

// WriteASCIIsymbol writes to a stream, so the text takes a detour through an unnamed temporary
// file that the system removes when it is closed. The result is empty when no such file can be
// made.
std::string SymbolFileBytes(const sSymbol* sym) {
    std::string bytes;
    FILE* f = std::tmpfile();
    if (!f) return bytes;
    WriteASCIIsymbol(f, sym);
    std::fflush(f);
    // The stream stands at the end of what was written; without going back to the start the loop
    // below would read nothing. C also requires a flush or a reposition between writing and
    // reading on one stream.
    std::rewind(f);
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// Both sides are reduced to their base names, so a library entry is reloaded even if its file lies
// in another folder than the saved one. The library comes before the documents, so that the port
// lists are rebuilt after the new symbol has been loaded.
void UpdateSchematicsOnThisSymbol(const char* path) {
    if (!path) return;
    const std::string base = BaseSymbolName(path);
    for (uint32_t i = 0; i < Nsymbols; ++i) {
        const std::string entry = SymbolFilePath(i);
        if (strcasecmp(BaseSymbolName(entry.c_str()), base.c_str()) == 0)
            LoadSymbol(entry.c_str(), true);
    }
    // The list is copied: a request may open or close documents.
    const std::vector<Document*> documents = DocumentController::shared().documents();
    for (Document* d : documents)
        if (auto* asc = dynamic_cast<ASCdocument*>(d)) asc->m_hierarchy.ReReadPortInfo(path);
    ClearState(true, true);
}

ASYdocument::ASYdocument() = default;

// The window goes first because its view works directly on m_symbol, which is destroyed last. The
// two globals are cleared in between, so that the next window to become active does not follow a
// pointer to a dead document.
ASYdocument::~ASYdocument() {
    deleteWindowUnlessClosed();
    if (SourceASYdocument == this) SourceASYdocument = nullptr;
    if (LastKeyASYdocument == this) LastKeyASYdocument = nullptr;
    DestroyOneSymbol(&m_symbol);
}

QWidget* ASYdocument::window() const { return m_window; }

bool ASYdocument::isDocumentEdited() const { return m_view && m_view->editor().IsModified(); }

// A file that CheckDocumentFile refuses leaves the present symbol untouched, since the old record
// is given up after that check. The extension then chooses the reader: ".sym" in any case is
// binary, everything else is read as text.
bool ASYdocument::readFromFile(const std::string& path, std::string* error) {
    uint64_t size = 0;
    const std::string refused = CheckDocumentFile(path, &size);
    if (!refused.empty()) {
        if (error) *error = refused;
        return false;
    }
    DestroyOneSymbol(&m_symbol);
    // The record is zeroed before anything is read into it, so that no pointer or count of the
    // destroyed symbol is left for the readers to build on.
    std::memset(&m_symbol, 0, sizeof m_symbol);
    // The name is the file name without its extension, kept whole up to the record's size.
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // The extension is judged before the name is cut, as the comparison reads from the dot onward.
    // "amp.v2.SYM" counts as binary and is named "amp.v2", because only the text from the last dot
    // is dropped.
    const bool binary = dot != std::string::npos && strcasecmp(name.c_str() + dot, ".sym") == 0;
    if (dot != std::string::npos) name.resize(dot);
    std::snprintf(m_symbol.name, sizeof m_symbol.name, "%s", name.c_str());
    m_readWarning.clear();
    if (binary) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            if (error) *error = "The file \"" + path + "\" could not be opened.";
            return false;
        }
        const bool ok = ReadBinarySymbol(f, &m_symbol, long(size));
        std::fclose(f);
        if (!ok) {
            vMessageBox1("Trouble reading binary symbol symbol format.");
            // The message box has already told the user. An empty error lets a caller such as
            // OpenBlockSymbolOfSheet, which shows only non-empty ones, avoid a second message.
            if (error) *error = "";
            return false;
        }
        return true;
    }
    std::string bytes, why;
    // These bytes serve the check for malformed lines further down; the symbol itself is read from
    // the stream opened next. Only kFailed ends the reading, so the other states, among them an
    // empty file, go on.
    if (ReadDocumentFile(path, true, &bytes, &why) == ReadStatus::kFailed) {
        if (error) *error = why;
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error) *error = "The file \"" + path + "\" could not be opened.";
        return false;
    }
    const size_t root = std::strlen(VRKsymbolPath);
    // An unset library path has length 0 and is ruled out first, because a comparison of zero
    // characters would match every file.
    const bool inLibrary = root && strncasecmp(path.c_str(), VRKsymbolPath, root) == 0;
    ReadSymbol(f, &m_symbol, inLibrary);
    std::fclose(f);
    ReadLine(nullptr);
    std::string line;
    // A malformed line is a warning and not a failure: the symbol opens without that line. The
    // text is also kept in m_readWarning, which each read clears beforehand.
    if (const int number = MalformedSymbolLine(bytes, &line)) {
        m_readWarning = "Line " + std::to_string(number) + " of \"" + path +
                        "\" could not be read and was left out:\n" + line;
        vMessageBox1(m_readWarning.c_str());
    }
    // On a first open there is no view yet, as makeWindow creates it later. When a file is read
    // again into an open window, the editor's state still belongs to the old elements and must be
    // dropped with them.
    if (m_view) {
        m_view->editor().ClearViewState();
        m_view->editor().SetModified(false);
    }
    return true;
}

std::string ASYdocument::writeToFile(const std::string& path) {
    const std::string target = ForceExtension(path, ".asy");
    // An empty path comes out of ForceExtension as ".asy", and so does ".sym", whose stem is
    // empty. Both are turned down here before a nameless file is written.
    if (target.empty() || target == ".asy") return "There is no file name to save the symbol to.";
    // What still follows the pointer (copies, pasted or new elements) is not yet in the symbol.
    std::string error;
    if (OneIsMarkedByMask(&m_symbol, kFloating)) {
        // The floating elements are removed from a clone, so that the ones following the pointer
        // stay in the live symbol and can still be placed after the save.
        sSymbol* placed = CloneSymbol(&m_symbol);
        DeleteByMask(placed, kFloating);
        error = WriteDocumentFile(target, SymbolFileBytes(placed));
        // DestroyOneSymbol releases what a record holds but not the record, since it is also used
        // on the member m_symbol. The clone's own memory therefore needs the separate free.
        DestroyOneSymbol(placed);
        std::free(placed);
    } else {
        error = WriteDocumentFile(target, SymbolFileBytes(&m_symbol));
    }
    // A failed write returns before the path, the edited mark and the title change, so the
    // document still counts as unsaved under its old name.
    if (!error.empty()) return error;
    setPath(target);
    if (m_view) m_view->editor().SetModified(false);
    if (m_window) {
        m_window->setWindowModified(false);
        m_window->setWindowTitle(QString::fromUtf8(displayName().c_str()) + "[*]");
    }
    UpdateSchematicsOnThisSymbol(target.c_str());
    return "";
}

// Has a lasting effect: the name found for an untitled symbol is stored in m_path, so later calls
// give the same one. A symbol read from "/x/amp.sym" is renamed to "/x/amp.asy" here, before any
// file of that name is written.
std::string ASYdocument::PathName() {
    if (m_path.empty()) {
        DString name;
        // The user's document folder, whatever folder a run left the program in.
        const std::string folder = WorkingDirectoryChoice();
        NextNewSymbolName(&name, folder.c_str());
        m_path = JoinPath(folder.c_str(), name.str(), nullptr);
    }
    m_path = ForceExtension(m_path, ".asy");
    return m_path;
}

bool ASYdocument::saveDocument() {
    // An untitled symbol is named in the current folder rather than asked for a name; a
    // symbol read from a binary file is saved as text beside it.
    const std::string error = writeToFile(PathName());
    if (error.empty()) return true;
    vMessageBox("Trouble writing schematic to path: %s\n\n%s", m_path.c_str(), error.c_str());
    return false;
}

std::string ASYdocument::OnOpenSchematic() {
    char prefix = GetPrefix(&m_symbol)[0];
    // Shifts a lower-case letter by the ASCII distance, so 'x' is shown as 'X' in the message. An
    // empty prefix gives the character 0, which passes through unchanged and leads to the branch
    // that looks for the schematic.
    if (prefix >= 'a' && prefix <= 'z') prefix = char(prefix - 'a' + 'A');
    std::string msg;
    if (prefix) {
        msg = "Hierarchical symbols must have have an empty Prefix attribute.\n\nThis symbol has a "
              "Prefix attribute of '";
        msg += prefix;
        msg += "'";
    } else {
        const std::string schematic = ForceExtension(PathName(), ".asc");
        struct stat st;
        // The test for a regular file makes a folder that happens to have the schematic's name
        // count as not found.
        if (stat(schematic.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (FindOrOpenDocument(schematic, true)) return "";
            msg = "Trouble opening schematic\n\n\"" + schematic + "\"";
        } else {
            msg = "Trouble finding schematic\n\n\"" + schematic + "\"";
        }
    }
    // The view is handed a bare pointer to the text, so it has to point into the member: the local
    // msg is gone when this method returns, while the alert is still up.
    m_msg = msg;
    if (m_view) m_view->Alert(m_msg.c_str());
    return msg;
}

void ASYdocument::OnBecomeKey() {
    // Made active by the window manager while a sheet's window hands the keys back to its
    // own: nothing moves here.
    if (m_window && SheetReturnsKeysElsewhere(m_window)) return;
    // Taken before the global is overwritten in the next line; afterwards the window that was left
    // could no longer be identified.
    ASYdocument* previous = LastKeyASYdocument;
    LastKeyASYdocument = this;
    if (!m_view) return;
    // The window left holds the sprites whether or not its deactivation has come yet.
    if (previous && previous != this && previous->m_view &&
        previous->m_view->editor().GotSomethingForADifferentSymbol()) {
        m_view->takeSpritesFrom(previous->m_view);
        return;
    }
    // Reached when the previously active document has nothing to give. A selection announced
    // earlier through OnResignKey is then taken from the document that announced it, if that still
    // has a view.
    if (SourceASYdocument && SourceASYdocument != this && SourceASYdocument->m_view)
        m_view->takeSpritesFrom(SourceASYdocument->m_view);
}

// Offers this document's selection to the next window, or withdraws its own earlier offer. Another
// document's offer is left alone, hence the comparison before the pointer is cleared.
void ASYdocument::OnResignKey() {
    if (m_view && m_view->editor().GotSomethingForADifferentSymbol())
        SourceASYdocument = this;
    else if (SourceASYdocument == this)
        SourceASYdocument = nullptr;
}

void ASYdocument::OnPasteToPasteboard() {
    if (m_view) QApplication::clipboard()->setImage(m_view->completeBitmap());
}

std::string ASYdocument::PrintToPdf(const std::string& path) {
    if (!m_view) return "There is no symbol to print.";
    return PrintSymbolToPdf(m_view->editor(), m_view->settings(), path);
}

void ASYdocument::OnPrint() {
    std::string suggested = m_path.empty() ? std::string("Symbol") : m_path;
    const size_t dot = suggested.rfind('.');
    // The dot counts as an extension only if no '/' follows it. "/x/amp.asy" suggests
    // "/x/amp.pdf", while in "/a.b/amp" the dot belongs to the folder and the suggestion is
    // "/a.b/amp.pdf".
    if (dot != std::string::npos && suggested.find('/', dot) == std::string::npos)
        suggested.erase(dot);
    const QString path = QFileDialog::getSaveFileName(
        m_window, "Print to PDF", QString::fromUtf8((suggested + ".pdf").c_str()), "PDF (*.pdf)");
    if (path.isEmpty()) return;
    const std::string error = PrintToPdf(path.toUtf8().toStdString());
    if (!error.empty()) vMessageBox("%s", error.c_str());
}

void ASYdocument::close() {
    // Cleared before the base class closes the window, so that a window activated during the
    // closing does not reach for this document's selection.
    if (SourceASYdocument == this) SourceASYdocument = nullptr;
    if (LastKeyASYdocument == this) LastKeyASYdocument = nullptr;
    Document::close();
}

// ---- The block symbol of a schematic sheet -------------------------------------------------

AskToMakeSymbol::AskToMakeSymbol(QWidget* owner)
    : ConfirmEditsSheet(owner,
                        "This sheet has no symbol.\n\nShall one be made from the net labels "
                        "that have a port type?") {
    // OpenBlockSymbolOfSheet looks the sheet up under its window by this very name and uses it
    // again. With another name here, every request would build a further sheet.
    setObjectName("AskToMakeSymbol");
}

// A const at namespace scope is private to its file by default; the extern declaration in the
// included header is what makes this one visible to others.
const char* const kSaveSheetFirst =
    "This sheet has no file name yet, and its symbol is named after it.\n\nSave the sheet "
    "first.";

namespace {
// Shows the text in the schematic's dismissible sheet and hands it back.
std::string ShowOnSheet(ASCdocument* doc, const std::string& text) {
    doc->DismissibleAlert(text);
    return text;
}
}  // namespace

std::string OpenBlockSymbolOfSheet(ASCdocument* doc) {
    if (!doc) return "";
    const std::string path = doc->path();
    // The symbol is named after the sheet's file; an untitled sheet has none yet.
    if (path.empty()) return ShowOnSheet(doc, kSaveSheetFirst);
    const size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && (strcasecmp(base.c_str() + dot, ".asc") == 0 ||
                                     strcasecmp(base.c_str() + dot, ".sch") == 0))
        base.resize(dot);
    std::string& topDir = doc->m_hierarchy.m_place.topHierarchyDir;
    const char* found = HierarchicallyResolveSymbolPath(base.c_str(), topDir.c_str());
    // A sheet without a top folder gets its own folder as one, and the search is repeated. topDir
    // is a reference into the document's hierarchy, so the folder stays set for later lookups.
    if (!found && topDir.empty() && slash != std::string::npos) {
        topDir = path.substr(0, slash);
        found = HierarchicallyResolveSymbolPath(base.c_str(), topDir.c_str());
    }
    std::string symbol = found ? found : "";
    // The file of the same name beside the sheet.
    const size_t last = path.rfind('.');
    std::string candidate = path;
    // Drops an extension of exactly three letters. In "/s/amp.asc" the dot is at 6 and the length
    // is 10, so six characters stay and the candidate is "/s/amp.asy". With any other length the
    // whole name is kept and ".asy" is added to it.
    if (last != std::string::npos && last + 4 == path.size()) candidate.resize(path.size() - 4);
    candidate += ".asy";
    struct stat st;
    if (symbol.empty() && stat(candidate.c_str(), &st) == 0) symbol = candidate;
    if (symbol.empty()) {
        sSchematic* sch = doc->Schematic();
        if (!sch || sch->nFlags == 0) return ShowOnSheet(doc, kNoSymbolNoLabels);
        QWidget* window = doc->window();
        auto* ask = window ? window->findChild<AskToMakeSymbol*>("AskToMakeSymbol") : nullptr;
        if (!ask) ask = new AskToMakeSymbol(window);
        // If the command is given again while the question is up, the running sheet and the path
        // stored in it stay as they are.
        if (ask->isRunning()) return "";
        ask->m_createSymbolPath.Set(candidate.c_str());
        ask->m_mouseAutoPositioned = false;
        ask->runSheet([doc, ask](int code) { endAskToMakeSymbol(doc, ask, code); });
        return "";
    }
    if (FindOpenDoc(symbol, true)) return "";
    std::string error;
    if (!OpenDocument(symbol, "ASYdocument", false, &error) && !error.empty())
        vMessageBox1(error.c_str());
    return "";
}

std::string endAskToMakeSymbol(ASCdocument* doc, AskToMakeSymbol* sheet, int code) {
    if (!doc || !sheet || code == 0) return "";
    std::string message;
    const std::string text = BlockSymbolText(doc->Schematic(), VRK511, &message);
    if (text.empty()) return ShowOnSheet(doc, message);
    if (!WriteDocumentFile(sheet->m_createSymbolPath.str(), text).empty()) {
        vMessageBox1("ERROR: Could not create new file for symbol.");
        return "ERROR: Could not create new file for symbol.";
    }
    // The file now exists, so the search that led to the question finds at least the candidate
    // beside the sheet and opens it instead of asking again.
    return OpenBlockSymbolOfSheet(doc);
}

namespace {
// Turns the window's activation into the document's key notifications.
class KeyWatcher : public QObject {
public:
    // Owned by the window it watches.
    KeyWatcher(ASYdocument* doc, QObject* window) : QObject(window), m_doc(doc) {}
    // The event is passed on, so the window still handles its own activation. The watcher holds a
    // plain pointer to the document, so the window must be gone before the document is.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::WindowActivate) m_doc->OnBecomeKey();
        if (e->type() == QEvent::WindowDeactivate) m_doc->OnResignKey();
        return QObject::eventFilter(o, e);
    }

private:
    ASYdocument* m_doc;
};
}  // namespace

void ASYdocument::makeWindow() {
    m_window = new DocumentWindow(this);
    m_window->setObjectName("ASYdocument");
    m_window->resize(700, 560);
    // The view gets the address of the document's own record, so edits change m_symbol directly
    // and a save needs no transfer from the view.
    m_view = new SymbolView(&m_symbol);
    m_window->setCentralWidget(m_view);
    m_view->setFocus();
    // The view's messages stay valid while shown (constants or m_msg).
    m_view->onMessage = [this](const char* text) {
        ShowDismissibleAlert(&m_theDismissibleAlert, m_view, text);
    };
    m_view->onSheet = [this](SymSheet sheet, void*) {
        // The editing sheets are the view's own; the context menu is the window's.
        if (sheet != SymSheet::kContextMenu || !m_contextMenu) return;
        // Undo and Redo are brought up to date right before the menu appears. popup returns at
        // once, so the view's handler is not held up while the menu is open.
        ConfigureMenu();
        m_contextMenu->popup(QCursor::pos());
    };
    m_view->makeConfirmEditsSheet = [](QWidget* owner) -> Sheet* {
        return new ConfirmEditsSheet(
            owner, "The edits made in this table stay in the symbol while the attribute's "
                   "window is placed.\n\nPress OK to keep them and place the window.");
    };
    m_window->installEventFilter(new KeyWatcher(this, m_window));
    KeepEditedMark(m_view, m_window, [this] { return isDocumentEdited(); });
    m_window->setWindowTitle(QString::fromUtf8(displayName().c_str()) + "[*]");

    QMenu* edit = AddStandardMenus(m_window, this, nullptr);
    SymbolEditor& e = m_view->editor();
    // Adds an entry that runs a command and then repaints the view. The commands capture e by
    // reference, which binds to the view's editor itself and so outlives this function. With
    // m_window as context, the connections end when the window goes.
    auto act = [&](QMenu* menu, const char* text, std::function<void()> f) {
        QObject::connect(menu->addAction(text), &QAction::triggered, m_window, [this, f] {
            f();
            m_view->update();
        });
    };
    act(edit, "Undo", [&e] { e.OnUndoStep(); });
    act(edit, "Redo", [&e] { e.OnRedoStep(); });
    edit->addSeparator();
    act(edit, "Delete", [&e] { e.OnDeleteStuff(); });
    act(edit, "Duplicate", [&e] { e.OnCopyStuff(); });
    act(edit, "Move", [&e] { e.OnMoveStuff(); });
    act(edit, "Drag", [&e] { e.OnDragStuff(); });
    act(edit, "Rotate", [&e] { e.OnRotate(); });
    act(edit, "Mirror", [&e] { e.OnMirror(); });
    act(edit, "Copy bitmap to Clipboard", [this] { OnPasteToPasteboard(); });
    edit->addSeparator();
    act(edit, "Pin Table", [&e] { e.OnPinTable(); });
    act(edit, "Attributes", [&e] { e.OnAttrEditor(); });
    // Printing goes before the File menu's last separator and Quit.
    QMenu* file = m_window->menuBar()->actions().first()->menu();
    auto* print = new QAction("Print...", file);
    print->setShortcut(QKeySequence::Print);
    QObject::connect(print, &QAction::triggered, m_window, [this] { OnPrint(); });
    const QList<QAction*> fileItems = file->actions();
    // Giving the action a parent did not put it in the menu, so the list holds the other entries
    // only. With six entries it goes before index 4, the second from the end; with fewer than two
    // the null pointer makes it the last.
    file->insertAction(fileItems.size() >= 2 ? fileItems[fileItems.size() - 2] : nullptr, print);
    QMenu* draw = new QMenu("Draw", m_window);
    // The same index 2 is used three times, and each insertion pushes the earlier ones to the
    // right. Behind the first two menus the order becomes Hierarchy, View, Draw.
    m_window->menuBar()->insertMenu(m_window->menuBar()->actions().value(2), draw);
    act(draw, "Line", [&e] { e.OnDrawLines(); });
    act(draw, "Rectangle", [&e] { e.OnDrawRects(); });
    act(draw, "Circle", [&e] { e.OnDrawCircles(); });
    act(draw, "Arc", [&e] { e.OnDrawArcs(); });
    act(draw, "Text", [&e] { e.OnPlaceText(); });
    act(draw, "Pin", [&e] { e.OnPlacePin(); });
    QMenu* view = new QMenu("View", m_window);
    m_window->menuBar()->insertMenu(m_window->menuBar()->actions().value(2), view);
    act(view, "Zoom to Fit", [&e] { e.OnZoomToFit(); });
    act(view, "Mark Object Anchors", [&e] { e.OnViewAnchor(); });
    QMenu* hierarchy = new QMenu("Hierarchy", m_window);
    m_window->menuBar()->insertMenu(m_window->menuBar()->actions().value(2), hierarchy);
    act(hierarchy, "Open this Sheet's Schematic", [this] { OnOpenSchematic(); });
    // The context menu: 0 Move, 1 Drag, 2 Delete, 3 Duplicate, 5 View, 6 Draw, 7 Undo,
    // 8 Redo, 9 Hierarchy, with their images.
    m_contextMenu = new QMenu(m_window);
    m_contextMenu->setObjectName("contextMenu");
    act(m_contextMenu, "Move", [&e] { e.OnMoveStuff(); });
    act(m_contextMenu, "Drag", [&e] { e.OnDragStuff(); });
    act(m_contextMenu, "Delete", [&e] { e.OnDeleteStuff(); });
    act(m_contextMenu, "Duplicate", [&e] { e.OnCopyStuff(); });
    m_contextMenu->addSeparator();
    QMenu* viewItems = m_contextMenu->addMenu("View");
    act(viewItems, "Zoom to Fit", [&e] { e.OnZoomToFit(); });
    act(viewItems, "Mark Object Anchors", [&e] { e.OnViewAnchor(); });
    act(viewItems, "Pin Table", [&e] { e.OnPinTable(); });
    act(viewItems, "Attributes", [&e] { e.OnAttrEditor(); });
    act(viewItems, "Rotate", [&e] { e.OnRotate(); });
    act(viewItems, "Mirror", [&e] { e.OnMirror(); });
    QMenu* drawItems = m_contextMenu->addMenu("Draw");
    act(drawItems, "Line", [&e] { e.OnDrawLines(); });
    act(drawItems, "Rectangle", [&e] { e.OnDrawRects(); });
    act(drawItems, "Circle", [&e] { e.OnDrawCircles(); });
    act(drawItems, "Arc", [&e] { e.OnDrawArcs(); });
    act(drawItems, "Text", [&e] { e.OnPlaceText(); });
    act(m_contextMenu, "Undo", [&e] { e.OnUndoStep(); });
    act(m_contextMenu, "Redo", [&e] { e.OnRedoStep(); });
    QMenu* hierarchyItems = m_contextMenu->addMenu("Hierarchy");
    act(hierarchyItems, "Open this Symbol's Schematic", [this] { OnOpenSchematic(); });
    // Images are matched to entries by position, and the separator at index 4 counts as one. An
    // entry added or moved above has to be followed in this table, in the submenu indices below
    // and in ConfigureMenu.
    const QList<QAction*> items = m_contextMenu->actions();
    const char* const images[] = {"Move.icns", "Drag.icns", "Scissors.icns", "Duplicate.icns",
                                  nullptr, nullptr, "Draw.icns", "UnDo.icns", "ReDo.icns",
                                  "Hierarchy.icns"};
    for (int i = 0; i < items.size() && i < 10; ++i)
        if (images[i]) SetMenuItemOffStateImage(items[i], images[i]);
    SetMenuItemOffStateImage(viewItems->actions().value(0), "NoZoom.icns");
    SetMenuItemOffStateImage(viewItems->actions().value(5), "SLR.icns");
    const char* const drawImages[] = {"Line.icns", "Rectangle.icns", "Circle.icns", "Arc.icns",
                                      "Text.icns"};
    for (int i = 0; i < 5; ++i)
        SetMenuItemOffStateImage(drawItems->actions().value(i), drawImages[i]);
    SetMenuItemOffStateImage(hierarchyItems->actions().value(0), "Schematic.icns");
}

void ASYdocument::ConfigureMenu() {
    if (!m_contextMenu || !m_view) return;
    const QList<QAction*> items = m_contextMenu->actions();
    // Indices 7 and 8 are Undo and Redo as makeWindow lays the menu out; the size is checked so
    // that a shorter menu is not read past its end.
    if (items.size() > 8) {
        items[7]->setEnabled(m_view->editor().CanUndo());
        items[8]->setEnabled(m_view->editor().CanRedo());
    }
}
