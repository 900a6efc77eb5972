/*
 * Edits a netlist held as a singly linked chain of cards, and lists it in a tidied form. The
 * routines that unlink or insert cards treat the first card as a fixed head, so the caller's deck
 * pointer stays valid. Cards taken out come back in reverse deck order, and ConsolodateSteps
 * depends on that when it merges them. A card is disabled by writing '*' over its first character,
 * which makes it a comment that StripComments deletes. Each card owns its line as heap text, so a
 * rewrite frees the old line, while the listing helpers return static buffers.
 */
#include "spice/shared/deck/decktext.h"

#include <cstdlib>
#include <cstring>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"

namespace {

inline bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
// Blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps the .subckt/.ends nesting depth of a walk over the top level of a deck. Returns the
// depth after the card; a .ends at depth 0 leaves it at 0.
int NextDepth(const char* text, int depth) {
    if (text[0] != '.') return depth;  // neither ".subckt" nor ".ends"
    if (ciprefix(".subckt", text)) return depth + 1;
    if (ciprefix(".ends", text) && depth > 0) return depth - 1;
    return depth;
}

// The card must already be unlinked, because nextcard is not followed or repaired.
void FreeCard(sCard* card) {
    free(card->line);
    free(card->error);
    free(card);
}

}  // namespace

// ---- Taking cards out ---------------------------------------------------------------------

sCard* GetTheseCards(sCard* deck, const char* prefixText) {
    if (!deck || !deck->nextcard) return nullptr;
    // Cards are pushed on the front of this chain, so matches A, B, C in the deck return as C, B,
    // A.
    sCard* taken = nullptr;
    int depth = 0;
    sCard* prev = deck;
    for (sCard* c = deck->nextcard; c;) {
        sCard* next = c->nextcard;
        char* text = c->line;
        // Every prefix asked for is a dot card's, as are ".subckt" and ".ends".
        if (text && (text[0] == '.' || prefixText[0] != '.')) {
            if (ciprefix(".subckt", text)) {
                ++depth;
            } else if (ciprefix(".ends", text)) {
                // A .ends with no open .subckt is turned into a comment, so depth never goes
                // negative and the card no longer matches a dot prefix.
                if (depth == 0) {
                    QuietSpiceLog("Stray \".ends\" card: %s\n", text);
                    text[0] = '*';
                } else {
                    --depth;
                }
            }
            // Depth already includes the current card, so a .subckt line counts as inside its own
            // definition. Cards within definitions stay in the deck.
            if (depth == 0 && ciprefix(prefixText, text)) {
                // After an unlink prev stays where it is, because it is still the card before
                // next.
                prev->nextcard = next;
                c->nextcard = taken;
                taken = c;
                c = next;
                continue;
            }
        }
        prev = c;
        c = next;
    }
    return taken;
}

bool IsDotTempDelimiter(int c) {
    // Zero is excluded explicitly, since strchr would find the string's own terminator and the
    // delimiter loop in ConvertDotTemp would run past the end.
    return c != 0 && std::strchr(":`~!@#^&\\'\"?<>()=,\t ", c) != nullptr;
}

// Turns ".temp 27" into ".option temp=27", and ".temp 0 50 100" into a ".step temp list" card
// holding all three values. The match is for lower case only. The result is heap text the caller
// owns; null means the card is not a .temp card or has no value, and should be kept as it is.
char* ConvertDotTemp(const char* text) {
    if (!text || std::strncmp(text, ".temp", 5) != 0) return nullptr;
    // Steps over the rest of the keyword first, so a longer word such as ".temperature" works as
    // well.
    const char* p = text + 5;
    while (*p && !IsDotTempDelimiter(static_cast<unsigned char>(*p))) ++p;
    while (IsDotTempDelimiter(static_cast<unsigned char>(*p))) ++p;
    DString first;
    first.Set(GetField(&p));
    if (first.m_len == 0) return nullptr;
    // Another value follows: a list of temperatures to step over.
    const char* q = p;
    while (*q == ' ' || (*q >= '\t' && *q <= '\r')) ++q;
    DString out;
    if (IsDigit(*q) || *q == '+' || *q == '-' || *q == '.') {
        out.Set(".step temp list ");
        out.Cat(first.str());
        out.Cat(' ');
        out.Cat(p);
    } else {
        out.Set(".option temp=");
        out.Cat(first.str());
    }
    return out.TakeRAM();
}

