/*
 * Holds one analysis directive in two forms, as the text in statement and as the fields of the
 * tabs, and converts each into the other. Text comes in through Show or StatementEdited;
 * CommandLineChanged then works on a copy without the comment, picks the analysis from the keyword
 * and fills that tab's fields with the field readers. In the other direction the
 * Update...simulationCommand methods build a directive from the fields and put it in statement.
 * Neither direction calls the other, so a rebuild causes no reread and a reread no rebuild.
 * SyntaxCheck parses the statement afresh, by the selected tab and not by the fields.
 */
#include "dialogs/simcmd.h"

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "spice/shared/deck/decktext.h"
#include "waveform/textsearch.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

bool White(char c) { return IsFieldWhite(c); }
std::string TrimRight(std::string s) { return TrimWhiteRight(std::move(s)); }
std::string Trim(const std::string& s) { return TrimWhite(s); }
bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The comment of a statement: from its first ';' on ("" when none).
std::string CommentOf(const std::string& s) {
    // The ';' is part of the result, so the comment can be appended to a new command as it stands.
    const size_t at = s.find(';');
    return at == std::string::npos ? "" : s.substr(at);
}

// The rest of the statement after its n-th field, from its first character that is not
// white space.
std::string RestAfterField(const std::string& s, int n) {
    size_t pos = 0;
    // Once the text is used up GetNextField leaves pos at its end, so asking for more fields than
    // there are gives "". With n = 5, ".ac list 1 2 3 4 5" gives "4 5".
    for (int i = 0; i < n; i++) GetNextField(s, &pos);
    while (pos < s.size() && White(s[pos])) pos++;
    return s.substr(pos);
}

// The index is the kind used by the AC and noise tabs: 0 oct, 1 dec, 2 lin, 3 list. The DC sweeps
// number theirs differently (0 linear, 1 oct, 2 dec), so a kind must not be passed between the
// two.
const char* const kSweepWords[] = {"oct", "dec", "lin", "list"};

int SweepKind(const std::string& word) {
    for (int i = 0; i < 4; i++)
        if (Is(word, kSweepWords[i])) return i;
    // An unknown or empty word gives -1, which the tabs hold as "no selection".
    return -1;
}

// Marks an empty required field with "?", which keeps the later fields in their places and which
// IsNummeric does not accept as a number. The pointer may lead into s itself, so it is good only
// while s lives unchanged.
const char* Required(const std::string& s) { return s.empty() ? "?" : s.c_str(); }

}  // namespace

// ---- Field readers --------------------------------------------------------------------------

bool IsFieldWhite(char c) { return c == ' ' || (c >= 9 && c <= 13); }

std::string TrimWhiteRight(std::string text) {
    while (!text.empty() && IsFieldWhite(text.back())) text.pop_back();
    return text;
}

std::string TrimWhite(const std::string& text) {
    size_t a = 0;
    while (a < text.size() && IsFieldWhite(text[a])) a++;
    // For text that is all white space a equals its size, which substr accepts, and the result is
    // "".
    return TrimWhiteRight(text.substr(a));
}

// The result starts at the first word, while *firstWordEnd counts from the start of text, leading
// white space included. For "  .dc V1" the result is ".dc V1" and *firstWordEnd is 5.
// CommandLineChanged needs both to turn a position in the result into one in the statement.
std::string ProcessCmd(const std::string& text, size_t* firstWordEnd) {
    size_t p = 0;
    while (p < text.size() && White(text[p])) p++;
    if (firstWordEnd) {
        size_t e = p;
        while (e < text.size() && !White(text[e])) e++;
        *firstWordEnd = e;
    }
    std::string out;
    while (p < text.size() && text[p] != ';') {
        const char c = text[p];
        if (c == '\r' || c == '\n') {
            // The look ahead crosses all white space, so blank lines and an indent before the '+'
            // do not end the directive. Without a '+' the line end closes it, and whatever follows
            // is ignored.
            size_t q = p;
            while (q < text.size() && White(text[q])) q++;
            if (q < text.size() && text[q] == '+') {
                p = q + 1;
                continue;
            }
            break;
        }
        out += c;
        p++;
    }
    return out;
}

