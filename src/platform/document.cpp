/*
 * Keeps the open documents and carries them through opening, saving and closing. A factory makes
 * the document, which is read, listed, given a window and shown; closing takes it off the list at
 * once, while its deletion waits for the event loop. The functions at the end send requests to the
 * listed documents, and because a request can close documents, they work from copies or read the
 * list again. Paths are compared as absolute, normalised text. The list and the two flags are
 * shared by the whole process without locks, so this code belongs on the main thread.
 */
#include "platform/document.h"

#include "platform/alerts.h"
#include "platform/sheet.h"

#include "documents/docfile.h"
#include "documents/doctypes.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <thread>
#include <unistd.h>

bool DoNotAddToMRU = false;
bool VetoSaveAsDection = false;

namespace {

namespace fs = std::filesystem;

// Works on the text alone, so the file need not exist and symbolic links are not resolved:
// "/a/./b/../c.cir" becomes "/a/c.cir". When the current directory cannot be found, the path comes
// back as given.
std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

constexpr int kMaxRecent = 10;

}  // namespace

// ---- Document -------------------------------------------------------------------------------

Document::Document() = default;
// However a document ends, the controller no longer lists it.
Document::~Document() { DocumentController::shared().removeDocument(this); }

void Document::deleteWindowUnlessClosed() {
    // After close() the window is already due for deletion by the event loop, and deleting it here
    // too would free it twice.
    if (m_closed) return;
    if (QWidget* w = window()) {
        // Hidden first, while the document is whole: the window's deactivation reaches it.
        w->hide();
        delete w;
    }
}

