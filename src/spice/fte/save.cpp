/*
 * Keeps the list of save requests and brings signal names to a common form. ft_dotsaves gathers
 * names from the circuit's .save, .probe and .print commands, strips their wrappers, sorts them,
 * drops duplicates and hands them through gettoks to com_save, which appends to SaveDB.
 * ft_getSaves and ft_getSaveVetos read that list, split by a leading '^', until DestroySaves
 * empties it. saveCmp defines both the order and what counts as a duplicate.
 */
#include "spice/precision.h"

#include "spice/fte/save.h"

#include <cstdlib>
#include <cstring>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

sSaveRequest* SaveDB = nullptr;

namespace {

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
inline bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Compares the unsigned integers written at a and b by value, whatever their length.
int CompareNumbers(const char* a, const char* b) {
    while (*a == '0' && IsDigit(a[1])) ++a;
    while (*b == '0' && IsDigit(b[1])) ++b;
    size_t na = 0, nb = 0;
    while (IsDigit(a[na])) ++na;
    while (IsDigit(b[nb])) ++nb;
    // With leading zeros gone, more digits means a larger number: 007 against 12 is one digit
    // against two. Nothing is converted, so long numbers cannot overflow.
    if (na != nb) return na < nb ? -1 : 1;
    for (size_t i = 0; i < na; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// Expects both subtrees of root to be heaps already, with the largest name on top, and looks at
// nothing from index n on.
void SiftDown(char** a, size_t root, size_t n) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && saveCmp(a[child], a[child + 1]) < 0) ++child;
        if (saveCmp(a[root], a[child]) >= 0) return;
        char* t = a[root];
        a[root] = a[child];
        a[child] = t;
        root = child;
    }
}

void HeapSortNames(char** a, size_t n) {
    // Also keeps n - 1 below from wrapping round when n is 0.
    if (n < 2) return;
    for (size_t i = n / 2; i-- > 0;) SiftDown(a, i, n);
    for (size_t end = n - 1; end > 0; --end) {
        char* t = a[0];
        a[0] = a[end];
        a[end] = t;
        SiftDown(a, 0, end);
    }
}

// A growing array of owned names.
struct NameList {
    char** names = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    // Takes ownership of name, which the destructor frees. The capacity goes 512, 1024, 2048 and
    // so on.
    void Add(char* name) {
        if (count == capacity) {
            capacity = capacity ? 2 * capacity : 512;
            names = static_cast<char**>(trealloc(names, capacity * sizeof(char*)));
        }
        names[count++] = name;
    }
    ~NameList() {
        for (size_t i = 0; i < count; ++i) free(names[i]);
        free(names);
    }
};

// Keeps the text of names[i] from offset start up to the closing character (or the end).
bool KeepInside(char*& name, size_t start, char close) {
    // inner points into the old name, so the new text must be complete before that is freed.
    // "v(out)" with start 2 gives "out"; whatever follows the closing character is dropped.
    const char* inner = name + start;
    const char* end = std::strchr(inner, close);
    DString kept;
    kept.Set("");
    for (const char* p = inner; *p && p != end; ++p) kept.Cat(*p);
    char* text = kept.TakeRAM();
    if (!text) text = copy("");
    free(name);
    name = text;
    return true;
}

// One round of the reductions of "v(x)", "(x)" and "[x]"; with commas, a name holding ','
// is cut there and the rest is appended as a name of its own. True when anything changed.
bool ReduceNames(NameList& list, bool commas) {
    // The order lets one round undo nested wrappers: "v((a))" becomes "(a" and then "a".
    bool changed = false;
    for (size_t i = 0; i < list.count; ++i)
        if (ciprefix("v(", list.names[i])) changed |= KeepInside(list.names[i], 2, ')');
    for (size_t i = 0; i < list.count; ++i)
        if (list.names[i][0] == '(') changed |= KeepInside(list.names[i], 1, ')');
    for (size_t i = 0; i < list.count; ++i)
        if (list.names[i][0] == '[') changed |= KeepInside(list.names[i], 1, ']');
    if (commas) {
        for (size_t i = 0; i < list.count; ++i) {  // names appended here are cut in turn
            char* comma = std::strchr(list.names[i], ',');
            if (!comma) continue;
            *comma = '\0';
            // Add may move the array of pointers, but comma points into the string itself, which
            // stays where it is.
            list.Add(copy(comma + 1));
            changed = true;
        }
    }
    return changed;
}

}  // namespace

