// The symbol document: one symbol read from a text (".asy") or binary (".sym") symbol file,
// always saved as text beside it, its window with the symbol view and the drawing commands,
// untitled symbols named Symbol<n>.asy, and the library and open schematics refreshed after
// every save.
#pragma once

#include "platform/document.h"
#include "schematic/records.h"

#include <string>

class DocumentWindow;
class QMenu;
class SymbolView;

class ASYdocument;
// The symbol document whose view holds a selection that the next symbol window becoming
// active takes over, or null.
extern ASYdocument* SourceASYdocument;

// The path with its extension made ".asy": appended when the path has no '.', else the text
// from the last '.' replaced unless it is ".asy" already (any case).
std::string ForceExtension(const std::string& path, const char* extension);
// The first line of symbol text whose keyword is known but whose fields do not read (1-based),
// 0 when every line reads; *text gets that line.
int MalformedSymbolLine(const std::string& bytes, std::string* text);
// The symbol as its file is written.
std::string SymbolFileBytes(const sSymbol* sym);
// Re-reads every loaded library symbol with the saved file's base name (any case, any folder),
// lets every open schematic rebuild the ports of a block whose symbol this is, and sends every
// schematic back to idle for a new netlist.
void UpdateSchematicsOnThisSymbol(const char* path);

class ASYdocument : public Document {
public:
    ASYdocument();
    ~ASYdocument() override;

    const char* typeName() const override { return "ASYdocument"; }
    bool readFromFile(const std::string& path, std::string* error) override;
    std::string writeToFile(const std::string& path) override;
    void makeWindow() override;
    QWidget* window() const override;
    bool isDocumentEdited() const override;
    bool saveDocument() override;
    void close() override;

    // The document's path, naming an untitled symbol first; always ending in ".asy".
    std::string PathName();
    // The hierarchy command: opens the schematic of the same base name beside the symbol; ""
    // when it opened, else the message shown.
    std::string OnOpenSchematic();
    // The window became or stopped being the active one: the paste between symbol windows.
    void OnBecomeKey();
    void OnResignKey();
    // The view's last full picture to the clipboard.
    void OnPasteToPasteboard();

    sSymbol m_symbol{};
    SymbolView* m_view = nullptr;
    DocumentWindow* m_window = nullptr;
    QMenu* m_contextMenu = nullptr;
    // The message of the last open that found malformed lines ("" when none).
    std::string m_readWarning;
};