// An empty result means that no field is left, and the parsing loops stop on it. Since parentheses
// and commas separate fields, "V(out,ref) V1" reads as V, out, ref and V1; GetIorVfield is there
// for outputs that must stay whole.
std::string GetNextField(const std::string& text, size_t* pos, size_t* start) {
    size_t p = *pos;
    while (p < text.size() && (White(text[p]) || text[p] == '(' || text[p] == ')' || text[p] == ','))
        p++;
    if (start) *start = p;
    size_t e = p;
    // Only a '{' at the very start of a field protects the separators inside it, so "{a, b}" is
    // one field. Nested braces are counted, and without a matching '}' the field runs to the end
    // of the text.
    if (p < text.size() && text[p] == '{') {
        int depth = 0;
        for (; e < text.size(); e++) {
            if (text[e] == '{') depth++;
            else if (text[e] == '}' && --depth == 0) {
                e++;
                break;
            }
        }
    } else {
        while (e < text.size() && !White(text[e]) && text[e] != '(' && text[e] != ')' &&
               text[e] != ',')
            e++;
    }
    *pos = e;
    return text.substr(p, e - p);
}

std::string GetIorVfield(const std::string& text, size_t* pos, size_t* start) {
    size_t p = *pos;
    while (p < text.size() && White(text[p])) p++;
    if (start) *start = p;
    size_t e = p;
    while (e < text.size() && !White(text[e])) {
        if (text[e] == '(') {
            // The search runs on the tail that starts at the '(', so close is relative to e. In
            // "V(a, b) V1" e is 1 and close is 5, which moves e to 7 and yields "V(a, b)", with
            // its blank and comma. An unclosed '(' takes the rest of the text.
            const size_t close = ClosingBrace2(text.substr(e));
            e = close == std::string::npos ? text.size() : e + close + 1;
            continue;
        }
        e++;
    }
    *pos = e;
    return text.substr(p, e - p);
}

size_t ClosingBrace2(const std::string& text) {
    static const char kPairs[] = "{}()[]<>";
    if (text.empty()) return std::string::npos;
    const char* at = std::strchr(kPairs, text[0]);
    // The pairs lie side by side, so opening brackets have even offsets and an odd offset is a
    // closing one, which is refused.
    if (!at || (at - kPairs) % 2 != 0) return std::string::npos;
    const char open = at[0], close = at[1];
    int depth = 0;
    for (size_t i = 0; i < text.size(); i++) {
        // Only brackets of the opening kind change the depth. "(a(b)c)d" gives 6, and in "([)" the
        // '[' is ignored, giving 2.
        if (text[i] == open) depth++;
        else if (text[i] == close && --depth == 0) return i;
    }
    return std::string::npos;
}

bool IsNoContentString(const std::string& text) {
    for (char c : text)
        if (!White(c)) return false;
    return true;
}

// Looks at one character only: "1k", "{x}" and ".5" pass, "steady" does not. Empty text gives
// false, and callers depend on that to treat a missing field like one that is not a number.
bool IsNummeric(const std::string& text) {
    for (char c : text) {
        if (White(c)) continue;
        // strchr also finds the terminating zero of its string, so a zero character has to be
        // excluded separately.
        return std::strchr("{0123456789.+-", c) != nullptr && c != 0;
    }
    return false;
}

bool IsDotCmd(const std::string& word, const char* name) {
    size_t skip = 0;
    // The two dots must be tried first; otherwise "..tran" would lose one dot and be compared as
    // ".tran".
    if (word.rfind("..", 0) == 0) skip = 2;
    else if (!word.empty() && (word[0] == '.' || word[0] == ',')) skip = 1;
    else return false;
    return Is(word.substr(skip), name);
}

// ---- The editor -----------------------------------------------------------------------------

void SimulationCmdEditor::Show(const std::string& line) {
    // caretPos is not set here, so for a .dc line the source tab is chosen by whatever caret
    // position is already stored.
    statement = Trim(line);
    CommandLineChanged();
}

void SimulationCmdEditor::StatementEdited(const std::string& text, size_t caret) {
    statement = text;
    // Must be stored before the statement is read, because the DC case picks its source tab by the
    // caret.
    caretPos = caret;
    CommandLineChanged();
}