std::string Document::displayName() const {
    if (m_path.empty()) return "Untitled";
    size_t slash = m_path.find_last_of('/');
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

bool Document::saveDocument() {
    if (m_path.empty()) return saveDocumentAs();
    std::string error = writeToFile(m_path);
    if (!error.empty()) {
        vMessageBox("The document \"%s\" could not be saved.\n\n%s", displayName().c_str(),
                    error.c_str());
        return false;
    }
    ShowEditedMark();
    return true;
}

void Document::ShowEditedMark() {
    QWidget* w = window();
    // Qt shows the mark in place of "[*]" and complains when the title has no such place, hence
    // the test.
    if (w && w->windowTitle().contains("[*]")) w->setWindowModified(isDocumentEdited());
}

bool Document::saveDocumentAs() {
    QString chosen = QFileDialog::getSaveFileName(
        window(), "Save As", QString::fromLocal8Bit(m_path.empty() ? "" : m_path.c_str()));
    // A cancelled dialog counts as not saved, so tryClose keeps the document open.
    if (chosen.isEmpty()) return false;
    std::string path = chosen.toLocal8Bit().toStdString();
    std::string error = writeToFile(path);
    if (!error.empty()) {
        vMessageBox("The document \"%s\" could not be saved.\n\n%s", displayName().c_str(),
                    error.c_str());
        return false;
    }
    ShowEditedMark();
    DocumentController::shared().noteNewRecentDocument(path);
    return true;
}

void Document::close() {
    if (m_closed) return;
    PassKeysOnFrom(window());
    // Set before anything else is torn down, so a close() reached again while the window hides
    // returns at once. It also tells deleteWindowUnlessClosed to leave the window alone.
    m_closed = true;
    if (QWidget* w = window()) {
        // Keeps a later close event from deleting the window as well; deleteLater below is the one
        // deletion.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->hide();
        w->deleteLater();
    }
    // Done now and not left to the destructor: closeAll and ClosePasses judge by the list as soon
    // as close() returns. The destructor's second removal then finds nothing.
    DocumentController::shared().removeDocument(this);
    deleteLater();
}

bool Document::tryClose() {
    if (m_closed) return true;
    if (isDocumentEdited()) {
        switch (AskSaveChanges(displayName())) {
            case SaveAnswer::kCancel: return false;
            case SaveAnswer::kSave:
                if (!saveDocument()) return false;
                break;
            case SaveAnswer::kDontSave: break;
        }
    }
    close();
    return true;
}

void Document::showWindows() {
    if (QWidget* w = window()) {
        StopReturningKeys();
        w->show();
        w->raise();
        w->activateWindow();
    }
}

// ---- Controller -----------------------------------------------------------------------------

DocumentController& DocumentController::shared() {
    // Never destroyed, because a document destroyed late in the process still calls removeDocument
    // on it.
    static DocumentController* controller = new DocumentController;  // for the whole process
    return *controller;
}

void DocumentController::registerType(const std::string& type, Factory factory) {
    for (auto& f : m_factories)
        if (f.first == type) {
            f.second = std::move(factory);
            return;
        }
    m_factories.emplace_back(type, std::move(factory));
}

bool DocumentController::hasType(const std::string& type) const {
    return std::any_of(m_factories.begin(), m_factories.end(),
                       [&](const auto& f) { return f.first == type; });
}

void DocumentController::addDocument(Document* document) {
    FollowTheKeys();
    m_documents.push_back(document);
}

void DocumentController::removeDocument(Document* document) {
    size_t before = m_documents.size();
    m_documents.erase(std::remove(m_documents.begin(), m_documents.end(), document),
                      m_documents.end());
    // Fires only when this call empties a list that held something, so the destructor's repeated
    // removal does not report the last document twice. A pointer that is not listed changes
    // nothing.
    if (before && m_documents.empty() && lastDocumentClosed) lastDocumentClosed();
}

std::string TroubleOpeningFile(const std::string& path, const std::string& error) {
    std::string text = "Trouble opening file " + path;
    if (error.empty()) return text;
    // Why, without the file's name at its start: 'The file "/a/b.cir" does not exist.' says
    // 'The file does not exist.', "/a/b.raw: not a raw data file" says "Not a raw data file".
    std::string why = error;
    // openDocument hands the reader the absolute path, while the caller may hold a relative one,
    // so the error can begin with either form.
    for (const std::string& name : {path, AbsolutePath(path)}) {
        const std::string quoted = "The file \"" + name + "\" ", leading = name + ": ";
        if (why.rfind(quoted, 0) == 0) {
            why = "The file " + why.substr(quoted.size());
            break;
        }
        // The size test leaves a bare "name: " as it is, so there is a first letter to raise. For
        // "/a/b.raw: not a raw data file" the prefix is 10 characters long; the rest begins with
        // "n", which becomes "N".
        if (why.rfind(leading, 0) == 0 && why.size() > leading.size()) {
            why = why.substr(leading.size());
            why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
            break;
        }
    }
    return text + "\n\n" + why;
}

Document* DocumentController::openDocument(const std::string& path, const std::string& type,
                                           bool addToRecent, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    error->clear();
    auto it = std::find_if(m_factories.begin(), m_factories.end(),
                           [&](const auto& f) { return f.first == type; });
    if (it == m_factories.end()) {
        *error = "This program has no window for documents of the type " + type + " yet.";
        return nullptr;
    }
    Document* document = it->second();
    const std::string absolute = AbsolutePath(path);
    // Read before the document is listed or has a window, so a file that fails never appears among
    // the open documents. Deleting it is enough: its destructor finds nothing to remove.
    if (!document->readFromFile(absolute, error)) {
        delete document;
        return nullptr;
    }
    document->setPath(absolute);
    // Listed before the window is made, so code that runs while the window appears already finds
    // the document.
    addDocument(document);
    document->makeWindow();
    document->showWindows();
    if (addToRecent && !DoNotAddToMRU) noteNewRecentDocument(absolute);
    return document;
}

Document* DocumentController::openUntitled(const std::string& type) {
    auto it = std::find_if(m_factories.begin(), m_factories.end(),
                           [&](const auto& f) { return f.first == type; });
    if (it == m_factories.end()) return nullptr;
    Document* document = it->second();
    // The path stays empty, so FindOpenDoc passes over the document and its first save asks for a
    // name.
    addDocument(document);
    document->makeWindow();
    document->showWindows();
    return document;
}

Document* DocumentController::openNew(const std::string& path, const std::string& type) {
    auto it = std::find_if(m_factories.begin(), m_factories.end(),
                           [&](const auto& f) { return f.first == type; });
    if (it == m_factories.end()) return nullptr;
    Document* document = it->second();
    // The path is stored as given, without AbsolutePath. FindOpenDoc compares with the absolute,
    // normalised form, so callers should pass that form.
    document->setPath(path);
    addDocument(document);
    document->makeWindow();
    document->showWindows();
    return document;
}

std::vector<std::string> DocumentController::recentDocuments() const {
    QSettings settings(QString::fromLocal8Bit(m_recentStore.c_str()), QSettings::IniFormat);
    QStringList list = settings.value("RecentDocuments").toStringList();
    std::vector<std::string> out;
    for (const QString& s : list) {
        std::string p = s.toLocal8Bit().toStdString();
        std::error_code ec;
        // A missing file is left out of the result but stays in the store, so it is offered again
        // once it is back. A failed check counts as missing.
        if (fs::exists(p, ec)) out.push_back(p);
    }
    return out;
}

void DocumentController::noteNewRecentDocument(const std::string& path) {
    // An empty store name means that no list is kept.
    if (m_recentStore.empty() || DoNotAddToMRU) return;
    QSettings settings(QString::fromLocal8Bit(m_recentStore.c_str()), QSettings::IniFormat);
    QStringList list = settings.value("RecentDocuments").toStringList();
    QString entry = QString::fromLocal8Bit(path.c_str());
    // Removing the entry first moves a known file to the front instead of listing it twice: noting
    // B in A, B, C gives B, A, C. An eleventh entry pushes out the oldest.
    list.removeAll(entry);
    list.prepend(entry);
    while (list.size() > kMaxRecent) list.removeLast();
    settings.setValue("RecentDocuments", list);
}

void DocumentController::clearRecentDocuments() {
    if (m_recentStore.empty()) return;
    QSettings settings(QString::fromLocal8Bit(m_recentStore.c_str()), QSettings::IniFormat);
    settings.remove("RecentDocuments");
}

bool DocumentController::closeAll() {
    // Ends only because a successful tryClose takes the document off the list; an override of
    // close() must still do so, or the loop never finishes. Documents go from the newest to the
    // oldest, and those closed before a Cancel stay closed.
    while (!m_documents.empty()) {
        Document* d = m_documents.back();
        if (!d->tryClose()) return false;
    }
    return true;
}

// ---- Free functions -------------------------------------------------------------------------

Document* FindOpenDoc(const std::string& path, bool bringToFront) {
    const std::string absolute = AbsolutePath(path);
    for (Document* d : DocumentController::shared().documents()) {
        if (!d->isClosed() && !d->path().empty() && d->path() == absolute) {
            if (bringToFront) d->showWindows();
            return d;
        }
    }
    return nullptr;
}

Document* OpenDocument(const std::string& path, const std::string& type, bool addToRecent,
                       std::string* error) {
    // The flag covers the whole opening, so anything noted while the document is read and shown
    // stays out of the list too. Afterwards it is false, whatever it was before.
    DoNotAddToMRU = !addToRecent;
    Document* d = DocumentController::shared().openDocument(path, type, addToRecent, error);
    DoNotAddToMRU = false;
    return d;
}

Document* FindOrOpenDocument(const std::string& path, bool addToRecent, std::string* error) {
    if (Document* d = FindOpenDoc(path, true)) return d;
    size_t dot = path.find_last_of('.');
    // A path without a dot is taken as a netlist; "/a/b.raw" passes "raw" to typeForExt.
    const char* type = dot == std::string::npos ? "CIRdocument" : typeForExt(path.c_str() + dot + 1);
    return OpenDocument(path, type, addToRecent, error);
}

int SaveIfModifed(const std::string& path) {
    Document* d = FindOpenDoc(path, false);
    if (!d || !d->isDocumentEdited()) return 0;
    return d->saveDocument() ? 1 : 0;
}

void SaveAllOpenSimulationDocuments() {
    VetoSaveAsDection = true;
    // A copy, so that the loop does not depend on the controller's list staying unchanged during
    // the saves. Untitled documents are skipped, as saving one would open the Save As dialog. A
    // failed save shows its alert and the loop goes on.
    std::vector<Document*> docs = DocumentController::shared().documents();
    for (Document* d : docs) {
        std::string type = d->typeName();
        if ((type == "ASCdocument" || type == "ASYdocument" || type == "CIRdocument") &&
            d->isDocumentEdited() && !d->path().empty())
            d->saveDocument();
    }
    VetoSaveAsDection = false;
}

namespace {

// Sends request to every open document whose type passes; the list is read again after each
// request, since a request may close documents.
void ForEachDocument(const std::function<bool(Document*)>& wanted,
                     const std::function<void(Document*)>& request) {
    // Documents already asked. The pointers are only compared, never followed, so an entry may
    // outlive its document. Since each is asked once, the search ends, and a document opened by a
    // request gets its turn as well.
    std::vector<Document*> done;
    for (;;) {
        Document* next = nullptr;
        for (Document* d : DocumentController::shared().documents())
            if (!d->isClosed() && wanted(d) &&
                std::find(done.begin(), done.end(), d) == done.end()) {
                next = d;
                break;
            }
        if (!next) return;
        done.push_back(next);
        request(next);
    }
}

bool IsSchematicOrNetlist(Document* d) {
    std::string t = d->typeName();
    return t == "ASCdocument" || t == "CIRdocument";
}

}  // namespace

namespace {

bool IsType(Document* d, const char* type) { return std::string(d->typeName()) == type; }

// Repeats close passes over the documents that wanted names, while a pass closes some.
void ClosePasses(const std::function<bool(Document*)>& request) {
    // The bound on the passes. With three documents there are at most three passes, and the first
    // that closes nothing ends the work.
    size_t passes = DocumentController::shared().documents().size();
    for (size_t pass = 0; pass < passes; pass++) {
        bool closed = false;
        std::vector<Document*> docs = DocumentController::shared().documents();
        for (Document* d : docs) {
            const auto& now = DocumentController::shared().documents();
            // An earlier request in this pass may have closed d, and its pointer may no longer be
            // valid, so it is looked up in the current list before it is used.
            if (std::find(now.begin(), now.end(), d) == now.end()) continue;
            if (IsType(d, "ASCdocument") && request(d)) closed = true;
        }
        if (!closed) return;
    }
}

}  // namespace

void ClearState(bool flag, bool renetlist) {
    ForEachDocument([](Document* d) { return IsType(d, "ASCdocument"); },
                    [&](Document* d) { d->ClearViewState(flag, renetlist); });
}

void CloseAllSchematics() {
    ClosePasses([](Document* d) {
        // Calls close() and not tryClose(), so unsaved changes are dropped without a question.
        d->close();
        return true;
    });
}

void PublishTopLevelObituary(const std::string& path) {
    ClosePasses([&](Document* d) {
        // NoteObituary returns nothing, so a shorter list is the sign that a document closed.
        // Another pass then gives the remaining schematics a chance to react to that.
        size_t before = DocumentController::shared().documents().size();
        d->NoteObituary(path);
        return DocumentController::shared().documents().size() < before;
    });
}

void ClearAllGUIpauses() {
    ForEachDocument([](Document* d) { return IsType(d, "RAWdocument"); },
                    [](Document* d) { d->ClearGUIpauses(); });
}

void RedrawAllSchematics() {
    ForEachDocument([](Document* d) { return IsType(d, "ASCdocument"); },
                    [](Document* d) { d->UpdateColors(); });
}

void RedrawAllWaveforms() {
    ForEachDocument([](Document* d) { return IsType(d, "RAWdocument"); },
                    [](Document* d) { d->UpdateColors(); });
}

void UpdateToolBars(bool idle) {
    ForEachDocument(IsSchematicOrNetlist, [&](Document* d) { d->ConfigureToolBar(idle); });
}

void RedrawAllNetlists() {
    ForEachDocument([](Document* d) { return std::string(d->typeName()) == "CIRdocument"; },
                    [](Document* d) { d->UpdateColors(); });
}

void ScreenSize(int* width, int* height) {
    *width = *height = 0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        *width = screen->geometry().width();
        *height = screen->geometry().height();
    }
}

ReadStatus ReadDocumentBytes(const std::string& path, bool text, std::string* bytes,
                             std::string* error) {
    uint64_t size = 0;
    // Small files, files that fail the check and programs without an application object are read
    // directly. In the failing case ReadDocumentFile supplies the status and the error text.
    if (!CheckDocumentFile(path, &size).empty() || size <= kLargeDocumentBytes ||
        !QCoreApplication::instance())
        return ReadDocumentFile(path, text, bytes, error);
    // A large file is read on a thread of its own while the windows go on being served.
    ReadStatus status = ReadStatus::kFailed;
    QEventLoop loop;
    std::thread reader([&] {
        status = ReadDocumentFile(path, text, bytes, error);
        // Queued, so a reader that finishes before exec() starts is not missed: the quit waits
        // until the loop runs. A direct call at that moment would have no effect, and the loop
        // would then wait for ever.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Timers, repaints and queued calls still run here, so other program code can run before this
    // function returns. Only user input waits.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QApplication::restoreOverrideCursor();
    // The thread writes status, *bytes and *error through references, so they may be read only
    // after the join. A std::thread destroyed without it would end the program.
    reader.join();
    return status;
}
