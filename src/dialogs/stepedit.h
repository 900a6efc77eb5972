// The parameter step editor's logic: one .step directive held as its statement and as the
// fields of the sweep (name, start, stop, increment, kind), each rebuilt from the other, with
// its syntax hint, labels and the check before the line goes back to its owner.
#pragma once

#include <string>

class DotStepEditor {
public:
    std::string statement;
    std::string name, start, stop, increment;
    int kind = 0;  // 0 linear, 1 "oct", 2 "dec", 3 "list"; -1 no selection
    std::string syntaxHelp, labelStart, labelStop, labelIncrement;
    long errorLocation = -1, errorLength = -1;

    // The owner's line shown: trimmed, then read into the fields.
    void Show(const std::string& line);
    // Reads the statement into the fields (nothing but the hint when it is no .step).
    void CommandLineChanged();
    // Rebuilds the statement from the fields (a field or the selector changed).
    void UpdateCommand();
    void SetSyntax();
    // "" when the statement passes, else the message (the failing field's range kept).
    std::string SyntaxCheck();
    std::string AcceptedLine() const;
    // Selects the linear kind and empties the fields and the statement.
    void ClearFields();
};
