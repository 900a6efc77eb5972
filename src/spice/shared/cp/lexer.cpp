// The options-line lexer and word lists.
#include <cstdlib>
#include <cstring>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spicelog.h"

namespace {

// Both limits count characters. A word is cut as soon as it holds 1023, and reading stops with a
// warning at the 1024th counted character of the line.
constexpr unsigned kMaxWord = 1023;
constexpr unsigned kMaxLine = 1023;

// '&', ';', '<' and '>' form one-character words and break words on both sides.
inline bool IsBreak(char c) { return c == '&' || c == ';' || c == '<' || c == '>'; }

// Sets only the word. The null links that end a list come from tmalloc, which this code relies on
// to return zeroed memory.
sWordlist* NewWord(const char* text) {
    sWordlist* w = static_cast<sWordlist*>(tmalloc(sizeof(sWordlist)));
    w->wl_word = copy(text);
    return w;
}

struct Builder {
    sWordlist* head = nullptr;
    sWordlist* tail = nullptr;
    DString word;

    void Push(const char* text) {
        sWordlist* w = NewWord(text);
        if (tail) {
            tail->wl_next = w;
            w->wl_prev = tail;
        } else {
            head = w;
        }
        tail = w;
    }
    // An empty word is never pushed, so a run of blanks makes no words. A quoted empty string
    // still does, because its quotes are part of the word.
    void End() {
        if (word.m_len) {
            Push(word.str());
            word.Set("");
        }
    }
};

}  // namespace

// An '=' gets no special treatment here: "reltol=1e-3 abstol = 1n" gives the words "reltol=1e-3",
// "abstol", "=" and "1n", and cp_setparse sorts out the spellings.
sWordlist* cp_lexer(const char* text) {
    if (!text) text = "";
    if (*text == '#') return nullptr;
    Builder b;
    b.word.Set("");
    int depth = 0;
    unsigned read = 0;
    // Adds c to the current word, ending the word when it reaches the length limit.
    auto add = [&](char c) {
        b.word.Cat(c);
        if (b.word.m_len >= kMaxWord) {
            SpiceLog("Warning: word too long.\n");
            b.End();
        }
    };
    const char* s = text;
    while (*s && *s != '\n') {
        if (++read > kMaxLine) {
            SpiceLog("Warning: line too long.\n");
            break;
        }
        char c = *s;
        if (c == ' ' || c == '\t') {
            b.End();
            ++s;
        } else if (c == '"' || c == '\'' || c == '`') {
            // A quoted run joins the current word with both its quotes, blanks included.
            add(c);
            ++s;
            while (*s && *s != c && *s != '\n') {
                if (++read > kMaxLine) break;
                add(*s++);
            }
            if (*s == c) {
                add(c);
                ++s;
            }
            if (read > kMaxLine) {
                SpiceLog("Warning: line too long.\n");
                break;
            }
        } else if (c == '(') {
            ++depth;
            add(c);
            ++s;
        } else if (c == ')') {
            // An unmatched ')' takes depth below zero, which the comma test still counts as
            // outside parentheses.
            --depth;
            add(c);
            ++s;
        } else if (c == ',' && depth < 1 && b.word.m_len) {
            b.End();
            // A '<' straight after '$' does not break, so "$<" stays inside its word.
            ++s;
        } else if (IsBreak(c) && !(c == '<' && b.word.m_len &&
                                   b.word.m_str[b.word.m_len - 1] == '$')) {
            b.End();
            char one[2] = {c, 0};
            b.Push(one);
            ++s;
        } else {
            add(c);
            ++s;
        }
    }
    b.End();
    if (!b.head) b.head = static_cast<sWordlist*>(tmalloc(sizeof(sWordlist)));
    return b.head;
}

void wl_free(sWordlist* list) {
    while (list) {
        sWordlist* next = list->wl_next;
        free(list->wl_word);
        free(list);
        list = next;
    }
}

// The list b must be passed by its first node, since that node's wl_prev is overwritten. Nodes are
// linked, not copied, so freeing the result frees both lists.
sWordlist* wl_append(sWordlist* a, sWordlist* b) {
    if (!a) return b;
    if (!b) return a;
    sWordlist* last = a;
    while (last->wl_next) last = last->wl_next;
    last->wl_next = b;
    b->wl_prev = last;
    return a;
}

void wl_print(sWordlist* list) {
    if (StepBeforeLast()) return;
    for (sWordlist* w = list; w; w = w->wl_next) {
        if (w->wl_word) Fputs(w->wl_word);
        if (w->wl_next) Putc(' ');
    }
}

char* cp_unquote(char* word) {
    if (!word) return word;
    // The length before the move equals the remaining characters plus the terminator, so the null
    // moves along too. A word that is a single quote ends up empty.
    if (*word == '"') memmove(word, word + 1, strlen(word));
    size_t n = strlen(word);
    if (n && word[n - 1] == '"') word[n - 1] = 0;
    return word;
}

void mnl_free(sModelNameList* list) {
    while (list) {
        sModelNameList* next = list->next;
        free(list->modelName);
        free(list->subcktName);
        free(list);
        list = next;
    }
}