sCard* GetSTEPcards(sCard* deck) {
    if (!deck || !deck->nextcard) return nullptr;
    sCard* taken = nullptr;
    int depth = 0;
    sCard* prev = deck;
    for (sCard* c = deck->nextcard; c;) {
        // Conversion comes before the .step test, so a temperature list is picked up as a .step
        // card in this same pass. A single temperature stays in the deck as an .option card, where
        // FindTemp can find it.
        if (char* converted = ConvertDotTemp(c->line)) {
            free(c->line);
            c->line = converted;
            // Text after a line feed becomes a card of its own right behind this one, so that each
            // card holds a single line.
            if (char* lf = std::strchr(converted, '\n')) {
                *lf = '\0';
                sCard* extra = static_cast<sCard*>(tmalloc(sizeof(sCard)));
                extra->line = copy(lf + 1);
                extra->linenum = 0;
                extra->fromLib = c->fromLib;
                extra->nextcard = c->nextcard;
                c->nextcard = extra;
            }
        }
        // Read only after the conversion, so a card just split off is the next one visited.
        sCard* next = c->nextcard;
        const char* text = c->line ? c->line : "";
        depth = NextDepth(text, depth);
        if (depth == 0 && text[0] == '.' && ciprefix(".step", text)) {
            prev->nextcard = next;
            c->nextcard = taken;
            taken = c;
        } else {
            prev = c;
        }
        c = next;
    }
    return taken;
}

// Expects a chain from GetSTEPcards. The first card receives the merged text and keeps its place;
// the others stay linked with a null line, so later walks must allow for that.
void ConsolodateSteps(sCard* chain) {
    if (!chain || !chain->line) return;
    // Skips the five characters of ".step"; a card with nothing after them contributes an empty
    // text.
    auto tail = [](const char* text) { return std::strlen(text) > 5 ? text + 5 : ""; };
    DString merged;
    merged.Set(tail(chain->line));
    for (sCard* c = chain->nextcard; c; c = c->nextcard) {
        if (!c->line) continue;
        // Prepending undoes the reversed chain. For deck cards ".step a" and ".step b" the chain
        // is b, a, and the text grows from " b" to " a b" and finally ".step a b".
        merged.Prepend(tail(c->line));
        free(c->line);
        c->line = nullptr;
    }
    merged.Prepend(".step");
    free(chain->line);
    chain->line = merged.TakeRAM();
}

// ---- Temperature --------------------------------------------------------------------------

double FindTemp(const sCard* deck) {
    // 27 degrees is the default, used whenever no options card gives a plain number.
    if (!deck) return 27.0;
    for (const sCard* c = deck->nextcard; c; c = c->nextcard) {
        const char* p = c->line;
        if (!p) continue;
        while (IsBlankOrTab(*p)) ++p;
        // The four characters cover both .option and .options, in lower case only.
        if (*p != '.' || std::strncmp(p, ".opt", 4) != 0) continue;
        while (*p && !IsWhite(*p)) ++p;
        while (IsWhite(*p)) ++p;
        const char* q = std::strstr(p, "temp");
        if (!q) continue;
        while (*q && !IsWhite(*q) && *q != '=') ++q;
        while (IsBlankOrTab(*q) || *q == '=') ++q;
        while (*q == '+' || *q == '{') ++q;
        // For ".options temp = {-40}" the skips above end at "-40". When the value starts with a
        // name instead, the search goes on to the next card, so the first numeric value in deck
        // order wins.
        if (*q == '-' || *q == '.' || IsDigit(*q)) return StrtodC(q, nullptr);
    }
    return 27.0;
}

// ---- Library, comment and coupling cards --------------------------------------------------

void RemoveLibGlobalScopeStuff(sCard* deck) {
    int depth = 0;
    for (sCard* c = deck; c; c = c->nextcard) {
        char* text = c->line;
        // Only cards that came from a library are touched, and their .model cards survive at any
        // depth.
        if (!c->fromLib || !text || std::strncmp(text, ".model", 6) == 0) continue;
        const bool ends = std::strncmp(text, ".ends", 5) == 0;
        if (std::strncmp(text, ".subckt", 7) == 0)
            ++depth;
        else if (ends && depth > 0)
            --depth;
        // Depth is already 0 at the .ends that closes a definition, so it needs the separate test;
        // otherwise the subcircuit would lose its last line.
        if (depth == 0 && !ends && text[0]) text[0] = '*';
    }
}

void StripComments(sCard* deck) {
    if (!deck) return;
    bool removed = true;
    while (removed) {
        removed = false;
        // The first card only serves as an anchor and is kept even when it begins with '*'.
        sCard* prev = deck;
        for (sCard* c = deck->nextcard; c;) {
            sCard* next = c->nextcard;
            if (c->line && c->line[0] == '*') {
                prev->nextcard = next;
                FreeCard(c);
                removed = true;
            } else {
                prev = c;
            }
            c = next;
        }
    }
}

