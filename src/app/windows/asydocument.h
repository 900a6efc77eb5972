// The symbol document: one symbol read from a text (".asy") or binary (".sym") symbol file,
// always saved as text beside it, its window with the symbol view and the drawing commands,
// untitled symbols named Symbol<n>.asy, and the library and open schematics refreshed after
// every save.
#pragma once

#include "app/windows/sheets.h"
#include "foundation/dstring.h"
#include "platform/document.h"
#include "schematic/records.h"

#include <string>

class ASCdocument;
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

// The question whether to make a block symbol for a sheet that has none: OK 1, Cancel 0.
class AskToMakeSymbol : public ConfirmEditsSheet {
public:
    explicit AskToMakeSymbol(QWidget* owner);
    DString m_createSymbolPath;  // the file to be written
    bool m_mouseAutoPositioned = false;
};

// The schematic's command that opens the symbol of its sheet: the symbol found through the
// library and the sheet's folder, else the file of the same name beside the sheet, else (when
// the sheet has net labels) the question whether to make one from its port labels. "" when a
// symbol opened or the question is up, else the message shown on the schematic's window.
std::string OpenBlockSymbolOfSheet(ASCdocument* doc);
// The message for an untitled sheet, whose symbol would have no name.
extern const char* const kSaveSheetFirst;
// The question's completion: a non-zero code writes the symbol and opens it.
std::string endAskToMakeSymbol(ASCdocument* doc, AskToMakeSymbol* sheet, int code);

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
    // Undo and Redo of the context menu enabled as the history allows.
    void ConfigureMenu();
    // The view's last full picture to the clipboard.
    void OnPasteToPasteboard();
    // The symbol on one page of a PDF file: "" on success, else the reason. OnPrint asks for
    // the file.
    std::string PrintToPdf(const std::string& path);
    void OnPrint();

    sSymbol m_symbol{};
    SymbolView* m_view = nullptr;
    DocumentWindow* m_window = nullptr;
    QMenu* m_contextMenu = nullptr;
    // The text of the last message shown on the view's dismissible sheet.
    std::string m_msg;
    DismissibleAlert* m_theDismissibleAlert = nullptr;
    // The message of the last open that found malformed lines ("" when none).
    std::string m_readWarning;
};
