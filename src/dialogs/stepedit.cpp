/*
 * Keeps two views of one directive in step. Show and CommandLineChanged parse the statement into
 * the fields, UpdateCommand prints the fields back, and both directions end in SetSyntax so that
 * the hint and labels follow the kind. SyntaxCheck and AcceptedLine look only at the statement, so
 * an edited field counts only once UpdateCommand has run. Parsing reports no errors; SyntaxCheck
 * walks the words again to find the first one that is wrong.
 */
#include "dialogs/stepedit.h"

#include "dialogs/simcmd.h"
#include "foundation/dstring.h"

#include <strings.h>

namespace {

bool White(char c) { return IsFieldWhite(c); }
std::string TrimRight(std::string s) { return TrimWhiteRight(std::move(s)); }
std::string Trim(const std::string& s) { return TrimWhite(s); }

bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// lin, oct, dec as kinds 0 to 2; -1 for any other word.
int StepKind(const std::string& word) {
    if (Is(word, "lin")) return 0;
    if (Is(word, "oct")) return 1;
    if (Is(word, "dec")) return 2;
    return -1;
}

}  // namespace

void DotStepEditor::Show(const std::string& line) {
    statement = Trim(line);
    CommandLineChanged();
}

void DotStepEditor::CommandLineChanged() {
    const std::string cmd = ProcessCmd(statement);
    size_t pos = 0;
    // For any other command the fields and the kind keep their former values.
    if (!IsDotCmd(GetNextField(cmd, &pos), "step")) {
        SetSyntax();
        return;
    }
    std::string field = GetNextField(cmd, &pos);
    const int k = StepKind(field);
    // A missing kind word means linear, so -1 is not stored here. In ".step param R 1 10 1" the
    // word just read is already "param" and must not be skipped; in ".step oct param R 1 10 3" one
    // more read gets there.
    kind = k < 0 ? 0 : k;
    if (k >= 0) field = GetNextField(cmd, &pos);
    if (Is(field, "param")) {
        name = GetNextField(cmd, &pos);
        std::string first = GetNextField(cmd, &pos);
        // "list" is a keyword only without oct or dec before it; after those it is taken as the
        // start value.
        if (kind == 0 && Is(first, "list")) {
            kind = 3;
            first = GetNextField(cmd, &pos);
        }
        start = first;
        stop = GetNextField(cmd, &pos);
        increment = GetNextField(cmd, &pos);
    }
    SetSyntax();
}

void DotStepEditor::UpdateCommand() {
    const size_t semicolon = statement.find(';');
    const std::string comment = semicolon == std::string::npos ? "" : statement.substr(semicolon);
    // The "?" holds the place of an empty value. Without it an empty start with stop 10 would
    // print only the 10, and the next parse would take that for the start. A list may have a
    // single value, so its second gets no placeholder.
    const char* a = start.empty() ? "?" : start.c_str();
    const char* b = stop.empty() && kind != 3 ? "?" : stop.c_str();
    std::string text;
    switch (kind) {
        case 1:
            text = Formatted(".step oct param %s %s %s %s", name.c_str(), a, b, increment.c_str());
            break;
        case 2:
            text = Formatted(".step dec param %s %s %s %s", name.c_str(), a, b, increment.c_str());
            break;
        case 3: {
            text = Formatted(".step param %s list %s %s %s", name.c_str(), a, b, increment.c_str());
            // The list's values beyond the third stay: the rest of the command after its
            // seventh field.
            const std::string cmd =
                semicolon == std::string::npos ? statement : statement.substr(0, semicolon);
            // The seven fields are .step, param, the name, list and three values. With ".step
            // param R list 1 2 3 4 5" the scan stops after 3, and "4 5" is appended.
            size_t pos = 0;
            for (int i = 0; i < 7; i++) GetNextField(cmd, &pos);
            while (pos < cmd.size() && White(cmd[pos])) pos++;
            text += " " + cmd.substr(pos);
            break;
        }
        default:
            text = Formatted(".step param %s %s %s %s", name.c_str(), a, b, increment.c_str());
            break;
    }
    // Empty trailing fields leave blanks from the format; they go before the comment is joined on
    // again with one space.
    text = TrimRight(text);
    if (!comment.empty()) text += " " + comment;
    statement = text;
    SetSyntax();
}

void DotStepEditor::SetSyntax() {
    if (kind == 3) {
        syntaxHelp = "Syntax:  .step param <Name> list <value1> [<value2> [<value3> [...]]]";
        labelStart = "1st value:";
        labelStop = "2nd value:";
        labelIncrement = "3rd value:";
        return;
    }
    syntaxHelp = kind == 0
                     ? "Syntax:  .step param <Name> <Start Value> <Stop Value> <Increment>"
                     : "Syntax:  .step <oct, dec> param <Name> <Start Value> <Stop Value> <No. Points>";
    labelStart = "Start value:";
    labelStop = "Stop value:";
    labelIncrement = kind == 1   ? "Number of points per octave:"
                     : kind == 2 ? "Number of points per decade:"
                                 : "Increment:";
}

// The lambda next() remembers the word it read and where it began, so fail() marks the word that
// was read last. The error range is written only on failure; after a pass it holds its old values,
// and the returned string decides.
std::string DotStepEditor::SyntaxCheck() {
    const std::string cmd = ProcessCmd(statement);
    size_t pos = 0, at = 0;
    std::string last;
    auto next = [&] {
        last = GetNextField(cmd, &pos, &at);
        return last;
    };
    auto fail = [&](const char* message) {
        errorLocation = long(at);
        errorLength = long(last.size());
        return std::string(message);
    };
    if (!IsDotCmd(next(), "step")) return fail("Expected \".step\"");
    std::string field = next();
    int k = StepKind(field);
    if (k >= 0) {
        field = next();
    } else {
        k = 0;
        if (field.empty()) return fail("Expected more text after .param.");
    }
    if (!Is(field, "param")) return fail("Expected \"param\"");
    const std::string n = next();
    if (n.empty() || IsNummeric(n)) return fail("Expected parameter name to step.");
    const std::string f = next();
    if (k == 0 && Is(f, "list")) {
        // One numeric value is enough for a list; the values after it are not examined.
        if (!IsNummeric(next())) return fail("Expected list of value(s).");
        return "";
    }
    if (!IsNummeric(f)) return fail("Expected start value.");
    if (!IsNummeric(next())) return fail("Expected end value.");
    return "";
}

std::string DotStepEditor::AcceptedLine() const { return Trim(statement); }

void DotStepEditor::ClearFields() {
    kind = 0;
    name.clear();
    start.clear();
    stop.clear();
    increment.clear();
    statement.clear();
}