// Counts the fields after the name that begin with 'l', stopping at the first that does not: "k1
// L1 L2 L3 0.9" gives 3. At the end of the text the empty field stops the loop.
int NumberCoupledInd(const char* text) {
    if (!text) return 0;
    const char* p = text;
    GetField(&p);
    int n = 0;
    for (;;) {
        const char* f = GetField(&p);
        if (f[0] != 'l' && f[0] != 'L') break;
        ++n;
    }
    return n;
}

// Replaces a coupling of more than two inductors by one card per pair, n(n-1)/2 in all. "k1 L1 L2
// L3 0.9" becomes k1_A0 for L1 L2, k1_A1 for L1 L3 and k1_A2 for L2 L3, each with the coefficient
// 0.9. Cards with exactly two inductors keep their text and name.
void ProcessMutualInductanceCards(sCard* deck) {
    if (!deck) return;
    for (sCard* c = deck->nextcard; c; c = c->nextcard) {
        if (!c->line || c->line[0] != 'k') continue;
        const int n = NumberCoupledInd(c->line);
        if (n == 2) continue;
        if (n < 2) {
            SpiceError("Mutual Inductance card missing coupled inductor: %s", c->line);
            continue;  // no run armed: leave the card as it is
        }
        const char* p = c->line;
        DString name;
        name.Set(GetField(&p));
        // Names and coefficient are copied out because c->line is freed when the first pair
        // replaces it, while later pairs still need them.
        char** inductors = static_cast<char**>(tmalloc(sizeof(char*) * size_t(n)));
        for (int i = 0; i < n; ++i) inductors[i] = copy(GetField(&p));
        DString tailText;
        tailText.Set(p);  // the coefficient with its own leading white space

        sCard* after = c->nextcard;
        sCard* last = c;
        int k = 0;
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j, ++k) {
                DString text;
                text.Format("%s_A%d %s %s %s", name.str(), k, inductors[i], inductors[j],
                            tailText.str());
                // The first pair reuses the original card, so the link from the card before it
                // stays good.
                if (k == 0) {
                    free(c->line);
                    c->line = text.TakeRAM();
                    continue;
                }
                sCard* pair = static_cast<sCard*>(tmalloc(sizeof(sCard)));
                pair->linenum = c->linenum;
                pair->fromLib = c->fromLib;
                pair->line = text.TakeRAM();
                pair->error = nullptr;
                last->nextcard = pair;
                last = pair;
            }
        }
        last->nextcard = after;
        for (int i = 0; i < n; ++i) free(inductors[i]);
        free(inductors);
        // Moves past the new cards, so the walk continues with the card that followed the
        // original.
        c = last;
    }
}

// ---- Options-line white space -------------------------------------------------------------

bool MissingEqualSign(const char* text) {
    if (!text) return false;
    while (IsBlankOrTab(*text)) ++text;
    // The end of the text is tested first, because strchr would also match the terminator and
    // report a value where there is none.
    return *text && std::strchr("+-.0123456789{}", *text) != nullptr;
}

// Works in place, which is possible because the text never grows and w never overtakes r. "a = 1 b
// = 2" becomes "a=1 b=2"; blanks not next to an '=' keep their number.
void PreConditionWhiteSpace(char* text) {
    if (!text) return;
    for (char* p = text; *p; ++p)
        if (*p == '\t') *p = ' ';
    char* w = text;
    for (const char* r = text; *r;) {
        if (*r == ' ') {
            const char* run = r;
            while (*r == ' ') ++r;
            // Blanks right after an '=' or right before one go.
            if (*r == '=' || (w > text && w[-1] == '=')) continue;
            while (run < r) *w++ = *run++;
            continue;
        }
        *w++ = *r++;
    }
    *w = '\0';
}

// ---- Listing ------------------------------------------------------------------------------

namespace {

// The text without the spans between 0xAB and 0xBB (nesting, markers included); a 0xBB
// outside any span is dropped too.
const char* QuellGermanDoubleQuotes(const char* text) {
    if (!std::strchr(text, '\xab') && !std::strchr(text, '\xbb')) return text;
    // The result lives until the next call. Text after an opening marker that is never closed is
    // dropped to the end.
    static DString out;
    out.Set("");
    int depth = 0;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == 0xAB) {
            ++depth;
        } else if (c == 0xBB) {
            if (depth > 0) --depth;
        } else if (depth == 0) {
            out.Cat(*p);
        }
    }
    return out.str();
}

// Every run of white space shrinks to its first character.
const char* CollapseWhiteSpace(const char* text) {
    static DString out;
    out.Set("");
    for (const char* p = text; *p; ++p) {
        if (IsWhite(*p) && p > text && IsWhite(p[-1])) continue;
        out.Cat(*p);
    }
    return out.str();
}

