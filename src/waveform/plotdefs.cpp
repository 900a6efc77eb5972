// The plot definitions server and the parameter tables of plot expressions.
#include "waveform/plotdefs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "spice/shared/deck/paramscan.h"

CParamServ Pserver;

void (*CParamServ::OpenEditor)(const char* path) = nullptr;
bool (*CParamServ::SaveIfEdited)(const char* path) = nullptr;
void (*CParamServ::Alert)(const char* text) = nullptr;

// ---- Tables --------------------------------------------------------------------------------

namespace {

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Returns a pointer into the card, past its first word and the white space after it. A card with
// no more text gives the terminating zero, which ends the loop in ParseParams at once.
const char* AfterKeyword(const char* card) {
    const char* p = card;
    while (IsWhite(*p)) p++;
    while (*p && !IsWhite(*p)) p++;
    while (IsWhite(*p)) p++;
    return p;
}

// nargs tells the two kinds apart: -1 for a parameter, the number of formal arguments, zero
// included, for a function.
struct sEntry {
    std::string name, text;
    int nargs = -1;
    std::vector<std::string> args;
};

// last points at the final character itself, hence the + 1. The curlies are converted in place and
// the text may get shorter, so the string is cut at its new end.
std::string Converted(const char* from, const char* last) {
    std::string text(from, size_t(last - from) + 1);
    paramscan::ConvertCurlies(text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

// A .param card's assignments, split as the netlist's parameter table splits them.
bool ParseParams(const char* card, std::vector<sEntry>& out, std::string& error) {
    const char* p = AfterKeyword(card);
    while (*p) {
        paramscan::sAssignment a;
        if (paramscan::ScanAssignment(p, &a) != paramscan::AssignmentFault::kNone) {
            error = "Missing expression in \"" + std::string(p) + "\"";
            return false;
        }
        std::string name(a.name, a.nameEnd);
        // The name's end lies one past its last character, while the value's end is its last
        // character.
        std::string value = Converted(a.value, a.valueEnd);
        if (name.empty() || value.empty()) {
            error = ".param line parsing problem in \"" + std::string(p) + "\"";
            return false;
        }
        out.push_back(sEntry{name, value, -1, {}});
        p = a.after;
    }
    return true;
}

// A .func card, read as the netlist's parameter table reads it.
bool ParseFunc(const char* card, std::vector<sEntry>& out, std::string& error) {
    const char* text = AfterKeyword(card);
    paramscan::sFunction f;
    switch (paramscan::ScanFunction(text, &f)) {
        case paramscan::FunctionFault::kNoClosingParenthesis:
            error = ".func syntax error: missing closing parenthesis after argument list: " +
                    std::string(text);
            return false;
        case paramscan::FunctionFault::kEmptyFirstArgument:
        case paramscan::FunctionFault::kNoNameOrBody:
            error = ".func line parsing problem in \"" + std::string(text) + "\"";
            return false;
        case paramscan::FunctionFault::kNone:
            break;
    }
    sEntry e;
    e.name = f.name;
    e.args = f.formal;
    e.nargs = int(f.formal.size());
    // Trailing white space has to go first, because Converted takes the last character left as the
    // end of the text.
    std::string body(f.body);
    while (!body.empty() && IsWhite(body.back())) body.pop_back();
    e.text = Converted(body.c_str(), body.c_str() + body.size() - 1);
    out.push_back(e);
    return true;
}

}  // namespace

// Gathers all entries before allocating, so a bad card leaves no half-built table to free. Null
// means either an error or no definitions at all. error is written only on failure, so the caller
// must set it to null beforehand to tell the two apart.
sPlotParam* BuildPlotParamTable(const char* const* paramCards, int nParam,
                                const char* const* funcCards, int nFunc, char** error) {
    std::vector<sEntry> entries;
    std::string message;
    bool ok = true;
    for (int i = 0; ok && i < nParam; i++) ok = ParseParams(paramCards[i], entries, message);
    for (int i = 0; ok && i < nFunc; i++) ok = ParseFunc(funcCards[i], entries, message);
    // Parameters and functions share one set of names, compared without case: a parameter Gain and
    // a function gain(x) collide.
    for (size_t i = 0; ok && i < entries.size(); i++)
        for (size_t j = i + 1; ok && j < entries.size(); j++)
            if (strcasecmp(entries[i].name.c_str(), entries[j].name.c_str()) == 0) {
                message = "Duplicate definitions for " + entries[i].name;
                ok = false;
            }
    if (!ok) {
        if (error) *error = copy(message.c_str());
        return nullptr;
    }
    if (entries.empty()) return nullptr;
    // One extra entry ends the table. Its name is not set here, so the loops that stop at a null
    // name depend on tmalloc returning zeroed memory, as do the args of entries without arguments.
    sPlotParam* table =
        static_cast<sPlotParam*>(tmalloc((entries.size() + 1) * sizeof(sPlotParam)));
    for (size_t i = 0; i < entries.size(); i++) {
        sPlotParam& t = table[i];
        t.name = copy(entries[i].name.c_str());
        t.text = copy(entries[i].text.c_str());
        t.nargs = entries[i].nargs;
        if (!entries[i].args.empty()) {
            // All argument names share one block, with args pointing into it. For x and yy the
            // block is 2 + 3 = 5 bytes and args[1] starts at offset 2.
            size_t block = 0;
            for (const std::string& a : entries[i].args) block += a.size() + 1;
            char* w = static_cast<char*>(tmalloc(block));
            t.args = static_cast<char**>(tmalloc((entries[i].args.size() + 1) * sizeof(char*)));
            for (size_t k = 0; k < entries[i].args.size(); k++) {
                std::memcpy(w, entries[i].args[k].c_str(), entries[i].args[k].size() + 1);
                t.args[k] = w;
                w += entries[i].args[k].size() + 1;
            }
        }
    }
    table[entries.size()].nargs = -1;
    return table;
}

void DestroyPlotParamTable(sPlotParam* table) {
    if (!table) return;
    for (int i = 0; table[i].name; i++) {
        free(table[i].name);
        free(table[i].text);
        if (table[i].args) {
            // args[0] is the start of the shared name block, so this frees all the names and must
            // come before the pointer array goes.
            free(table[i].args[0]);
            free(table[i].args);
        }
    }
    free(table);
}

// ---- Server --------------------------------------------------------------------------------

CParamServ::CParamServ() = default;

CParamServ::~CParamServ() {
    free(m_error);
    DestroyData();
}

std::string CParamServ::Path() {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/Documents/Corvena/plot.defs";
}

// Takes no lock, because UpdateLocked calls it with m_lock already held and that mutex is not
// recursive.
void CParamServ::DestroyData() {
    m_params.clear();
    m_funcs.clear();
    DestroyPlotParamTable(m_table);
    m_table = nullptr;
}

// Only marks the data stale; the old table stays in place until UpdateLocked replaces it.
void CParamServ::InvalidateDatabase() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_loaded = false;
}

void CParamServ::AddCard(std::vector<std::string>& list, const char* line) {
    std::string text(line);
    size_t semi = text.find(';');
    if (semi != std::string::npos) text.erase(semi);
    while (!text.empty() && IsWhite(text.back())) text.pop_back();
    list.insert(list.begin(), text);
}

void CParamServ::ReadParamDataBase() {
    FILE* f = std::fopen(Path().c_str(), "rb");
    // A file that cannot be opened leaves both lists as they were. After DestroyData they are
    // empty, which leads to no table and no error message.
    if (!f) return;
    // Logical lines: a line that begins with '+' continues the one before it.
    std::vector<std::string> lines;
    std::string line;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    auto flush = [&]() {
        while (!line.empty() && (line.back() == '\r' || IsWhite(line.back()))) line.pop_back();
        size_t k = 0;
        while (k < line.size() && IsWhite(line[k])) k++;
        std::string t = line.substr(k);
        // ".param a=1" followed by "+ b=2" becomes one line, and the double blank this leaves is
        // reduced by the conditioning below. A + with no line before it is kept as it stands.
        if (!t.empty() && t[0] == '+' && !lines.empty())
            lines.back() += " " + t.substr(1);
        else
            lines.push_back(t);
        line.clear();
    };
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n')
            flush();
        else
            line += char(c);
    }
    // Keeps a last line that has no newline.
    if (!line.empty()) flush();
    std::fclose(f);
    for (const std::string& l : lines) {
        // As the netlist reader conditions a logical line: in-line comment cut, tabs and
        // runs of blanks made one blank, both ends trimmed.
        DString d;
        d.Set(l.c_str());
        d.TruncatInLineSPICEcomments();
        d.ConditionSPICEwhiteSpace();
        const char* t = d.str();
        if (strncasecmp(t, ".param", 6) == 0)
            AddCard(m_params, t);
        else if (strncasecmp(t, ".func", 5) == 0)
            AddCard(m_funcs, t);
    }
}

