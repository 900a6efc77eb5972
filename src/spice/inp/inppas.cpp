// Deck passes 0 and 1 and the .savebias requests.
#include "spice/precision.h"

#include "spice/inp/inppas.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/inp/inpdotneeds.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/reader/reader.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

// Rewrites the card list in place ahead of element parsing and collects the .savebias requests on
// the circuit. INPpas0 takes out .global and .aliases cards, puts "ako:" references into one form
// and translates the text of E, F, G and H cards. INPpas1 relies on that form: it expands the
// references through FlattenAKOs, then registers the models, looks for duplicate element names and
// parses .savebias. Handled cards are mostly turned into comments rather than unlinked, so the
// list keeps its shape. AddSaveBiasCmd gives each stored request its own heap file name, which is
// why names are freed before the array.
void FreeSaveBiasCmds(sSaveBiasCmd* cmds, int count) {
    for (int i = 0; cmds && i < count; ++i) std::free(cmds[i].fileName);
    std::free(cmds);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Codes 9 to 13 are tab through carriage return. The parameter is unsigned so that bytes above 127
// do not turn negative in the comparison.
bool IsWhite(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p)) ++p;
    return p;
}

const char* SkipWhite(const char* p) {
    while (*p && IsWhite(static_cast<unsigned char>(*p))) ++p;
    return p;
}