// Removes the blank of every occurrence of the two-character pair (the blank first when
// blankFirst, else second), left to right. Returns the text itself when nothing matches.
const char* DropBlank(DString& out, const char* text, char other, bool blankFirst) {
    const char pair[3] = {blankFirst ? ' ' : other, blankFirst ? other : ' ', '\0'};
    if (!std::strstr(text, pair)) return text;
    DString result;
    // One pass removes a single blank per pair, which is enough for blanks because
    // CollapseWhiteSpace has already shortened each run to one character.
    for (const char* p = text; *p;) {
        if (p[0] == pair[0] && p[1] == pair[1]) {
            result.Cat(other);
            p += 2;
        } else {
            result.Cat(*p++);
        }
    }
    out = static_cast<DString&&>(result);
    return out.str();
}

const char* TuckWhiteSpace2(const char* text) {
    static DString out;
    return DropBlank(out, text, ')', true);
}
const char* TuckWhiteSpace3(const char* text) {
    static DString out;
    return DropBlank(out, text, '(', false);
}
const char* TuckWhiteSpace4(const char* text) {
    static DString out;
    return DropBlank(out, text, '=', true);
}
// Applies the four removals in turn: before ')', after '(', before '=' and after '='. For example
// "v ( a ) = 1" becomes "v (a)=1", with the blank before '(' kept.
const char* TuckWhiteSpace(const char* text) {
    static DString out;
    text = TuckWhiteSpace4(TuckWhiteSpace3(TuckWhiteSpace2(text)));
    return DropBlank(out, text, '=', false);
}

}  // namespace

// Gives the card as it is listed and leaves the deck text alone; null is treated as empty. The
// static buffer is overwritten by the next call, so a caller that needs two cards at once must
// copy the first.
const char* PalatableCard(const char* text) {
    static DString out;
    out.Set(TuckWhiteSpace(CollapseWhiteSpace(QuellGermanDoubleQuotes(text ? text : ""))));
    return out.str();
}

// Writes to the stream, or to the log when stream is null. Cards whose line was cleared are
// skipped.
void inp_list(FILE* stream, const sCard* deck) {
    for (const sCard* c = deck; c; c = c->nextcard) {
        const char* text = c->line;
        if (!text) continue;
        // The letter test ends the match at ".end", so ".ends" cards are still listed.
        if (ciprefix(".end", text) && !IsAlpha(static_cast<unsigned char>(text[4]))) continue;
        if (ciprefix(",model", text) || ciprefix(".param", text) || ciprefix(".func", text))
            continue;
        const char* listed = PalatableCard(text);
        if (stream)
            fputs(listed, stream);
        else
            QuietSpiceLogII(listed);
        if (c->error) {
            if (stream)
                fprintf(stream, ";--> %s", c->error);
            else
                SpiceLog(";--> %s", c->error);
            const size_t n = std::strlen(c->error);
            // An error text may bring its own line feed, so one is added only when it is absent.
            // The test for zero length must come first to keep the index valid.
            if (n == 0 || c->error[n - 1] != '\n') {
                if (stream)
                    fputc('\n', stream);
                else
                    QuietSpiceLog("\n");
            }
        } else if (stream) {
            fputc('\n', stream);
        } else {
            QuietSpiceLog("\n");
        }
    }
}

// ---- Status texts -------------------------------------------------------------------------

char* readingStatusBar() {
    // The text sits in the shared StatusBuffer, so it lasts only until the next status text is
    // written.
    snprintf(StatusBuffer, sizeof StatusBuffer, "Reading netlist...");
    return StatusBuffer;
}

char* expandingStatusBar() {
    snprintf(StatusBuffer, sizeof StatusBuffer, "Expanding subcircuits...");
    return StatusBuffer;
}

// Returns the one-based position of the command in kWords, or 0 when there is none: ".tran 1m"
// gives 5 and ",ac" gives 1. A second dot is skipped only after a first dot, so "..op" gives 4.
int AnalysisCommand(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
    if (*p != '.' && *p != ',') return 0;
    ++p;
    if (p[-1] == '.' && *p == '.') ++p;
    const char* word = GetFieldSemicolon(&p);
    if (!word) return 0;
    // The order fixes the numbers returned, so a new word belongs at the end, with the loop bound
    // raised to match.
    static const char* const kWords[] = {"ac", "dc", "noise", "op", "tran", "tf"};
    for (int i = 0; i < 6; i++)
        if (cieq(word, kWords[i])) return i + 1;
    return 0;
}
