/*
 * Narrows a data set's variable names by a filter text, marks which listed names are selected, and
 * test-compiles the expressions typed for traces. TraceListNames trims the filter and hands each
 * name to one of two matchers; KeepSelection and InitialSelection turn such a list into flags, one
 * per name in the same order. CheckTraceExpressions works from the field's text alone and returns
 * text, since the compiled objects are dropped. No state is kept between calls.
 */
#include "viewer/addtrace.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/miscutil.h"
#include "viewer/annot.h"
#include "viewer/records.h"
#include "waveform/cplxexpr.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"
#include "waveform/traceline.h"

namespace normal {
bool PatternMatch(const char* pattern, const char* name);
}

namespace {

// The first occurrence of the n characters of run in name at or after from (ignoring case).
const char* FindRun(const char* from, const char* run, size_t n) {
    for (const char* p = from; *p; p++)
        if (strncasecmp(p, run, n) == 0) return p;
    // Reached with n 0 only when from is already at the end of the name, where an empty run still
    // counts as found.
    return n == 0 ? from : nullptr;
}

bool RunAt(const char* at, const char* run, size_t n) { return strncasecmp(at, run, n) == 0; }

}  // namespace

const char* NextWildCard(const char* text) {
    if (!text) return nullptr;
    const char* star = std::strchr(text, '*');
    const char* query = std::strchr(text, '?');
    if (!star) return query;
    if (!query) return star;
    return star < query ? star : query;
}

bool NamePassesFilter(const char* name, const char* filter) {
    if (!filter || !*filter || std::strcmp(filter, "*") == 0) return true;
    if (!name) return false;
    const char* w = NextWildCard(filter);
    if (!w) return FindRun(name, filter, std::strlen(filter)) != nullptr;
    // cursor is the first character of the name not yet used up, p the start of the filter part
    // still to match. After a '?' anchored is true and the next literal run must start exactly at
    // cursor; otherwise it may begin further on. With "V(?1*)" and "V(n1)", the run "V(" moves
    // cursor to 2, '?' takes "n", "1" must stand at 3, and ")" is searched for from 4.
    const char* cursor = name;
    const char* p = filter;
    bool anchored = false;
    for (;;) {
        w = NextWildCard(p);
        // w is never null here: a filter without a wildcard has returned above, and the loop goes
        // round only when another one follows.
        const size_t n = size_t(w - p);
        if (n) {
            if (anchored) {
                if (!RunAt(cursor, p, n)) return false;
            } else {
                const char* at = FindRun(cursor, p, n);
                if (!at) return false;
                cursor = at;
            }
            cursor += n;
        }
        if (*w == '?') {
            if (!*cursor) return false;
            cursor++;
            anchored = true;
        } else {
            anchored = false;
        }
        const char* next = NextWildCard(w + 1);
        if (!next) {
            const char* rest = w + 1;
            const size_t r = std::strlen(rest);
            if (!r) return true;
            return anchored ? RunAt(cursor, rest, r) : FindRun(cursor, rest, r) != nullptr;
        }
        if (*next == '?' && !*cursor) return false;
        p = w + 1;
    }
}

std::string removeAllSpaces(const char* text) {
    std::string out;
    for (char c : TrimmedText(text))
        if (c != ' ' && c != '\t') out += c;
    return out;
}

bool IsInList(const std::vector<std::string>& list, const char* text) {
    if (!text) return false;
    for (const std::string& s : list)
        if (cieq(s.c_str(), text)) return true;
    return false;
}

std::vector<std::string> TraceListNames(CRawSimDataSet* data, const char* filterText, bool asterisksMatch,
                                        uint32_t first) {
    std::vector<std::string> names;
    if (!data || !data->m_nVars) return names;
    const std::string text = TrimmedText(filterText);
    const std::string pattern = text.empty() ? "*" : "*" + text + "*";
    for (uint32_t v = first; v < data->m_nVars; v++) {
        const char* name = data->m_vars[v].displayName ? data->m_vars[v].displayName : "";
        if (asterisksMatch ? NamePassesFilter(name, text.c_str()) : normal::PatternMatch(pattern.c_str(), name))
            names.emplace_back(name);
    }
    return names;
}

std::vector<bool> KeepSelection(const std::vector<std::string>& listed, const std::vector<std::string>& selectedBefore) {
    std::vector<bool> out;
    for (const std::string& name : listed) out.push_back(IsInList(selectedBefore, name.c_str()));
    return out;
}

std::vector<bool> InitialSelection(const sPane* pane, const std::vector<std::string>& listed) {
    std::vector<bool> out(listed.size(), false);
    for (size_t i = 0; pane && i < listed.size(); i++)
        for (int k = 0; k < pane->m_Ntraces && !out[i]; k++) out[i] = cieq(TraceText(pane->m_traces[k]), listed[i].c_str());
    return out;
}

std::string AppendClickedName(const std::string& field, const char* name) {
    std::string out = field;
    if (!out.empty() && !std::strchr("*+-/", out.back())) out += ' ';
    return out + (name ? name : "");
}

TraceExpressions CheckTraceExpressions(CRawSimDataSet* data, const char* field) {
    TraceExpressions r;
    const std::string text = TrimmedText(field);
    if (text.empty() || !data) return r;
    int n = 0;
    char** parts = BreakLineIntoExpressions(text.c_str(), &n);
    // offset is where the current part starts in the trimmed text. It sums the raw part lengths,
    // blanks included, so the parts must follow one another without gaps. With the parts "V(a) "
    // and "V(x)", a failure in the second selects 4 characters from 5.
    size_t offset = 0;
    r.status = 1;
    for (int i = 0; i < n; i++) {
        const char* e = parts[i];
        char* err;
        if (data->IsComplex()) {
            CCplxExpression expr;
            err = expr.Compile(e, data, false);
        } else {
            CRealExpression expr;
            err = expr.Compile(e, data, data->IsQuadratic(), data->IsNoiseAnal(), false);
        }
        if (err) {
            r.status = -1;
            r.error = err;
            std::free(err);
            size_t len = std::strlen(e);
            while (len && (e[len - 1] == ' ' || e[len - 1] == '\t')) len--;
            r.selectFrom = offset, r.selectLength = len;
            r.expressions.clear();
            // A break instead of a return, so that the parts and their array are still freed
            // below.
            break;
        }
        r.expressions.push_back(removeAllSpaces(e));
        offset += std::strlen(e);
    }
    for (int i = 0; i < n; i++) std::free(parts[i]);
    std::free(parts);
    if (r.status == 1 && r.expressions.empty()) r.status = 0;
    return r;
}