void SimulationCmdEditor::CommandLineChanged() {
    size_t firstWordEnd = 0;
    // The fields are read from this copy, so words in the comment are not taken for arguments, and
    // SelectTab can rewrite the keyword in statement without disturbing the parse.
    const std::string cmd = ProcessCmd(statement, &firstWordEnd);
    const int analysis = AnalysisCommand(cmd.c_str());
    // With no analysis recognized, the tabs, the hint and the statement stay as they were, for
    // instance while a keyword is only half typed.
    if (analysis == 0) return;
    size_t pos = 0;
    GetNextField(cmd, &pos);  // the keyword
    const size_t keywordEnd = pos;
    auto next = [&] { return GetNextField(cmd, &pos); };
    switch (analysis) {
        case 1: {  // ac
            SelectTab(SimTab::AC);
            const std::string kind = next();
            acKind = SweepKind(kind);
            acPoints = next();
            acStart = next();
            acStop = next();
            // SelectTab has already set the hint and labels, but from the kind held before this
            // read, so they are set again now. The other cases with a variable hint do the same.
            SetACsyntax();
            break;
        }
        case 2: {  // dc
            SelectTab(SimTab::DC);
            Sweep read[3];
            bool present[3] = {false, false, false};
            size_t endAt[3] = {0, 0, 0};
            // Reads up to three sweeps, each a source with start, stop and increment. A kind word
            // such as "dec" stands before the source, whereas "list" stands after it. The results
            // go into local arrays first, so sweeps that are not in the text end up emptied.
            for (int n = 0; n < 3; n++) {
                std::string field = next();
                if (field.empty()) break;
                Sweep& s = read[n];
                if (Is(field, "lin") || Is(field, "oct") || Is(field, "dec")) {
                    s.kind = Is(field, "lin") ? 0 : Is(field, "oct") ? 1 : 2;
                    s.source = next();
                } else {
                    s.source = field;
                    // The field after the source is either "list" or already the start value; in
                    // the second case pos goes back so that it is read again as the start.
                    const size_t before = pos;
                    const std::string look = next();
                    if (Is(look, "list")) s.kind = 3;
                    else {
                        s.kind = 0;
                        pos = before;
                    }
                }
                present[n] = true;
                // Looks ahead on a copy of pos. A source with nothing after it counts as present
                // but keeps endAt 0, which the caret test below takes as a sweep still being
                // typed.
                size_t probe = pos;
                if (GetNextField(cmd, &probe).empty()) break;
                s.start = next();
                s.stop = next();
                s.increment = next();
                if (s.increment.empty()) break;
                // The fields hold three list values. Further numbers are passed over so that the
                // next round starts at the following source, and the first field that is not a
                // number is given back.
                if (s.kind == 3) {
                    for (;;) {
                        const size_t before = pos;
                        const std::string more = next();
                        if (more.empty() || !IsNummeric(more)) {
                            pos = before;
                            break;
                        }
                    }
                }
                // Changes an offset in cmd into one in the statement by way of the end of the
                // keyword in each. For "  .dc V1 0 5 1" pos is 12, keywordEnd 3 and firstWordEnd
                // 5, giving 14, the end of the text.
                endAt[n] = pos - keywordEnd + firstWordEnd;
            }
            for (int n = 0; n < 3; n++) {
                // Copied member by member because read holds no labels; assigning whole sweeps
                // would wipe those of dc.
                dc[n].source = read[n].source;
                dc[n].start = read[n].start;
                dc[n].stop = read[n].stop;
                dc[n].increment = read[n].increment;
                dc[n].kind = present[n] ? read[n].kind : -1;
            }
            // The source tab by the caret: the first sweep that ends at or after it.
            for (int n = 0; n < 3; n++) {
                // In ".dc V1 0 5 1 V2 0 3 1" the sweeps end at 12 and 21, so caret 12 selects tab
                // 0 and caret 15 tab 1. A missing or incomplete sweep takes the caret too. If all
                // three end before the caret, dcTab keeps its value.
                const bool endsBeyond = !present[n] || endAt[n] == 0 || endAt[n] >= caretPos;
                if (endsBeyond) {
                    dcTab = n;
                    break;
                }
            }
            // Has to follow the choice of dcTab, since it sets the labels of the selected sweep
            // only.
            SetDCsyntax();
            break;
        }
        case 3: {  // noise
            SelectTab(SimTab::Noise);
            // GetNextField would split V(out,ref) at its parenthesis and leave "out" to be read as
            // the input source.
            noiseOutput = GetIorVfield(cmd, &pos);
            noiseInput = next();
            noiseKind = SweepKind(next());
            noisePoints = next();
            noiseStart = next();
            noiseStop = next();
            SetNOISEsyntax();
            break;
        }
        case 4:  // op
            SelectTab(SimTab::OP);
            break;
        case 5: {  // tran
            SelectTab(SimTab::Tran);
            steady = FindToken(cmd.c_str(), "steady") != nullptr;
            startup = FindToken(cmd.c_str(), "startup") != nullptr;
            nodiscard = FindToken(cmd.c_str(), "nodiscard") != nullptr;
            // Both words set the one uic flag, and a rebuild from the fields writes it as "uic".
            uic = FindToken(cmd.c_str(), "uic") != nullptr ||
                  FindToken(cmd.c_str(), "skipbp") != nullptr;
            std::string f[4];
            for (std::string& x : f) x = next();
            // Keeps just the leading run of numbers: a field that is not a number clears itself
            // and those after it. ".tran 0 5m startup 1u" leaves 0 and 5m.
            for (int k = 3; k >= 0; k--)
                if (!IsNummeric(f[k]))
                    for (int j = k; j < 4; j++) f[j].clear();
            // A lone number is the stop time. With two or more, the first is the print step, which
            // has no field here and is written back as 0.
            if (f[1].empty()) {
                tranStop = f[0];
                tranStart.clear();
                tranMaxStep.clear();
            } else {
                tranStop = f[1];
                tranStart = f[2];
                tranMaxStep = f[3];
            }
            SetTRANsyntax();
            break;
        }
        case 6:  // tf
            SelectTab(SimTab::TF);
            tfOutput = GetIorVfield(cmd, &pos);
            tfSource = next();
            break;
        default:
            break;
    }
}