void com_save(sWordlist* words) {
    sSaveRequest** tail = &SaveDB;
    while (*tail) tail = &(*tail)->next;
    for (sWordlist* w = words; w; w = w->wl_next) {
        if (!w->wl_word) continue;
        // next is not set here, so the end of the list relies on tmalloc returning zeroed memory.
        sSaveRequest* r = static_cast<sSaveRequest*>(tmalloc(sizeof(sSaveRequest)));
        r->text = copy(cp_unquote(w->wl_word));
        *tail = r;
        tail = &r->next;
    }
}

namespace {

// The array is new, but its strings still belong to SaveDB and die with DestroySaves; a veto
// points one past the '^', so it can't be freed by itself. With no match *out is left untouched,
// so go by the count.
int CollectSaves(char*** out, bool vetoes) {
    int n = 0;
    for (const sSaveRequest* r = SaveDB; r; r = r->next)
        if ((r->text[0] == '^') == vetoes) ++n;
    if (n == 0) return 0;
    char** list = static_cast<char**>(tmalloc(sizeof(char*) * size_t(n)));
    int i = 0;
    for (const sSaveRequest* r = SaveDB; r; r = r->next)
        if ((r->text[0] == '^') == vetoes) list[i++] = vetoes ? r->text + 1 : r->text;
    *out = list;
    return n;
}

}  // namespace

int ft_getSaves(char*** out) { return CollectSaves(out, false); }
int ft_getSaveVetos(char*** out) { return CollectSaves(out, true); }

void DestroySaves() {
    while (SaveDB) {
        sSaveRequest* next = SaveDB->next;
        free(SaveDB->text);
        free(SaveDB);
        SaveDB = next;
    }
}

void ft_dotsaves() {
    if (!ft_curckt) return;
    NameList list;
    for (const sWordlist* w = ft_curckt->ci_commands; w; w = w->wl_next) {
        const char* command = w->wl_word;
        if (!command || !(ciprefix(".save", command) || ciprefix(".probe", command) ||
                          ciprefix(".print", command)))
            continue;
        // TuckWhiteSpace edits in place, so it gets a copy and the circuit's command stays as it
        // was.
        char* text = copy(command);
        TuckWhiteSpace(text);
        const char* p = text;
        while (*p && !IsWhite(*p)) ++p;
        while (IsWhite(*p)) ++p;
        while (char* name = gettok(&p)) list.Add(name);
        free(text);
    }
    if (list.count == 0) return;

    for (int round = 0; round < 5; ++round)
        if (!ReduceNames(list, true)) break;

    // Sorting puts equal names side by side, which is why the loop below need only compare with
    // the last name kept.
    HeapSortNames(list.names, list.count);
    DString joined;
    const char* previous = nullptr;
    for (size_t i = 0; i < list.count; ++i) {
        if (previous && saveCmp(previous, list.names[i]) == 0) continue;
        if (!*list.names[i]) continue;  // "v()" leaves nothing to save
        if (joined.m_len) joined.Cat(' ');
        joined.Cat(list.names[i]);
        previous = list.names[i];
    }
    sWordlist* words = gettoks(joined.str());
    com_save(words);
    wl_free(words);
}

// Turns "v( a , b )" into "v(a,b)"; white space elsewhere is kept in full. The write position
// never passes the read position, so no second buffer is needed.
void TuckWhiteSpace(char* text) {
    if (!text) return;
    char* w = text;
    for (const char* r = text; *r;) {
        if (IsWhite(*r)) {
            const char* run = r;
            while (IsWhite(*r)) ++r;
            const bool afterOpen = w > text && std::strchr("(,[", w[-1]);
            // strchr also finds the terminating zero, so without the test of *r trailing white
            // space would count as standing before a bracket.
            const bool beforeClose = *r && std::strchr("),]", *r);
            if (!afterOpen && !beforeClose)
                while (run < r) *w++ = *run++;
            continue;
        }
        *w++ = *r++;
    }
    *w = '\0';
}

