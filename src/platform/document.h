// Documents and their controller.
//
// A document owns its model and its window. The controller keeps the open documents, makes a
// document of a type through the factory registered for it, opens files (large ones are read
// off the main thread while the windows stay responsive), keeps the recent-documents list in
// the user defaults, and closes documents, asking first about unsaved changes.
#pragma once

#include <QObject>

#include "documents/docfile.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

class Document : public QObject {
public:
    Document();
    ~Document() override;

    // The type name (= class name), e.g. "CIRdocument".
    virtual const char* typeName() const = 0;
    // Reads the document's file; false with *error (may be "" for no message).
    virtual bool readFromFile(const std::string& path, std::string* error) = 0;
    // Writes to path; "" on success, else the reason.
    virtual std::string writeToFile(const std::string& path) = 0;
    // Makes the window (after a successful read, or for an untitled document).
    virtual void makeWindow() = 0;
    virtual QWidget* window() const = 0;

    virtual bool isDocumentEdited() const { return false; }
    // Requests sent to every open document of a kind.
    virtual void ConfigureToolBar(bool idle) {}
    virtual void UpdateColors() {}
    virtual void ReloadFile() {}
    // Schematic documents: return the view to idle; a top-level sheet closed. Waveform
    // documents: release the mouse-button pauses. Other documents ignore them.
    virtual void ClearViewState(bool flag, bool renetlist) {}
    virtual void NoteObituary(const std::string& path) {}
    virtual void ClearGUIpauses() {}

    // The file of the document ("" while untitled).
    const std::string& path() const { return m_path; }
    void setPath(const std::string& path) { m_path = path; }
    // The name shown in the title and in the question before closing.
    std::string displayName() const;

    // Saves to the document's own file (Save As for an untitled one); a failure is shown in an
    // alert and leaves the document edited. True when written.
    virtual bool saveDocument();
    // Asks for a new name and saves there.
    virtual bool saveDocumentAs();
    // Closes unconditionally: the window goes, the controller forgets the document, and the
    // document is deleted once control returns to the event loop.
    virtual void close();
    // Closing by the user: an edited document asks first (Save, Don't Save, Cancel); false when
    // it stays open.
    bool tryClose();
    // Shows the window and brings it to the front.
    void showWindows();
    bool isClosed() const { return m_closed; }

protected:
    // The window's unsaved-changes mark, where its title has one, shows isDocumentEdited.
    void ShowEditedMark();
    // For the destructors: a document destroyed without close() takes its window with it.
    void deleteWindowUnlessClosed();

    std::string m_path;
    bool m_closed = false;
};

class DocumentController {
public:
    static DocumentController& shared();

    using Factory = std::function<Document*()>;
    // Registers the class of a document type; registering a type again replaces its class.
    void registerType(const std::string& type, Factory factory);
    bool hasType(const std::string& type) const;

    const std::vector<Document*>& documents() const { return m_documents; }
    void addDocument(Document* document);
    void removeDocument(Document* document);

    // Makes a document of type from the file and shows it; null with *error when it cannot be
    // made (an unknown type, a file that cannot be read).
    Document* openDocument(const std::string& path, const std::string& type, bool addToRecent,
                           std::string* error);
    // A new untitled document of type, shown; null when the type has no class.
    Document* openUntitled(const std::string& type);
    // A new, empty document of type for a file that does not exist yet: it has the path (its
    // first save writes the file there) and is shown; null when the type has no class.
    Document* openNew(const std::string& path, const std::string& type);

    // The recent-documents list, most recent first (at most 10; missing files are skipped).
    std::vector<std::string> recentDocuments() const;
    void noteNewRecentDocument(const std::string& path);
    void clearRecentDocuments();
    // The settings file that holds the list (default: the user defaults file).
    void setRecentStore(const std::string& iniPath) { m_recentStore = iniPath; }

    // Closes every document (asking about unsaved changes); false when one stays open.
    bool closeAll();
    // Called once the last document has gone (the windowed program quits then).
    std::function<void()> lastDocumentClosed;

private:
    std::vector<std::pair<std::string, Factory>> m_factories;
    std::vector<Document*> m_documents;
    std::string m_recentStore;
};

// Process-wide flags: the next opened document stays out of the recent list; saves by
// SaveAllOpenSimulationDocuments do not count as Save As.
extern bool DoNotAddToMRU;
extern bool VetoSaveAsDection;

// The open document of a path (compared as absolute paths), or null; with bringToFront its
// windows are shown and raised.
Document* FindOpenDoc(const std::string& path, bool bringToFront);
// A document of type made from the file, added and shown; null when it could not be made
// (nothing is shown here: the caller reports; *error says why when given).
Document* OpenDocument(const std::string& path, const std::string& type, bool addToRecent,
                       std::string* error = nullptr);
// The alert of a file that could not be opened as a document: "Trouble opening file" with the
// path, then why (from OpenDocument's error), without naming the file a second time.
std::string TroubleOpeningFile(const std::string& path, const std::string& error);
// The open document of the path, raised, or a new one of the type after the path's last '.'.
Document* FindOrOpenDocument(const std::string& path, bool addToRecent,
                             std::string* error = nullptr);
// 1 after saving the open, edited document of path; 0 otherwise.
int SaveIfModifed(const std::string& path);
// Saves every edited schematic, symbol and netlist document.
void SaveAllOpenSimulationDocuments();
// Requests to every open document of a kind; the list is read again after each request.
void ClearState(bool flag, bool renetlist);
// Closes every schematic document; passes are repeated while documents close, at most as many
// passes as there were documents.
void CloseAllSchematics();
void PublishTopLevelObituary(const std::string& path);
void ClearAllGUIpauses();
void UpdateToolBars(bool idle);
void RedrawAllSchematics();
void RedrawAllWaveforms();
void RedrawAllNetlists();
// Width and height of the first screen; (0, 0) without one.
void ScreenSize(int* width, int* height);

// ReadDocumentFile; a file larger than kLargeDocumentBytes is read on a thread of its own while
// the event loop goes on (user input is held back until it is read).
ReadStatus ReadDocumentBytes(const std::string& path, bool text, std::string* bytes,
                             std::string* error);
