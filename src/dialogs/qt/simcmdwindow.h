// The directive editors as sheets on their owner's window: the simulation command editor, the
// parameter step editor (stepeditwindow.h) and the library/include editor (libincwindow.h).
// Each is made once per owner and reused; done receives the end code (1 write the line back,
// 0 cancel) and the edited line.
#pragma once

#include <functional>
#include <string>

#include "editors/schsheets.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

using LineEditorDone = std::function<void(int code, const std::string& line)>;

// Opens the simulation command editor on the owner's current line.
void OpenSimulationCmdEditor(QWidget* owner, const std::string& line, LineEditorDone done);

// The answer to "Do you want to continue anyway?" after a failed check; tests install one
// (null: the question is asked in a window).
void SetContinueAnywayHook(std::function<bool(const std::string& message)> hook);
bool AskContinueAnyway(QWidget* parent, const std::string& message);

// The foot of the simulation command and step editors: the syntax help, the statement being
// edited, and Cancel and OK.
struct StatementFoot {
    QLabel* syntax;
    QLineEdit* statement;
    QPushButton *cancel, *ok;
};
StatementFoot AddStatementFoot(QBoxLayout* outer);

// The command editors of a schematic text sheet's context menu (SchematicView::commandEditor).
SchCommandEditorOpener SchematicCommandEditors();