// The old comment is taken before statement is overwritten. ".tran 1 ;x" rebuilt with ".tran 2"
// becomes ".tran 2 ;x"; because the command is trimmed and the comment starts at its ';', repeated
// rebuilds add no blanks.
void SimulationCmdEditor::Rebuilt(const std::string& command) {
    const std::string comment = CommentOf(statement);
    statement = TrimRight(command) + (comment.empty() ? "" : " " + comment);
}

void SimulationCmdEditor::UpdateTRANsimulationCommand() {
    std::string cmd;
    if (tranMaxStep.empty() && tranStart.empty()) {
        cmd = ".tran " + tranStop;
    } else {
        // The arguments go by position, so a maximum step without a start time needs a 0 in front
        // of it. Stop 5m and step 1u give ".tran 0 5m 0 1u"; without that 0 the step would be read
        // back as the start time.
        const std::string start = tranStart.empty() && !tranMaxStep.empty() ? "0" : tranStart;
        cmd = ".tran 0 " + tranStop + " " + start + " " + tranMaxStep;
        cmd = TrimRight(cmd);
    }
    if (startup) cmd += " startup";
    if (steady) cmd += " steady";
    if (nodiscard) cmd += " nodiscard";
    if (uic) cmd += " uic";
    Rebuilt(cmd);
}

namespace {

// The sweep part of .ac and .noise: "list" keeps the statement's values after its last field
// read (and its comment) in place of the comment.
std::string SweepPart(int kind, const std::string& n, const std::string& a, const std::string& b,
                      bool* list) {
    // With no selection (-1) the text falls back to "oct", so empty fields then give "oct ? ? ?".
    const char* k = kind >= 0 && kind < 4 ? kSweepWords[kind] : "oct";
    *list = kind == 3;
    if (*list) {
        // A list may have fewer than three values, so the "?" appears only when all three fields
        // are empty. The blanks left by empty fields at the end are trimmed by the callers.
        const bool allEmpty = n.empty() && a.empty() && b.empty();
        return Formatted("%s %s %s %s", k, allEmpty ? "?" : n.c_str(), a.c_str(), b.c_str());
    }
    return Formatted("%s %s %s %s", k, Required(n), Required(a), Required(b));
}

}  // namespace