sWordlist* gettoks(const char* text) {
    sWordlist* head = nullptr;
    sWordlist* last = nullptr;
    const char* p = text;
    while (const char* token = parseTok(&p)) {
        char* word;
        if (std::strchr(token, '(')) {
            word = copy(token);
        } else {
            // "V1#branch" becomes "I(V1)" and then "i(v1)", while a token that already has a
            // bracket keeps its case.
            word = copy(FromPoundBranch(token));
            strtolower(word);
        }
        sWordlist* node = static_cast<sWordlist*>(tmalloc(sizeof(sWordlist)));
        node->wl_word = word;
        node->wl_prev = last;
        if (last)
            last->wl_next = node;
        else
            head = node;
        last = node;
    }
    return head;
}

const char* FromPoundBranch(const char* name) {
    if (!name) return name;
    const char* hash = std::strrchr(name, '#');
    if (!hash || std::strcmp(hash, "#branch") != 0) return name;
    // Two buffers in turn let saveCmp hold two converted names at once; a third conversion
    // overwrites the first.
    static DString buffers[2];
    static int which = 0;
    DString& out = buffers[which];
    which ^= 1;
    out.Set("I(");
    for (const char* p = name; p < hash; ++p) out.Cat(*p);
    out.Cat(')');
    return out.str();
}

bool isCurrent(const char* name) {
    if (!name) return false;
    if (ciprefix("i(", name)) return true;
    const size_t n = std::strlen(name);
    return n >= 7 && std::strcmp(name + n - 7, "#branch") == 0;
}

int saveCmp(const char* a, const char* b) {
    a = FromPoundBranch(a);
    b = FromPoundBranch(b);
    const bool ca = isCurrent(a), cb = isCurrent(b);
    // Currents sort after all other names.
    if (ca != cb) return ca ? 1 : -1;
    for (size_t i = 0;; ++i) {
        const char x = a[i], y = b[i];
        if (x == y) {
            if (!x) return 0;
            // Numbers are compared from their first digit. For n100 and n12, waiting for the first
            // difference would set "00" against "2" and put n100 first.
            if (IsDigit(x) && (i == 0 || !IsDigit(a[i - 1]))) {
                if (int c = CompareNumbers(a + i, b + i)) return c;
            }
            continue;
        }
        if (IsDigit(x) && IsDigit(y))
            if (int c = CompareNumbers(a + i, b + i)) return c;
        // Numbers of equal value but different spelling, such as 007 and 7, are told apart here by
        // their text.
        const int d = std::strcmp(a + i, b + i);
        return d < 0 ? -1 : (d > 0 ? 1 : 0);
    }
}

void cleanupwavenames(char** names, int* count) {
    NameList list;
    list.names = names;
    list.count = size_t(*count);
    list.capacity = list.count;
    // Without comma cutting nothing is appended, so the caller's array is never reallocated and
    // *count stays right; single names are still freed and replaced.
    for (int round = 0; round < 5; ++round)
        if (!ReduceNames(list, false)) break;
    // The array still belongs to the caller.
    list.names = nullptr;
    list.count = 0;
}

// A quoted string may hold white space and, if never closed, runs to the end of the text. The
// caller owns the result, which is "" at the end of the text as well as for empty quotes, so the
// end must be told from the cursor.
char* GetString(const char** cursor) {
    const char* p = *cursor;
    while (IsWhite(*p)) ++p;
    DString out;
    out.Set("");
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') out.Cat(*p++);
        if (*p == '"') ++p;
    } else {
        while (*p && !IsWhite(*p)) out.Cat(*p++);
    }
    *cursor = p;
    char* text = out.TakeRAM();
    return text ? text : copy("");
}

}  // namespace SPICE_NS
