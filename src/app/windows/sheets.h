// The start-up window and the small sheets: each ends with the return code its opener reads.
#pragma once

#include "foundation/dstring.h"
#include "platform/sheet.h"

#include <string>

class QLabel;
class QListWidget;
class QPushButton;
class Document;

// A message that any key pressed on it dismisses (KeyDismissedSheet).
class DismissibleAlert : public KeyDismissedSheet {
public:
    explicit DismissibleAlert(QWidget* owner);
    void UpdateGUIfromData();
    void OnOK() { endSheet(1); }
    const char* m_msg = nullptr;  // not owned
    QLabel* m_text;
    QPushButton* m_button;
};

// The missing-model question of a running simulation: OK 1 (continue), Cancel 0 (stop).
class WarnMissingModel : public Sheet {
public:
    explicit WarnMissingModel(QWidget* owner);
    void UpdateGUIfromData();
    void AutoPositionMouse();
    void OnOK();
    void OnCancel();
    DString m_model, m_message;
    bool m_mouseAutoPositioned = false;
    QLabel* m_text;
    QPushButton* m_cancel;
    QPushButton* m_ok;  // the default button, focused at each showing

protected:
    void showEvent(QShowEvent* e) override;
};

// The temperature-variable question: OK 1, Cancel 0.
class WarnUsingTempVar : public Sheet {
public:
    explicit WarnUsingTempVar(QWidget* owner);
};

// OK 2, New Line 1, Cancel 0.
class OKorNewLine : public Sheet {
public:
    OKorNewLine(QWidget* owner, const QString& text);
};

// OK 1, Cancel 0.
class ConfirmEditsSheet : public Sheet {
public:
    ConfirmEditsSheet(QWidget* owner, const QString& text);
    void* m_attr = nullptr;  // the attribute record being confirmed
};

// The recent-documents list: OK the selected row + 1, Cancel 0.
class SelectRecentFile : public Sheet {
public:
    explicit SelectRecentFile(QWidget* owner);
    void UpdateGUIfromData();
    void OnOK();
    QListWidget* m_tableView;
};

class StartCorvena;
// Further choices: Open 4, New Netlist 6, New Symbol 7, Previous Choices 8, Cancel 1.
class MoreStartChoices : public Sheet {
public:
    explicit MoreStartChoices(QWidget* owner);
    StartCorvena* m_owner = nullptr;
};

// The start-up window shown instead of an untitled schematic.
class StartCorvena : public QDialog {
public:
    StartCorvena();
    ~StartCorvena() override;
    void AutoPositionMouse();
    void OverAndOut();
    void TryToOpen();
    void OnOpenSchematic();
    void OnNewSchematic() { m_code = 5; OverAndOut(); }
    void OnNewDeck() { m_code = 6; OverAndOut(); }
    void OnNewSymbol() { m_code = 7; OverAndOut(); }
    void OnCancel() { m_code = 1; OverAndOut(); }
    void OnRecentFile();
    void endSelectRecentFile(int code);
    void OnMoreChoices();
    void endMoreStartChoices(int code);
    // Runs the window until a choice ends it.
    void runModal();

    QPushButton* m_recentButton;
    SelectRecentFile* m_theSelectRecentFile = nullptr;
    MoreStartChoices* m_theMoreStartChoices = nullptr;
    DString m_File;
    Document* m_id = nullptr;
    int m_code = 0;

protected:
    void reject() override { OnCancel(); }
};

// The document controller's start: the start-up window (unless a New command or a software
// update asks for an untitled document), then what its result code asks for. Returns the
// document opened or made, or null (the start-up window was cancelled).
Document* openUntitledDocumentAndDisplay(bool doingNewDocument);
// The type of the next untitled document ("" means a schematic), as the controller keeps it.
extern std::string m_newDocType;
// The start-up window of the controller, made on first use (for tests and screenshots).
StartCorvena* StartWindow();