const char* SkipField(const char* p) {
    while (*p && !IsWhite(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// The text after the first two fields (".model" and the name) and the white space after.
const char* AfterName(const char* text) {
    // Each skip stops at the terminator, so a card with fewer than three fields yields an empty
    // string, not a read past its end.
    const char* p = SkipField(SkipWhite(text));
    p = SkipField(SkipWhite(p));
    return SkipWhite(p);
}

// A prefix test only: a longer keyword that begins with the same letters also matches. Null text
// gives false.
bool StartsWith(const char* text, const char* start) {
    return text && std::strncmp(text, start, std::strlen(start)) == 0;
}

// Overwrites the first character, so ".global" becomes "*global" and later keyword tests pass the
// card by while it keeps its place in the list. An empty line is left alone, as the write would
// destroy its terminator.
void CommentOut(sCard* card) {
    if (card->line && *card->line) card->line[0] = '*';
}

// The text must not be a view of the old line, which is freed before the copy is made. Callers
// build a separate string first.
void ReplaceText(sCard* card, const std::string& text) {
    std::free(card->line);
    card->line = copy(text.c_str());
}

// "ako : base", "ako: base", "ako :base" all become "ako:base" after the model name.
void NormaliseAko(sCard* card) {
    const char* p = AfterName(card->line);
    if (std::strncmp(p, "ako", 3) != 0) return;
    char c = p[3];
    // What follows "ako" must be a blank, a colon or the end, so a type word that merely starts
    // with these letters is left as it is.
    if (!(c == ' ' || c == '\t' || c == ':' || c == '\0')) return;
    const char* q = SkipBlanks(p + 3);
    bool colon = *q == ':';
    if (colon) q = SkipBlanks(q + 1);
    std::string text(card->line, size_t(p - card->line));
    text += colon ? "ako:" : "ako";
    text += q;
    ReplaceText(card, text);
}

// The first token of a model's type-and-parameters text: up to 15 characters, ended by a
// blank, tab, '(', ')', '=' or ','.
std::string TypeToken(const char* text) {
    // Stops early at 15 characters, so a longer word is cut; AfterTypeToken has no such limit and
    // steps over the whole word. For "nmos(vto=1)" this gives "nmos" and the other "(vto=1)".
    const char* p = SkipBlanks(text);
    std::string token;
    while (*p && !IsBlank(*p) && *p != '(' && *p != ')' && *p != '=' && *p != ',' &&
           token.size() < 15)
        token += *p++;
    return token;
}

// The text after the first token of a type-and-parameters text, blanks skipped.
const char* AfterTypeToken(const char* text) {
    const char* p = SkipBlanks(text);
    while (*p && !IsBlank(*p) && *p != '(' && *p != ')' && *p != '=' && *p != ',') ++p;
    return SkipBlanks(p);
}

// Heap sort of the names (ascending by strcmp).
void SortNames(std::vector<const char*>& a) {
    // Moves the entry at root down until neither child is larger, looking only at the first n
    // entries. This restores the largest-on-top order when both subtrees already have it.
    auto sift = [&a](size_t root, size_t n) {
        for (;;) {
            size_t child = 2 * root + 1;
            if (child >= n) return;
            if (child + 1 < n && std::strcmp(a[child], a[child + 1]) < 0) ++child;
            if (std::strcmp(a[root], a[child]) >= 0) return;
            std::swap(a[root], a[child]);
            root = child;
        }
    };
    size_t n = a.size();
    // Entries from n / 2 on have no children, so building the heap starts at the last parent.
    for (size_t i = n / 2; i-- > 0;) sift(i, n);
    // The largest remaining name goes to the end of the shrinking range. The test precedes the
    // decrement, so zero or one name does no swap and the unsigned index cannot wrap.
    for (size_t end = n; end-- > 1;) {
        std::swap(a[0], a[end]);
        sift(0, end);
    }
}

// The first field of a card as parseTok reads it (up to white space or a comma outside
// parentheses), in place.
std::string_view FirstField(const char* line) {
    // The result points into the card's text and is valid only while that line is neither freed
    // nor replaced. A comma inside parentheses does not end the field: "x(a,b),c" gives "x(a,b)".
    const char* s = line;
    while (*s && IsWhite(static_cast<unsigned char>(*s))) ++s;
    const char* start = s;
    int depth = 0;
    for (; *s && !IsWhite(static_cast<unsigned char>(*s)); ++s) {
        if (*s == '(') ++depth;
        else if (*s == ')') --depth;
        else if (*s == ',' && depth < 1) break;
    }
    return std::string_view(start, size_t(s - start));
}

// Whether two element cards carry the same name, by an open-addressed table of the names.
// A slot holds the name's hash in its high half and its index plus one in the low half, so
// that only names of equal hashes are compared.
bool AnyNameTwice(sCard* deck, int cardCount) {
    // The size stays a power of two so that a mask can replace the remainder, and at least twice
    // the card count so that probing meets an empty slot. 100 cards need 200 slots and get 256.
    size_t size = 64;
    while (size < 2 * size_t(cardCount > 0 ? cardCount : 1)) size *= 2;
    std::vector<std::string_view> names;
    names.reserve(size_t(cardCount > 0 ? cardCount : 0));
    std::vector<uint64_t> slots(size, 0);
    auto hashOf = [](std::string_view name) {
        // The shifts clear the low 32 bits, where the index goes.
        return uint64_t(std::hash<std::string_view>()(name)) >> 32 << 32;
    };
    // Enters a name without looking for an equal one; the caller has done that. Storing the index
    // plus one keeps an occupied slot from being zero, which marks an empty one.
    auto place = [&](uint64_t hash, size_t index) {
        size_t i = size_t(hash >> 32) & (size - 1);
        while (slots[i]) i = (i + 1) & (size - 1);
        slots[i] = hash | uint64_t(index + 1);
    };
    for (sCard* c = deck->nextcard; c; c = c->nextcard) {
        // Element cards are those that start with a lower-case letter; the walk begins after the
        // deck's first card.
        if (!c->line || !(c->line[0] >= 'a' && c->line[0] <= 'z')) continue;
        const std::string_view name = FirstField(c->line);
        if (2 * (names.size() + 1) > size) {  // more names than cards counted: grow
            size *= 2;
            slots.assign(size, 0);
            // A slot's position depends on the table size, so the names gathered so far are all
            // entered again.
            for (size_t k = 0; k < names.size(); k++) place(hashOf(names[k]), k);
        }
        const uint64_t hash = hashOf(name);
        for (size_t i = size_t(hash >> 32) & (size - 1); slots[i]; i = (i + 1) & (size - 1))
            if ((slots[i] >> 32 << 32) == hash && names[uint32_t(slots[i]) - 1] == name)
                return true;
        place(hash, names.size());
        names.push_back(name);
    }
    return false;
}

void CheckDuplicateInstances(sCard* deck, int cardCount) {
    // A set of the names tells whether any name comes twice; only then are they sorted, so
    // that the name reported is the first duplicate in sorted order.
    if (!AnyNameTwice(deck, cardCount)) return;
    // Copies are kept, so a name does not depend on the storage behind the token parseTok
    // returned.
    std::vector<std::string> names;
    names.reserve(size_t(cardCount));
    for (sCard* c = deck->nextcard; c; c = c->nextcard) {
        if (!c->line || !(c->line[0] >= 'a' && c->line[0] <= 'z')) continue;
        const char* cursor = c->line;
        const char* token = parseTok(&cursor);
        if (token) names.emplace_back(token);
    }
    // The pointers are taken only once the list of names is complete: growing it could move the
    // strings and leave earlier pointers dangling.
    std::vector<const char*> sorted;
    sorted.reserve(names.size());
    for (const std::string& n : names) sorted.push_back(n.c_str());
    SortNames(sorted);
    for (size_t i = 1; i < sorted.size(); ++i)
        if (std::strcmp(sorted[i - 1], sorted[i]) == 0) {
            std::string shown = sorted[i];
            // Only the first letter is raised for the message, so "r1" is shown as "R1". One
            // duplicate is reported, then the check ends.
            shown[0] = char(std::toupper(static_cast<unsigned char>(shown[0])));
            SpiceError("Multiple instances of \"%s\"", shown.c_str());
            return;
        }
}

// A leading '~' counts as absolute, so such a path is not joined to the netlist's directory.
bool IsAbsolute(const char* path) { return path && (path[0] == '/' || path[0] == '~'); }

// One .savebias card into a request; false when the card names no file.
bool ParseSaveBias(sCard* card, sSaveBiasCmd* cmd) {
    const char* p = SkipWhite(card->line + std::strlen(".savebias"));
    std::string name;
    // A quoted name may contain blanks. Either quote character ends it, whichever one opened it.
    if (*p == '"' || *p == '\'') {
        ++p;
        while (*p && *p != '"' && *p != '\'') name += *p++;
    } else {
        while (*p && !IsWhite(static_cast<unsigned char>(*p)) && *p != '"' && *p != '\'')
            name += *p++;
    }
    while (*p && (IsWhite(static_cast<unsigned char>(*p)) || *p == '"' || *p == '\'')) ++p;
    if (name.empty()) return false;
    if (!IsAbsolute(name.c_str())) name = JoinPath(TheNetlistDir, name.c_str(), nullptr);
    cmd->fileName = copy(name.c_str());

    bool first = true;
    for (;;) {
        std::string field = GetFieldNoEqual(&p);
        if (field.empty()) break;
        for (char& c : field) c = char(std::tolower(static_cast<unsigned char>(c)));
        bool wasFirst = first;
        first = false;
        // An analysis name counts only as the very first field after the file. This separates the
        // two uses of "dc": in "dc dc=1.5" the first selects the analysis and the second sets dc1
        // to 1.5.
        if (wasFirst && (field == "op" || field == "tran" || field == "dc")) {
            cmd->analysis = field == "op" ? 3 : field == "tran" ? 4 : 2;
            continue;
        }
        if (field == "nosubckt") {
            cmd->flags |= kSaveBiasNoSubckt;
            continue;
        }
        if (field == "internal") {
            cmd->flags |= kSaveBiasInternal;
            continue;
        }
        if (field == "repeat") {
            cmd->flags |= kSaveBiasRepeat;
            continue;
        }
        bool keyed = field == "time" || field == "temp" || field == "step" || field == "dc" ||
                     field == "dc1" || field == "dc2" || field == "dc3";
        if (!keyed) continue;  // unknown fields are ignored
        while (*p && (IsWhite(static_cast<unsigned char>(*p)) || *p == '=')) ++p;
        // The end of the text needs its own test because strchr also finds the terminator and
        // would accept a missing value as numeric.
        if (!*p || !std::strchr("+-.0123456789", *p)) {
            std::string upper = field;
            for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            AddTrash(cmd->fileName);  // SpiceError does not return inside a run
            // The caller frees the file name whatever the result, so the pointer must be cleared
            // once the text has been handed over.
            cmd->fileName = nullptr;
            SpiceError("Bad .savebias syntax: %s\n    Expected a numeric value after \"%s\".",
                       card->line, upper.c_str());
            return false;
        }
        Real value = EngAtof(GetFieldNoEqual(&p));
        if (field == "time") {
            // One number serves as both the first save time and the interval; whether saving
            // repeats is a separate flag.
            cmd->nextTime = value;
            cmd->period = value;
            cmd->flags |= kSaveBiasTimeGiven;
        } else if (field == "temp") {
            // Given in Celsius, stored in kelvin: 27 becomes 300.15.
            cmd->temperature = value + 273.15;
            cmd->flags |= kSaveBiasTempGiven;
        } else if (field == "step") {
            // The fraction is dropped, so 2.9 gives step 2.
            cmd->step = int32_t(value);
            cmd->flags |= kSaveBiasStepGiven;
        } else if (field == "dc" || field == "dc1") {
            cmd->dc1 = value;
            cmd->flags |= kSaveBiasDc1Given;
        } else if (field == "dc2") {
            cmd->dc2 = value;
            cmd->flags |= kSaveBiasDc2Given;
        } else {
            cmd->dc3 = value;
            cmd->flags |= kSaveBiasDc3Given;
        }
    }
    return true;
}

}  // namespace

void GlobalNetPass(sCard* firstCard) {
    // Starts from an empty set, so nets from an earlier deck do not remain global in this one.
    DestroyGlobalSpiceNets();
    for (sCard* c = firstCard; c; c = c->nextcard) {
        if (!StartsWith(c->line, ".global")) continue;
        const char* p = c->line;
        GetField(&p);  // the keyword
        for (;;) {
            std::string net = GetField(&p);
            if (net.empty()) break;
            AddGlobalSpiceNets(net.c_str());
        }
        // Done after the nets are read, as it alters the text being scanned.
        CommentOut(c);
    }
}

void INPpas0(sCard* firstCard) {
    GlobalNetPass(firstCard);
    bool inAliases = false;
    for (sCard* c = firstCard; c; c = c->nextcard) {
        if (!c->line) continue;
        // Every card from here through ".endaliases" is commented out; without that closing card
        // the block runs to the end of the list.
        if (StartsWith(c->line, ".aliases")) {
            inAliases = true;
            CommentOut(c);
            continue;
        }
        if (inAliases) {
            if (StartsWith(c->line, ".endaliases")) inAliases = false;
            CommentOut(c);
            continue;
        }
        if (StartsWith(c->line, ".model")) NormaliseAko(c);
    }
    for (sCard* c = firstCard; c; c = c->nextcard) {
        if (!c->line) continue;
        // Translation and .backanno handling stop at the .end card, unlike the loop above, which
        // covers the whole list.
        if (IsDotEndCard(c->line)) break;
        char first = c->line[0];
        if (first == 'e' || first == 'f' || first == 'g' || first == 'h') {
            // A null result leaves the card as it was; otherwise the card takes over the new heap
            // text.
            if (char* text = PolyTranslate(c->line)) {
                std::free(c->line);
                c->line = text;
            }
        } else if (StartsWith(c->line, ".backanno")) {
            CommentOut(c);
            IncludeSubcktBackAnnoInfo = true;
        }
    }
}

// Unlinks the .model cards and returns them in reverse deck order, since each goes to the front:
// m1, m2, m3 come back as m3, m2, m1. The first card is never taken out, so the caller's deck
// pointer stays valid.
sCard* RemoveModelCards(sCard* deck) {
    sCard* list = nullptr;
    if (!deck) return nullptr;
    sCard* prev = deck;
    while (sCard* c = prev->nextcard) {
        if (StartsWith(c->line, ".model")) {
            // prev stays where it is after a removal, so that a .model card directly following is
            // examined too.
            prev->nextcard = c->nextcard;
            c->nextcard = list;
            list = c;
        } else {
            prev = c;
        }
    }
    return list;
}

const char* FindBaseModel(sCard* models, const char* name) {
    for (sCard* c = models; c; c = c->nextcard) {
        const char* p = SkipField(SkipWhite(c->line));
        p = SkipWhite(p);
        const char* end = SkipField(p);
        // Lengths are compared first, so "nch" does not match a card named "nch2". The result
        // points into the matching card's line and dies when that line is replaced.
        if (size_t(end - p) == std::strlen(name) && std::strncmp(p, name, size_t(end - p)) == 0)
            return SkipWhite(end);
    }
    return nullptr;
}

const char* AKObase(sCard* models, const char* cardText) {
    const char* p = AfterName(cardText);
    if (std::strncmp(p, "ako:", 4) != 0) return nullptr;
    p += 4;
    std::string name;
    while (*p && !IsBlank(*p) && name.size() < 1023) name += *p++;
    // Tries the full scoped name, then drops one leading component at a time: "x1:x2:nch",
    // "x2:nch", "nch". Null means that no form of the name has a card.
    for (;;) {
        if (const char* base = FindBaseModel(models, name.c_str())) return base;
        size_t colon = name.find(':');
        if (colon == std::string::npos) return nullptr;
        name.erase(0, colon + 1);
    }
}

int DeviceType(const char* text) {
    if (!text) return 0;
    return ModelNameEnumeration(TypeToken(text).c_str());
}

namespace {

// The model list back in before the deck's last card (after it when the deck has only one
// card), in list order.
void PutModelsBack(sCard* deck, sCard* models) {
    if (!models) return;
    sCard* tail = models;
    while (tail->nextcard) tail = tail->nextcard;
    // Finds the second-to-last card, so the models go in front of a closing .end. The test of the
    // next card keeps the loop from reading through null in a one-card deck.
    sCard* before = deck;
    if (deck->nextcard)
        while (before->nextcard->nextcard) before = before->nextcard;
    tail->nextcard = before->nextcard;
    before->nextcard = models;
}

}  // namespace

// Replaces each "ako:base" by the base card's type and parameters, followed by the card's own. The
// models are held in a separate list meanwhile, and every way out after that must put them back or
// the deck loses them.
void FlattenAKOs(sCard* deck) {
    if (!deck) return;
    sCard* models = RemoveModelCards(deck);
    for (sCard* m = models; m; m = m->nextcard) {
        int rounds = 0;
        // The copied base text may itself begin with "ako:", so the card is examined again until
        // no reference is left or no base is found.
        while (const char* base = AKObase(models, m->line)) {
            // Ten replacements are allowed for a card. A model that refers to itself, directly or
            // through others, would otherwise loop without end.
            if (++rounds == 11) {
                PutModelsBack(deck, models);  // the deck's owner frees them with the deck
                SpiceError("Excessive AKO recursion");
                return;
            }
            const char* p = SkipWhite(m->line);
            const char* nameStart = SkipWhite(SkipField(p));
            std::string name(nameStart, size_t(SkipField(nameStart) - nameStart));
            const char* own = SkipWhite(SkipField(AfterName(m->line)));  // after "ako:base"
            int baseType = DeviceType(base);
            int ownType = DeviceType(own);
            std::string text = ".model " + name + " ";
            // With base "nmos(vto=1)" and own text "pmos kp=2", two known and different types, the
            // card's type wins: "pmos (vto=1) kp=2". If the types agree the base text is kept
            // whole and the repeated type word dropped. If either is unknown, the card's text is
            // appended unchanged.
            if (baseType && ownType && baseType != ownType) {
                text += TypeToken(own) + " " + AfterTypeToken(base) + " " + AfterTypeToken(own);
            } else if (baseType && ownType) {
                text += std::string(base) + " " + AfterTypeToken(own);
            } else {
                text += std::string(base) + " " + own;
            }
            ReplaceText(m, text);  // base may point into m itself: the text is built first
        }
    }
    PutModelsBack(deck, models);
}

void FixSquareBraces(char* text) {
    for (char* p = text; p && *p; ++p) {
        if (*p == '[') *p = '(';
        else if (*p == ']') *p = ')';
    }
}

void AddSaveBiasCmd(sCKTcircuit* ckt, sSaveBiasCmd* cmd) {
    // A request without a file name is ignored, so stored entries have a non-empty one.
    if (!ckt || !cmd || !cmd->fileName || !*cmd->fileName) return;
    int n = ckt->CKTnumSaveBias;
    ckt->CKTsaveBias = static_cast<sSaveBiasCmd*>(
        trealloc(ckt->CKTsaveBias, sizeof(sSaveBiasCmd) * size_t(n + 1)));
    ckt->CKTsaveBias[n] = *cmd;
    // The structure copy above shares the caller's file name; a separate copy lets the caller free
    // its own.
    ckt->CKTsaveBias[n].fileName = copy(cmd->fileName);
    ckt->CKTnumSaveBias = n + 1;
}

bool AnotherTemp(const char* text) {
    if (!text) return false;
    const char* p = SkipWhite(text);
    // Looks at the first character only, so a lone sign also counts as a number. The test of *p is
    // needed because strchr would match the terminator.
    return *p && std::strchr("0123456789+-.", *p) != nullptr;
}

bool IsDotEndCard(const char* text) {
    if (!text || text[0] != '.') return false;
    // The tests run left to right and stop at the first mismatch, so a shorter text such as ".e"
    // is not read past its terminator.
    if (std::tolower(static_cast<unsigned char>(text[1])) != 'e' ||
        std::tolower(static_cast<unsigned char>(text[2])) != 'n' ||
        std::tolower(static_cast<unsigned char>(text[3])) != 'd')
        return false;
    // A blank, a tab or the end must follow, which keeps ".ends" and ".endaliases" from ending the
    // deck.
    return text[4] == '\0' || text[4] == ' ' || text[4] == '\t';
}

void INPpas1(sCKTcircuit* ckt, sCard* deck, sINPtables* tab) {
    if (!deck) return;
    // Must come before registration, because INPdomodel takes the device family from the type
    // word, which an "ako:" card lacks until it is expanded.
    FlattenAKOs(deck);
    int count = 0;
    for (sCard* c = deck->nextcard; c; c = c->nextcard) {
        if (StartsWith(c->line, ".model")) {
            // Only the text after the model's name is changed, so brackets in the name survive.
            // Adding the offset back to the line gives a writable pointer from the const one
            // AfterName returns.
            FixSquareBraces(c->line + (AfterName(c->line) - c->line));
            INPdomodel(ckt, c, tab);
        } else {
            // Comments and other dot cards are counted too: the number only sizes the tables of
            // the duplicate check.
            ++count;
        }
    }
    CheckDuplicateInstances(deck, count);
    for (sCard* c = deck->nextcard; c; c = c->nextcard) {
        if (!StartsWith(c->line, ".savebias")) continue;
        sSaveBiasCmd cmd;
        std::memset(&cmd, 0, sizeof cmd);
        if (ParseSaveBias(c, &cmd)) AddSaveBiasCmd(ckt, &cmd);
        // Needed after success as well, since the circuit keeps its own copy. After a failure the
        // pointer is null and the call does nothing.
        std::free(cmd.fileName);
        CommentOut(c);
    }
}

}  // namespace SPICE_NS