void CParamServ::UpdateDatabase() {
    std::lock_guard<std::mutex> hold(m_lock);
    UpdateLocked();
}

// The caller must hold m_lock. Once loaded, the file is read again only when SaveIfEdited reports
// a save or m_loaded has been cleared, so a change made by another program goes unnoticed until
// then. The hook runs under the lock and must not call a method that takes it.
void CParamServ::UpdateLocked() {
    if (m_loaded) {
        if (SaveIfEdited && SaveIfEdited(Path().c_str()))
            m_loaded = false;
        else
            return;
    }
    // The lists must be emptied first, because ReadParamDataBase adds to what they hold.
    DestroyData();
    ReadParamDataBase();
    free(m_error);
    m_error = nullptr;
    // These pointers borrow the strings in m_params and m_funcs, which must stay unchanged until
    // the build returns.
    std::vector<const char*> p, f;
    for (const std::string& s : m_params) p.push_back(s.c_str());
    for (const std::string& s : m_funcs) f.push_back(s.c_str());
    m_table = BuildPlotParamTable(p.data(), int(p.size()), f.data(), int(f.size()), &m_error);
    // Set even when the build failed, so a bad file is not parsed again on each request; m_table
    // is then null and m_error holds the message.
    m_loaded = true;
}

sPlotParam* CParamServ::GetParamTbl() {
    std::lock_guard<std::mutex> hold(m_lock);
    // UpdateDatabase would lock m_lock a second time, so the variant that expects it held is
    // called.
    UpdateLocked();
    if (!m_table) return nullptr;
    int n = 0;
    while (m_table[n].name) n++;
    sPlotParam* out = static_cast<sPlotParam*>(tmalloc(size_t(n + 1) * sizeof(sPlotParam)));
    for (int i = 0; i < n; i++) {
        const sPlotParam& t = m_table[i];
        // Copies the plain fields; the pointers are replaced right after. An expression compile
        // frees and rewrites texts in its table, so it must not share them with m_table.
        out[i] = t;
        out[i].name = copy(t.name);
        out[i].text = copy(t.text);
        out[i].args = nullptr;
        if (t.args) {
            size_t block = 0;
            for (int k = 0; k < t.nargs; k++) block += std::strlen(t.args[k]) + 1;
            // Uses the layout of BuildPlotParamTable, one block of names starting at args[0], so
            // that DestroyPlotParamTable can free the copy.
            char* w = static_cast<char*>(tmalloc(block ? block : 1));
            out[i].args = static_cast<char**>(tmalloc(size_t(t.nargs + 1) * sizeof(char*)));
            for (int k = 0; k < t.nargs; k++) {
                size_t len = std::strlen(t.args[k]) + 1;
                std::memcpy(w, t.args[k], len);
                out[i].args[k] = w;
                w += len;
            }
        }
    }
    out[n].nargs = -1;
    return out;
}

bool CParamServ::OpenDatabase() {
    std::string path = Path();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // The folders above the file, then the file with its comment header.
        for (size_t i = 1; i < path.size(); i++)
            if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
        // The results of mkdir are not looked at, since it also fails for folders that already
        // exist. This open decides whether the file can be created.
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            if (Alert) {
                std::string text = "Trouble creating file:\n  " + path;
                Alert(text.c_str());
            }
            return false;
        }
        std::fprintf(f,
                     "* File: %s\n*\n* Define parameters and functions that you which to\n* be "
                     "able to use in data plots in this file with .param\n* and .func "
                     "statements.\n",
                     path.c_str());
        std::fclose(f);
    }
    // True is returned even when no editor is installed.
    if (OpenEditor) OpenEditor(path.c_str());
    return true;
}