void SimulationCmdEditor::UpdateACsimulationCommand() {
    bool list = false;
    const std::string cmd = ".ac " + SweepPart(acKind, acPoints, acStart, acStop, &list);
    if (list) {
        // The five fields are ".ac", "list" and the three values that have fields of their own.
        // With ".ac list 1 2 3 4 5" and the first value changed to 9, the result is ".ac list 9 2
        // 3 4 5".
        const std::string rest = RestAfterField(statement, 5);
        // Does not go through Rebuilt: rest already reaches to the end of the old statement, so a
        // comment in it would be added a second time.
        statement = TrimRight(cmd) + (rest.empty() ? "" : " " + rest);
        return;
    }
    Rebuilt(cmd);
}

void SimulationCmdEditor::UpdateDCsimulationCommand() {
    std::string cmd = ".dc";
    for (int n = 0; n < 3; n++) {
        const Sweep& s = dc[n];
        // A second or third sweep without a source is dropped, while the first gets "?" as its
        // name, so that the missing source shows.
        if (n > 0 && s.source.empty()) continue;
        const std::string name = n == 0 && s.source.empty() ? "?" : s.source;
        auto value = [&](const std::string& v) { cmd += " " + std::string(Required(v)); };
        auto optional = [&](const std::string& v) {
            if (!v.empty()) cmd += " " + v;
        };
        switch (s.kind) {
            case 0:
            case 1:
            case 2:
                // Linear is written without a word. A linear V1 from 0 to 5 by 1 and a "dec" V2
                // from 1 to 100 with 10 points give ".dc V1 0 5 1 dec V2 1 100 10".
                if (s.kind == 1) cmd += " oct";
                if (s.kind == 2) cmd += " dec";
                cmd += " " + name;
                value(s.start);
                value(s.stop);
                optional(s.increment);
                break;
            case 3:
                cmd += " " + name + " list";
                // SyntaxCheck answers this "?" with "Missing list value".
                if (s.start.empty() && s.stop.empty() && s.increment.empty()) cmd += " ?";
                optional(s.start);
                optional(s.stop);
                optional(s.increment);
                break;
            default:
                break;  // no selection: the sweep is left out
        }
    }
    Rebuilt(cmd);
}

void SimulationCmdEditor::UpdateNOISEsimulationCommand() {
    bool list = false;
    const std::string cmd = ".noise " + std::string(Required(noiseOutput)) + " " +
                            Required(noiseInput) + " " +
                            SweepPart(noiseKind, noisePoints, noiseStart, noiseStop, &list);
    if (list) {
        const std::string rest = RestAfterField(statement, 8);
        statement = TrimRight(cmd) + (rest.empty() ? "" : " " + rest);
        return;
    }
    Rebuilt(cmd);
}

void SimulationCmdEditor::UpdateTFsimulationCommand() {
    Rebuilt(".tf " + std::string(Required(tfOutput)) + " " + Required(tfSource));
}

void SimulationCmdEditor::OnACsweepNature(int kind) {
    acKind = kind;
    SetACsyntax();
    UpdateACsimulationCommand();
}

void SimulationCmdEditor::OnDCsweepNature(int sweep, int kind) {
    // Guards the index into dc, which has three entries.
    if (sweep < 0 || sweep > 2) return;
    dc[sweep].kind = kind;
    SetDCsyntax();
    UpdateDCsimulationCommand();
}

void SimulationCmdEditor::OnNOISEsweepNature(int kind) {
    noiseKind = kind;
    SetNOISEsyntax();
    UpdateNOISEsimulationCommand();
}

// Edits the flag word inside statement and leaves the other arguments as typed. The members
// startup, steady, nodiscard and uic are not set here, although UpdateTRANsimulationCommand writes
// from them.
void SimulationCmdEditor::UpdateFlag(const char* flag, bool state) {
    auto presentAt = [&](const char* f) -> size_t {
        const char* found = stristr(statement.c_str(), f);
        if (!found) return std::string::npos;
        const size_t at = size_t(found - statement.c_str());
        const size_t comment = statement.find(';');
        // A word inside the comment does not count as a flag. Refusing position 0 also guarantees
        // that remove can look at the character before the match.
        if (at == 0 || (comment != std::string::npos && at >= comment)) return std::string::npos;
        return at;
    };
    auto remove = [&](const char* f) {
        const size_t at = presentAt(f);
        // The flag goes together with the white space before it: ".tran 1 uic ;x" becomes ".tran 1
        // ;x". A match in the middle of a longer word is left alone.
        if (at != std::string::npos && White(statement[at - 1]))
            statement.erase(at - 1, std::strlen(f) + 1);
    };
    if (!state) {
        remove(flag);
        // Reading the statement takes either word as uic, so a remaining "skipbp" would switch the
        // flag on again at the next read.
        if (Is(flag, "uic")) remove("skipbp");
        return;
    }
    if (presentAt(flag) != std::string::npos) return;
    // A new flag has to go before the ';', or it would become part of the comment: ".tran 1 ;x"
    // turns into ".tran 1 uic ;x".
    const size_t comment = statement.find(';');
    if (comment != std::string::npos)
        statement = TrimRight(statement.substr(0, comment)) + " " + flag + " " + statement.substr(comment);
    else
        statement = TrimRight(statement) + " " + flag;
}

