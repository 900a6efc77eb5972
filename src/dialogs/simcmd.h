// The simulation command editor's logic: one analysis directive held twice, as its statement
// and as the fields of a tab per analysis, each side rebuilt from the other; the syntax hint
// and labels of the tab; the check before the line goes back to its owner. The field readers
// of directive lines are shared with the parameter step editor.
#pragma once

#include <cstddef>
#include <string>

// The command text of a directive line: leading white space skipped, up to a ';' or the end,
// '+' continuation lines joined. firstWordEnd (when given) receives the offset, from the start
// of the text, of the end of its first word.
std::string ProcessCmd(const std::string& text, size_t* firstWordEnd = nullptr);
// The next field at *pos of text (white space, '(', ')' and ',' skipped; a '{' field runs to
// its matching '}'); *pos moves past it. *start (when given) receives where the field begins.
std::string GetNextField(const std::string& text, size_t* pos, size_t* start = nullptr);
// An output such as V(out,ref): white space skipped, then up to white space or the end, a '('
// taking everything to its matching ')'.
std::string GetIorVfield(const std::string& text, size_t* pos, size_t* start = nullptr);
// For text that begins with one of "{([<", the position of its matching closing bracket
// (brackets of the same kind counted); npos when there is none.
size_t ClosingBrace2(const std::string& text);
// A number or a braced expression: the first character that is not white space is one of
// "{0123456789.+-".
bool IsNummeric(const std::string& text);
// The word is '.', ".." or ',' followed by the name, case ignored.
bool IsDotCmd(const std::string& word, const char* name);
// Nothing but white space.
bool IsNoContentString(const std::string& text);
// The blank and the control characters 9 to 13: what the field readers take as white space.
bool IsFieldWhite(char c);
// The text without white space at its ends, or at its end only.
std::string TrimWhite(const std::string& text);
std::string TrimWhiteRight(std::string text);

enum class SimTab { Tran, AC, DC, Noise, TF, OP };

class SimulationCmdEditor {
public:
    // The statement field and the caret in it.
    std::string statement;
    size_t caretPos = 0;
    SimTab tab = SimTab::Tran;
    int dcTab = 0;  // the selected DC source tab, 0 to 2
    std::string syntaxHelp;

    // Transient tab.
    std::string tranStop, tranStart, tranMaxStep;
    bool startup = false, steady = false, nodiscard = false, uic = false;
    // AC tab: the kind is the selector's item ("oct", "dec", "lin", "list"), -1 for none.
    int acKind = 0;
    std::string acPoints, acStart, acStop;
    std::string acLabelPoints, acLabelStart, acLabelStop;
    // DC tab: kind 0 linear, 1 "oct", 2 "dec", 3 "list", -1 none.
    struct Sweep {
        std::string source, start, stop, increment;
        int kind = 0;
        std::string labelStart, labelStop, labelIncrement;
    } dc[3];
    // Noise tab.
    int noiseKind = 0;
    std::string noiseOutput, noiseInput, noiseStart, noiseStop, noisePoints;
    std::string noiseLabelStart, noiseLabelStop, noiseLabelPoints;
    // Transfer-function tab.
    std::string tfOutput, tfSource;

    // The range of the statement that failed the last check (-1 when none).
    long errorLocation = -1, errorLength = -1;

    // The owner's line shown: trimmed, then read into the tabs.
    void Show(const std::string& line);
    // The user typed in the statement field.
    void StatementEdited(const std::string& text, size_t caret);
    // Reads the statement into the tabs.
    void CommandLineChanged();
    // Rebuild the statement from one tab (a field or selector of it changed).
    void UpdateTRANsimulationCommand();
    void UpdateACsimulationCommand();
    void UpdateDCsimulationCommand();
    void UpdateNOISEsimulationCommand();
    void UpdateTFsimulationCommand();
    // A selector changed: its syntax, then the statement from its tab.
    void OnACsweepNature(int kind);
    void OnDCsweepNature(int sweep, int kind);
    void OnNOISEsweepNature(int kind);
    // A transient check box changed.
    void UpdateFlag(const char* flag, bool state);
    // The analysis tab view selects a tab; the DC source tab view selects a source.
    void SelectTab(SimTab t);
    void SelectDCTab(int i);
    void SetTRANsyntax();
    void SetACsyntax();
    void SetDCsyntax();
    void SetNOISEsyntax();
    void SetTFsyntax();
    void SetOPsyntax();

    // The check of OK: "" when the statement passes, else the message (the failing field's
    // range in errorLocation and errorLength).
    std::string SyntaxCheck();
    // The text OK (or YES after a failed check) gives the owner: the statement trimmed.
    std::string AcceptedLine() const;
    // Empties the statement, the hint and every field and label.
    void ClearFields();

private:
    void ShowSyntaxOf(SimTab t);
    void Rebuilt(const std::string& command);
};