void SimulationCmdEditor::SelectTab(SimTab t) {
    tab = t;
    ShowSyntaxOf(t);
    // Indexed by SimTab, so the order must follow that enum, as must kNames and kExpected in
    // SyntaxCheck.
    static const char* const kKeywords[] = {".tran", ".ac", ".dc", ".noise", ".tf", ".op"};
    const std::string keyword = kKeywords[int(t)];
    size_t a = 0;
    while (a < statement.size() && White(statement[a])) a++;
    size_t e = a;
    while (e < statement.size() && !White(statement[e]) && statement[e] != ';') e++;
    // The comparison respects case, so ".TRAN" is rewritten as ".tran". Only the keyword is
    // replaced: choosing the AC tab on ".tran 5m" gives ".ac 5m", and the fields are not read
    // again. On an empty statement the keyword alone is put in.
    if (statement.compare(a, e - a, keyword) == 0) return;
    statement = keyword + statement.substr(e);
}

void SimulationCmdEditor::SelectDCTab(int i) {
    if (i < 0 || i > 2) return;
    dcTab = i;
    SetDCsyntax();
}

void SimulationCmdEditor::ShowSyntaxOf(SimTab t) {
    switch (t) {
        case SimTab::Tran: SetTRANsyntax(); break;
        case SimTab::AC: SetACsyntax(); break;
        case SimTab::DC: SetDCsyntax(); break;
        case SimTab::Noise: SetNOISEsyntax(); break;
        case SimTab::TF: SetTFsyntax(); break;
        case SimTab::OP: SetOPsyntax(); break;
    }
}

void SimulationCmdEditor::SetTRANsyntax() {
    // The same condition decides in UpdateTRANsimulationCommand between the short and the long
    // form, so the hint matches the text that is written.
    syntaxHelp = tranMaxStep.empty() && tranStart.empty()
                     ? "Syntax:  .tran <Tstop> [<option> [<option>] ...]"
                     : "Syntax:  .tran <Tprint> <Tstop> [<Tstart> [<Tmaxstep>]] [<option> "
                       "[<option>] ...]";
}

namespace {
const char kFirstPoint[] = "1st frequency point:";
const char kSecondPoint[] = "2nd frequency point:";
const char kThirdPoint[] = "3rd frequency point:";

// Shared by the AC and noise tabs. For a list the three fields hold frequencies instead of a point
// count and two limits, hence the other labels. No selection (-1) is labelled like "lin".
void FrequencyLabels(int kind, std::string* points, std::string* start, std::string* stop) {
    if (kind == 3) {
        *points = kFirstPoint;
        *start = kSecondPoint;
        *stop = kThirdPoint;
        return;
    }
    *start = "Start frequency:";
    *stop = "Stop frequency:";
    *points = kind == 0   ? "Number of points per octave:"
              : kind == 1 ? "Number of points per decade:"
                          : "Number of points:";
}
}  // namespace

void SimulationCmdEditor::SetACsyntax() {
    syntaxHelp = acKind == 3 ? "Syntax:  .ac list <Freq1> [<Freq2> [<Freq3> [...]]]"
                             : "Syntax:  .ac <oct, dec, lin> <Npoints> <StartFreq> <EndFreq>";
    FrequencyLabels(acKind, &acLabelPoints, &acLabelStart, &acLabelStop);
}

void SimulationCmdEditor::SetDCsyntax() {
    // dcTab is used as an index unchecked here and must stay within 0 to 2. Only this sweep's
    // labels are updated; the others get theirs when their tab is selected.
    Sweep& s = dc[dcTab];
    if (s.kind == 3) {
        syntaxHelp = "Syntax:  .dc <Source1> list <Value1> [<Value2> [...]] [<source2> ...]";
        s.labelStart = "1st source value:";
        s.labelStop = "2nd source value:";
        s.labelIncrement = "3rd source value:";
        return;
    }
    syntaxHelp = dcTab == 0
                     ? "Syntax:  .dc [<oct,dec,lin>] <Source1> <Start> <Stop> [<Incr>] [<source2> ...]"
                     : "Syntax:  .dc <Source1> [<oct,dec,lin>] <Start> <Stop> [<Incr>] [<source2> ...]";
    s.labelStart = "Start value:";
    s.labelStop = "Stop value:";
    s.labelIncrement = s.kind == 1   ? "Number of points per octave:"
                       : s.kind == 2 ? "Number of points per decade:"
                                     : "Increment:";
}

void SimulationCmdEditor::SetNOISEsyntax() {
    syntaxHelp = noiseKind == 3
                     ? "Syntax:  .noise V(<out>[,<ref>]) <src> list <Freq1> [<Freq2> [<Freq3> [...]]]"
                     : "Syntax:  .noise V(<out>[,<ref>]) <src> <oct, dec, lin> <Npoints> <StartFreq> "
                       "<EndFreq>";
    FrequencyLabels(noiseKind, &noiseLabelPoints, &noiseLabelStart, &noiseLabelStop);
}

void SimulationCmdEditor::SetTFsyntax() { syntaxHelp = "Syntax:  .tf V(<out>[,<ref>]) <src>"; }

void SimulationCmdEditor::SetOPsyntax() { syntaxHelp = "Syntax:  .op"; }

std::string SimulationCmdEditor::SyntaxCheck() {
    const std::string cmd = ProcessCmd(statement);
    size_t pos = 0, start = 0;
    std::string last;
    // Reads the next field, remembering its range for the caret.
    auto next = [&] {
        last = GetNextField(cmd, &pos, &start);
        return last;
    };
    auto output = [&] {
        last = GetIorVfield(cmd, &pos, &start);
        return last;
    };
    auto fail = [&](const std::string& message) {
        // Marks the field read last through next or output. When a field is missing, start is the
        // end of the command and the length is 0: for ".tran" alone that is 5 and 0.
        errorLocation = long(start);
        errorLength = long(last.size());
        return message;
    };
    static const char* const kNames[] = {"tran", "ac", "dc", "noise", "tf", "op"};
    static const char* const kExpected[] = {"Expected \".tran...\"", "Expected \".ac...\"",
                                            "Expected \".dc...\"",   "Expected \".noise...\"",
                                            "Expected \".tf...\"",   "Expected \".op\""};
    const int t = int(tab);
    // Tests the keyword against the selected tab, so a valid directive of another analysis fails
    // too. IsDotCmd ignores case and also takes ",tran" and "..tran".
    if (!IsDotCmd(next(), kNames[t])) return fail(kExpected[t]);
    switch (tab) {
        case SimTab::Tran: {
            if (!IsNummeric(next())) return fail("Missing stop time.");
            int numbers = 1;
            for (std::string f = next(); !f.empty(); f = next()) {
                if (IsNummeric(f)) {
                    // The stop time counts as the first number, so four are allowed and the fifth
                    // fails. Numbers and flags may be mixed after the first.
                    if (++numbers == 5) return fail("Too many nummeric arguments.");
                    continue;
                }
                static const char* const kFlags[] = {"startup", "steady", "nodiscard",
                                                     "load",    "uic",    "skipbp"};
                bool known = false;
                for (const char* flag : kFlags) known = known || Is(f, flag);
                if (!known) return fail(Formatted("Unrecognized flag \"%s\"", f.c_str()));
            }
            return "";
        }
        case SimTab::AC: {
            const std::string kind = next();
            if (kind.empty() || kind == "?") return fail("Missing sweep name(oct, dec, lin, or list)");
            if (SweepKind(kind) < 0) return fail(Formatted("Unrecognized sweep \"%s\"", kind.c_str()));
            if (!IsNummeric(next())) return fail("Missing start frequency.");
            if (!IsNummeric(next())) return fail("Missing stop frequency.");
            return "";
        }
        case SimTab::DC: {
            for (int n = 1; n <= 3; n++) {
                auto badName = [&](const std::string& name) {
                    // A number in this place means that the source name was left out and a value
                    // took its position.
                    return name == "?" || IsNummeric(name);
                };
                auto nameMessage = [&] {
                    return n == 1 ? std::string("Missing source name")
                                  : Formatted("Missing source%d name", n);
                };
                std::string name = next();
                // Running out of fields is an error before the first source only; after a complete
                // sweep it ends the check successfully.
                if (name.empty()) return n == 1 ? fail("Missing source name") : "";
                if (badName(name)) return fail(nameMessage());
                if (Is(name, "oct") || Is(name, "dec")) {
                    name = next();
                    if (name.empty() || badName(name)) return fail(nameMessage());
                }
                const size_t before = pos;
                const std::string f = next();
                if (f == "list") {
                    if (!IsNummeric(next()))
                        return fail(n == 1 ? std::string("Missing list value")
                                           : Formatted("Missing list value for source%d.", n));
                    for (;;) {
                        const size_t at = pos;
                        // Calls the reader directly instead of next, so this look ahead does not
                        // move the range that fail reports.
                        if (!IsNummeric(GetNextField(cmd, &pos))) {
                            pos = at;
                            break;
                        }
                    }
                    continue;
                }
                if (!IsNummeric(f))
                    return fail(n == 1 ? std::string("Missing start value")
                                       : Formatted("Missing start value for source%d.", n));
                if (!IsNummeric(next()))
                    return fail(n == 1 ? std::string("Missing stop value.")
                                       : Formatted("Missing stop value for source%d.", n));
                const size_t at = pos;
                // The increment is optional: in ".dc V1 0 5 V2 0 3" the field after 5 is not a
                // number, so it is put back and checked as the second source.
                if (!IsNummeric(GetNextField(cmd, &pos))) pos = at;
                (void)before;
            }
            return "";
        }
        case SimTab::Noise: {
            const std::string out = output();
            if (out.empty() || out == "?") return fail("Expected output.");
            const std::string in = next();
            if (in.empty() || in == "?") return fail("Expected input.");
            const int kind = SweepKind(next());
            if (kind >= 0 && kind <= 2) {
                if (!IsNummeric(next())) return fail("Expected number of points.");
                if (!IsNummeric(next())) return fail("Expected start frequency.");
                if (!IsNummeric(next())) return fail("Expected stop frequency.");
            } else if (kind == 3) {
                // One frequency is enough for a list; those after it are not looked at.
                if (!IsNummeric(next())) return fail("Expected frequency after list.");
            }
            return "";
        }
        case SimTab::TF: {
            const std::string out = output();
            if (out.empty() || out == "?") return fail("Expected output.");
            const std::string src = next();
            if (src.empty() || src == "?") return fail("Expected source.");
            return "";
        }
        case SimTab::OP: {
            // A comment after .op is no error, because cmd ends before the ';'.
            const std::string more = next();
            if (!more.empty()) return fail(Formatted("Unexpected text after .op: %s", more.c_str()));
            return "";
        }
    }
    return "";
}

std::string SimulationCmdEditor::AcceptedLine() const { return Trim(statement); }

// The selected tabs, the transient flags, the AC and noise kinds and the caret keep their values.
void SimulationCmdEditor::ClearFields() {
    statement.clear();
    syntaxHelp.clear();
    tranStop.clear();
    tranStart.clear();
    tranMaxStep.clear();
    acPoints.clear();
    acStart.clear();
    acStop.clear();
    acLabelPoints.clear();
    acLabelStart.clear();
    acLabelStop.clear();
    for (Sweep& s : dc) {
        // Saved because a fresh Sweep has kind 0, which would set every selector to linear.
        const int kind = s.kind;
        s = Sweep();
        s.kind = kind;  // selectors keep their setting
    }
    noiseOutput.clear();
    noiseInput.clear();
    noiseStart.clear();
    noiseStop.clear();
    noisePoints.clear();
    noiseLabelStart.clear();
    noiseLabelStop.clear();
    noiseLabelPoints.clear();
    tfOutput.clear();
    tfSource.clear();
}
