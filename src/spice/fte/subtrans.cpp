// Name translation of expanded subcircuit bodies, node counts of cards, the port table of
// the instance being translated, and the records the output side reads after expansion.
#include "spice/precision.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/gendefs.h"
#include "spice/fte/outplot.h"
#include "spice/fte/subckt.h"
#include "spice/inp/inptok.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/run/runflags.h"

namespace SPICE_NS {

namespace {

// These two bytes enclose the back-annotation mark that Translate puts behind a translated port
// node. With port in connected to n1 in a first-level instance, the card gets n1«:in». Code that
// compares or reuses a node name must cut it at the opening byte first, which NameLength does.
constexpr char kMarkOpen = '\xAB';
constexpr char kMarkClose = '\xBB';

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Length of a name up to its back-annotation mark.
size_t NameLength(const char* name) {
    const char* m = std::strchr(name, kMarkOpen);
    return m ? size_t(m - name) : std::strlen(name);
}

// c + ":" + instance + ":" + rest, where rest follows the first character and one ':'
// directly after it.
void AppendDeviceName(std::string& out, const char* name, size_t length, const char* instance) {
    // With instance a, r1 becomes r:a:1. If that card is later part of the body of instance b, the
    // ':' after the r is skipped and the result is r:b:a:1, so the device letter stays in front
    // and the outermost instance comes next. An empty name adds nothing.
    if (length == 0) return;
    out += name[0];
    out += ':';
    out += instance;
    out += ':';
    size_t i = 1;
    if (i < length && name[i] == ':') ++i;
    out.append(name + i, length - i);
}

// A node inside a reference: the actual name (no mark) for a port or a global net,
// instance:node otherwise.
void AppendReferenceNode(std::string& out, const std::string& node, const char* instance) {
    // The lookup may hand back the node's own text for a global net, with any mark still on it, so
    // the length is cut here. The extra path is fetched but not used, since a reference carries no
    // mark.
    const char* extra = nullptr;
    if (const char* actual = GetXlatedSubNodeName(node.c_str(), &extra)) {
        out.append(actual, NameLength(actual));
    } else {
        out += instance;
        out += ':';
        out += node;
    }
}

std::string Trimmed(const char* begin, const char* end) {
    while (begin < end && IsSpace(*begin)) ++begin;
    while (end > begin && IsSpace(end[-1])) --end;
    return std::string(begin, end);
}

// Takes off one pair only, and only when both brackets are present; [a stays as it is, and []
// becomes empty.
void StripSquare(std::string& s) {
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
}

// Word-for-word tokeniser of the formal and actual lists: white-space separated.
const char* NextWord(const char** cursor, std::string& word) {
    // The returned pointer is the caller's own string and lasts until that string changes. At the
    // end of the text the result is null and word keeps its former content, so callers must test
    // the result and not the word.
    const char* p = *cursor;
    while (*p && IsSpace(*p)) ++p;
    if (!*p) {
        *cursor = p;
        return nullptr;
    }
    const char* start = p;
    while (*p && !IsSpace(*p)) ++p;
    word.assign(start, p);
    *cursor = p;
    return word.c_str();
}

// Port words lose one '(' and one ')' and then enclosing square brackets.
void CleanPortWord(std::string& word) {
    // The order matters: ([a]) loses its parentheses first and then its brackets and becomes a,
    // while [(a)] ends as (a). A word that is nothing but such characters comes out empty and is
    // reported.
    if (!word.empty() && word.front() == '(') word.erase(0, 1);
    if (!word.empty() && word.back() == ')') word.pop_back();
    StripSquare(word);
    if (word.empty())
        SpiceError("Don't use the characters, '(', ')', '[', or ']', around subcircuit port "
                   "names.");
}

// The ')' that matches the '(' at open, or null.
const char* ClosingParenthesis(const char* open) {
    // Returns null when the text ends before the depth is back at zero. For (a(b)c) the depth runs
    // 1, 2, 1, 0 and the last character is found.
    int depth = 0;
    for (const char* p = open; *p; ++p) {
        if (*p == '(') depth++;
        else if (*p == ')' && --depth == 0) return p;
    }
    return nullptr;
}

char* Dup(const std::string& s) { return copy(s.c_str()); }

// The entry owns its three strings. Setting it back to empty after the release keeps a second
// reset from freeing them again, and a null formal is what ends the table scans.
void FreeTableEntry(sSubCktTableEntry& e) {
    std::free(e.formal);
    std::free(e.actual);
    std::free(e.extra);
    e = sSubCktTableEntry{};
}

// Finds the start of the first name=value assignment of a card: the white space or ','
// before the assignment's name. Null when the card holds no '='.
const char* AssignmentStart(const char* text) {
    // In "x1 a b amp w = 2" the walk starts at '=', goes back over the blank, then over w, and
    // returns the blank before w. The caller can cut the card there without leaving part of the
    // assignment behind. An assignment that opens the text returns the text itself.
    const char* eq = std::strchr(text, '=');
    if (!eq) return nullptr;
    const char* p = eq;
    while (p > text && IsBlank(p[-1])) --p;
    while (p > text && !IsSpace(p[-1]) && p[-1] != ',') --p;
    return p > text ? p - 1 : text;
}

}  // namespace

// There is a single table for the whole program, holding the ports of one instance at a time.
// Entries below TableInitSize are filled from the front without gaps, and each call of settrans
// replaces them all.
sSubCktTableEntry SubCktTable[kSubCktTableSize];
int TableInitSize = 0;

// One record per translated instance, kept so that the port table can be filled again after
// expansion. The array may move when it grows, so refer to a record by its position and don't keep
// its address.
sSubCktXlateInfo* SubCktXlateInfo = nullptr;
int NSubCktXlateInfo = 0;
int MaxSubCktXlateInfo = 0;

namespace {

// The first record of each instance name, so that a look-up by name costs one hash however
// many instances the deck has.
std::unordered_map<std::string, int> XlateInfoIndex;

}  // namespace

// A flat array of string pairs, instance name then formal list, closed by a pair of nulls. The two
// counters below count pairs, not pointers.
char** PortBackAnnoInfo = nullptr;
int NPortBackAnnoInfo = 0;
int MaxPortBackAnnoInfo = 0;

char** TopLevelSubckts = nullptr;
int NTopLevelSubckts = 0;
int MaxTopLevelSubckts = 0;

char** GlobalSpiceNet = nullptr;
int NglobalSpiceNets = 0;

// ---- Port table ------------------------------------------------------------------------------

void InitSubcktXlationTable() {
    // Sets every entry to empty without freeing anything, so it belongs at a point where the table
    // owns no strings. ResetSubcktXlationTable is the one that releases a filled table.
    for (auto& e : SubCktTable) e = sSubCktTableEntry{};
    TableInitSize = 0;
}

void ResetSubcktXlationTable() {
    // settrans fills the entries [0, TableInitSize) and nothing else.
    for (int i = 0; i < TableInitSize; i++) FreeTableEntry(SubCktTable[i]);
    TableInitSize = 0;
}

// Pairs formals with actuals word by word; the actual list must end with the subcircuit name. For
// formals "a b" and subcircuit sub, "1 2 sub" gives 0, "1 sub" gives -1 and "1 2 3 sub" gives 1.
// After a mismatch the pairs read so far stay in the table.
int settrans(const char* formals, const char* actuals, const char* subcktName) {
    ResetSubcktXlationTable();
    const char* f = formals ? formals : "";
    const char* a = actuals ? actuals : "";
    std::string fw, aw;
    for (int i = 0;; i++) {
        // The closing step, which reads the subcircuit name, also takes an index. A list of
        // kSubCktTableSize ports would therefore fill the table and then stop here, which is why
        // the stated limit is one lower.
        if (i == kSubCktTableSize)
            SpiceFatal("The number of subcircuit ports is limited to %d", kSubCktTableSize - 1);
        const bool haveFormal = NextWord(&f, fw) != nullptr;
        const bool haveActual = NextWord(&a, aw) != nullptr;
        if (haveFormal) CleanPortWord(fw);
        if (haveActual) CleanPortWord(aw);
        std::string extra;
        // An actual that was translated before can carry a mark: n1«:in» is split into the actual
        // n1 and the extra text :in, from which PortCombine builds the longer path. Without a
        // closing byte the mark is dropped and no extra text is kept.
        if (haveActual) {
            size_t open = aw.find(kMarkOpen);
            if (open != std::string::npos) {
                size_t close = aw.find(kMarkClose, open + 1);
                if (close != std::string::npos) extra = aw.substr(open + 1, close - open - 1);
                aw.erase(open);
            }
        }
        if (haveFormal) {
            size_t open = fw.find(kMarkOpen);
            if (open != std::string::npos) fw.erase(open);
        }
        // This test must come before the next one. When both lists run out together the subcircuit
        // name was missing from the actuals, and that too counts as too few terminals.
        if (!haveActual) return -1;
        if (!haveFormal) return aw == (subcktName ? subcktName : "") ? 0 : 1;
        SubCktTable[i].formal = Dup(fw);
        SubCktTable[i].actual = Dup(aw);
        SubCktTable[i].extra = extra.empty() ? nullptr : Dup(extra);
        // Raised after each pair and not once at the end, so that the next reset also frees the
        // entries of a list that turned out not to match.
        TableInitSize = i + 1;
    }
}

// Null means a node local to the body, which the caller must prefix with the instance. Otherwise
// the result points into the table, and lasts until the next settrans or reset, or is name itself
// for a global net, mark included.
const char* GetXlatedSubNodeName(const char* name, const char** extra) {
    if (extra) *extra = nullptr;
    if (!name) return nullptr;
    const size_t n = NameLength(name);
    // The ports are tried before the global nets, so a port called gnd is connected to its actual
    // and does not become ground. If a formal occurs twice, the first entry wins.
    for (int i = 0; i < TableInitSize && SubCktTable[i].formal; i++) {
        const char* formal = SubCktTable[i].formal;
        if (std::strlen(formal) == n && std::strncmp(formal, name, n) == 0) {
            if (extra) *extra = SubCktTable[i].extra;
            return SubCktTable[i].actual;
        }
    }
    return IsGlobalSpiceNet(name) ? name : nullptr;
}

// Pads with colons so that level of them stand before the formal, which lets the nesting depth be
// counted from the text. For level 3, extra :q and formal p, k is 1, one colon is padded, and the
// result is ::q:p. An extra text that already has more colons gets no padding. The buffer is
// overwritten by the next call on the same thread.
const char* PortCombine(int level, const char* extra, const char* formal) {
    static thread_local std::string buffer;
    if (!extra) extra = "";
    int k = 0;
    for (const char* p = extra; *p; ++p)
        if (*p == ':') k++;
    buffer.assign(size_t(std::max(0, level - 1 - k)), ':');
    buffer += extra;
    buffer += ':';
    buffer += formal ? formal : "";
    return buffer.c_str();
}

// Counts from the front to the first entry that lacks either name; this relies on the table being
// filled without gaps.
int SubcktXlationTableSize() {
    int n = 0;
    while (n < kSubCktTableSize && SubCktTable[n].formal && SubCktTable[n].actual) n++;
    return n;
}

const char* GetSubcircuitPinName(int i) {
    if (i < 0 || i >= kSubCktTableSize) return nullptr;
    return SubCktTable[i].formal;
}

// Two terminals of a subcircuit may share one formal name; the result is how many entries have it,
// 0 for a name that is no port.
int SubCircuitPinMultiplicity(const char* name) {
    if (!name) return 0;
    int n = 0;
    for (int i = 0; i < kSubCktTableSize && SubCktTable[i].formal; i++)
        if (std::strcmp(SubCktTable[i].formal, name) == 0) n++;
    return n;
}

// Shortens the caller's string in place, so it must be writable. Text without a mark is left
// alone.
void TruncateSubcircuitPortInfo(char* text) {
    if (!text) return;
    if (char* m = std::strchr(text, kMarkOpen)) *m = '\0';
}

// ---- Saved records ----------------------------------------------------------------------------

void AddSubCktXlateInfo(const char* formals, const char* actuals, const char* subckt,
                        const char* instance) {
    // Capacity goes 32, 64, 128 and so on, which keeps the number of reallocations small in decks
    // with many instances.
    if (NSubCktXlateInfo >= MaxSubCktXlateInfo) {
        int grown = MaxSubCktXlateInfo ? 2 * MaxSubCktXlateInfo : 32;
        SubCktXlateInfo = static_cast<sSubCktXlateInfo*>(
            trealloc(SubCktXlateInfo, sizeof(sSubCktXlateInfo) * size_t(grown)));
        MaxSubCktXlateInfo = grown;
    }
    sSubCktXlateInfo& r = SubCktXlateInfo[NSubCktXlateInfo++];
    r.formals = copy(formals ? formals : "");
    r.actuals = copy(actuals ? actuals : "");
    r.subckt = copy(subckt ? subckt : "");
    r.instance = copy(instance ? instance : "");
    // The index holds positions because the array may move on growth. A repeated instance name
    // still gets its own record, but look-ups keep finding the first.
    XlateInfoIndex.emplace(r.instance, NSubCktXlateInfo - 1);  // an earlier record stays first
}

// Fills the port table again as it was when the instance was translated. Returns 1 on success and
// 0 for an unknown name, in which case the table keeps its old content. One leading ':' is
// ignored.
int SetSubCktXlateByName(const char* instance) {
    if (!instance) return 0;
    if (*instance == ':') instance++;
    const auto found = XlateInfoIndex.find(instance);
    if (found == XlateInfoIndex.end()) return 0;
    sSubCktXlateInfo& r = SubCktXlateInfo[found->second];
    // Translate called settrans with the same three strings, so a mismatch at this point is
    // reported as an internal error and not as a mistake in the deck.
    if (settrans(r.formals, r.actuals, r.subckt) != 0) SpiceInternalError(54);
    return 1;
}

void DestroySubCktXlateInfo() {
    for (int i = 0; i < NSubCktXlateInfo; i++) {
        std::free(SubCktXlateInfo[i].formals);
        std::free(SubCktXlateInfo[i].actuals);
        std::free(SubCktXlateInfo[i].subckt);
        std::free(SubCktXlateInfo[i].instance);
    }
    std::free(SubCktXlateInfo);
    SubCktXlateInfo = nullptr;
    NSubCktXlateInfo = MaxSubCktXlateInfo = 0;
    // The index must go together with the array, or later look-ups would yield positions of
    // records that no longer exist.
    XlateInfoIndex.clear();
}

void AddBackAnnoInfo(const char* instance, const char* formals) {
    // Room for the new pair and the null pair that ends the list.
    if (NPortBackAnnoInfo + 1 >= MaxPortBackAnnoInfo) {
        // A capacity of 8 pairs holds 7 real ones and the closing null pair; the eighth call finds
        // 7 + 1 >= 8 and doubles the room.
        int grown = MaxPortBackAnnoInfo ? 2 * MaxPortBackAnnoInfo : 8;
        PortBackAnnoInfo = static_cast<char**>(
            trealloc(PortBackAnnoInfo, sizeof(char*) * 2 * size_t(grown)));
        MaxPortBackAnnoInfo = grown;
    }
    PortBackAnnoInfo[2 * NPortBackAnnoInfo] = copy(instance ? instance : "");
    PortBackAnnoInfo[2 * NPortBackAnnoInfo + 1] = copy(formals ? formals : "");
    NPortBackAnnoInfo++;
    PortBackAnnoInfo[2 * NPortBackAnnoInfo] = nullptr;
    PortBackAnnoInfo[2 * NPortBackAnnoInfo + 1] = nullptr;
    // Set again on every call, since the reallocation above may have moved the list.
    BackAnnoInfo = PortBackAnnoInfo;
}

void DestroyBackAnnoInfo() {
    for (int i = 0; i < 2 * NPortBackAnnoInfo; i++) std::free(PortBackAnnoInfo[i]);
    std::free(PortBackAnnoInfo);
    // The shared pointer is cleared only when it refers to this list; a list installed by other
    // code stays in place.
    if (BackAnnoInfo == PortBackAnnoInfo) BackAnnoInfo = nullptr;
    PortBackAnnoInfo = nullptr;
    NPortBackAnnoInfo = MaxPortBackAnnoInfo = 0;
}

namespace {
// The names of TopLevelSubckts, for the duplicate test of large decks.
std::unordered_set<std::string>& TopLevelIndex() {
    // Built on first use, so it is ready even if a name is added while other static objects are
    // still being constructed.
    static std::unordered_set<std::string> index;
    return index;
}
}  // namespace

// Keeps the first word of the card without its x and one ':' after it: "x1 a b amp" is stored as
// 1. This is the form in which Translate records instances, so ListPlotSubcircuits can pass it
// straight to SetSubCktXlateByName.
void AddTopLevelSubckt(const char* cardText) {
    if (!cardText) return;
    const char* p = cardText;
    if (*p == 'x') p++;
    if (*p == ':') p++;
    size_t n = 0;
    while (p[n] && !IsSpace(p[n])) n++;
    std::string name(p, n);
    // insert reports whether the name was new, so the duplicate test and the update of the index
    // are a single hash operation.
    if (!TopLevelIndex().insert(name).second) return;
    if (NTopLevelSubckts >= MaxTopLevelSubckts) {
        int grown = MaxTopLevelSubckts ? 2 * MaxTopLevelSubckts : 16;
        TopLevelSubckts =
            static_cast<char**>(trealloc(TopLevelSubckts, sizeof(char*) * size_t(grown)));
        MaxTopLevelSubckts = grown;
    }
    TopLevelSubckts[NTopLevelSubckts++] = Dup(name);
}

void DestroyTopLevelSubcktList() {
    // A name left in the index would be refused as a duplicate when the next deck adds it.
    TopLevelIndex().clear();
    for (int i = 0; i < NTopLevelSubckts; i++) std::free(TopLevelSubckts[i]);
    std::free(TopLevelSubckts);
    TopLevelSubckts = nullptr;
    NTopLevelSubckts = MaxTopLevelSubckts = 0;
}

// ---- Global nets -----------------------------------------------------------------------------

void AddGlobalSpiceNets(const char* name) {
    // Null and empty names are ignored. The array holds exactly as many pointers as there are nets
    // and is reallocated for each new one.
    if (!name || !*name) return;
    GlobalSpiceNet = static_cast<char**>(
        trealloc(GlobalSpiceNet, sizeof(char*) * size_t(NglobalSpiceNets + 1)));
    GlobalSpiceNet[NglobalSpiceNets++] = copy(name);
}

void DestroyGlobalSpiceNets() {
    for (int i = 0; i < NglobalSpiceNets; i++) std::free(GlobalSpiceNet[i]);
    std::free(GlobalSpiceNet);
    GlobalSpiceNet = nullptr;
    NglobalSpiceNets = 0;
}

// Only candidate is cut at its mark; name has to match in full. So gnd matches gnd«:p», but not
// the other way round.
bool nodeNameComp(const char* name, const char* candidate) {
    if (!name || !candidate) return false;
    const size_t n = NameLength(candidate);
    return std::strlen(name) == n && std::strncmp(name, candidate, n) == 0;
}

// Besides 0, gnd and the listed nets, every name that begins with $g_ is global. These nodes are
// never prefixed with an instance, so a wrong yes here would join the nodes of separate instances.
bool IsGlobalSpiceNet(const char* name) {
    if (!name) return false;
    if (nodeNameComp("0", name) || nodeNameComp("gnd", name)) return true;
    if (std::strncmp(name, "$g_", 3) == 0) return true;
    for (int i = 0; i < NglobalSpiceNets; i++)
        if (nodeNameComp(GlobalSpiceNet[i], name)) return true;
    return false;
}

// ---- Node counts -----------------------------------------------------------------------------

int NumCPLnodes(const char* cardText) {
    // Counts the words up to length or the end of the card, then takes off the device name and the
    // model name. "p1 a b 0 c d 0 cmod length 2" has 8 words before length and so 6 nodes. A card
    // of one word or none gives -1.
    if (!cardText || !*cardText) return -1;
    const char* p = cardText;
    int n = 0;
    while (*p) {
        char* token = nullptr;
        INPgetTok(&p, &token, 1);
        const bool end = !token || !*token || std::strcmp(token, "length") == 0;
        std::free(token);
        if (end) break;
        n++;
    }
    return n <= 1 ? -1 : n - 2;
}

// How many device names follow the nodes of a card: the controlling source of a w, f or h card, or
// the two inductors of a k card. Translate renames that many words as devices and leaves the
// others to finishLine.
int numdevs(const char* cardText) {
    if (!cardText) return 0;
    switch (cardText[0]) {
    case 'w': case 'f': case 'h':
        return 1;
    case 'k':
        return 2;
    default:
        return 0;
    }
}

const char* SubcktNameAndParamParse(const char* cardText) {
    // Any length is accepted: the copy grows with the card.
    static thread_local std::string buffer;
    buffer = cardText ? cardText : "";
    // The keyword is looked for before any assignment. In "x1 a amp params: w=2" a cut at w alone
    // would leave params: as the last word, and that would be taken for the subcircuit name.
    size_t cut = buffer.find(" params:");
    if (cut == std::string::npos) {
        if (const char* start = AssignmentStart(buffer.c_str())) cut = size_t(start - buffer.c_str());
    }
    if (cut != std::string::npos) buffer.erase(cut);
    while (!buffer.empty() && IsBlank(buffer.back())) buffer.pop_back();
    // What is left ends with the subcircuit name, so the last word is the answer: "x1 a b amp w =
    // 2" gives amp. The pointer is good until the next call on the same thread.
    size_t last = buffer.size();
    while (last > 0 && !IsSpace(buffer[last - 1])) last--;
    buffer.erase(0, last);
    return buffer.c_str();
}

void UnknownSpiceDeviceError(const char* cardText) {
    if (!cardText) cardText = "";
    const char letter = char(std::toupper(static_cast<unsigned char>(cardText[0])));
    const char* p = cardText;
    std::string word;
    NextWord(&p, word);
    // Both words are dot commands that begin with n, a letter for which numnodes knows no device,
    // so a forgotten dot leads here and earns a hint.
    if (word == "nodeset" || word == "noise")
        SpiceError("Unknown SPICE device type \"%c\" in \"%s\"\n  Did you forget the dot(.) in "
                   "front of \"%s\"?",
                   letter, cardText, word.c_str());
    else
        SpiceError("Unknown SPICE device type \"%c\" in \"%s\"", letter, cardText);
}

// Fixed counts by letter, -1 for an unknown one. For q this is the largest number, and numnodes
// finds the real one from the card; w, f and h count only their own two nodes, as the controlling
// source is covered by numdevs.
int inp_numnodes(char letter) {
    switch (letter) {
    case 'a':
        return 8;
    case 'b': case 'c': case 'd': case 'f': case 'h': case 'i': case 'l': case 'r': case 'v':
    case 'w':
        return 2;
    case 'e': case 'g': case 'o': case 'q': case 's': case 't': case 'y':
        return 4;
    case 'j': case 'u': case 'z':
        return 3;
    case 'm':
        return MaxMOSFETnodes;
    case 'x': case 'k': case 'p': case ' ': case '\t': case '*': case '.':
        // A p card's count depends on the whole card (NumCPLnodes).
        return 0;
    default:
        return static_cast<unsigned char>(letter) == 0xC5 ? 32 : -1;
    }
}

namespace {

// Subs is searched before EnclosingSubs, so an inner definition hides an outer one of the same
// name.
const sSubcktDef* FindDefinition(const char* name) {
    for (const sSubcktDef* d = Subs; d; d = d->next)
        if (std::strcmp(d->name, name) == 0) return d;
    for (const sSubcktDef* d = EnclosingSubs; d; d = d->next)
        if (std::strcmp(d->name, name) == 0) return d;
    return nullptr;
}

}  // namespace

int numnodes(const char* cardText) {
    if (!cardText) return 0;
    const unsigned char c = static_cast<unsigned char>(cardText[0]);
    switch (c) {
    case 'x': {
        // The name lives in the parser's buffer, so it has to be used before that function is
        // called again.
        const char* name = SubcktNameAndParamParse(cardText);
        const sSubcktDef* d = FindDefinition(name);
        if (!d) {
            SpiceError("Undefined subcircuit: %s", name);
            return 0;
        }
        return d->nports;
    }
    // The substrate node is optional. With exactly four words after the device name, the last is
    // the model and there are 3 nodes. With more, the fourth word decides: in "q1 c b e npn1 2" it
    // is a known bipolar model, giving 3, while in "q1 c b e s npn1" it is not, giving 4. The
    // result therefore depends on Modnames knowing the model.
    case 'q': {
        const char* p = cardText;
        parseNodeTok(&p);
        std::string words[5];
        int n = 0;
        while (const char* w = parseNodeTok(&p)) {
            if (n < 5) words[n] = w;
            n++;
        }
        if (n < 4) {
            SpiceError("Too few nodes: %s", cardText);
            return 0;
        }
        if (n == 4) return 3;
        return Modnames.IsBipolar(words[3]) ? 3 : 4;
    }
    case 'm': {
        const int limit = MaxMOSFETnodes;
        const char* p = cardText;
        parseNodeTok(&p);
        int n = 0;
        if (limit < 5) {
            while (n < 5 && parseNodeTok(&p)) n++;
        } else {
            // One word more than the node limit is read, because the model name follows the nodes.
            // With a limit of 6, "m1 d g s b nch w=1u" stops at w=1u with n at 5.
            while (n < limit + 1) {
                const char* w = parseNodeTok(&p);
                if (!w || std::strchr(w, '=')) break;
                const char* q = p;
                while (IsBlank(*q)) q++;
                if (*q == '=') break;  // "w = 1u": the name of an assignment
                n++;
            }
        }
        // Takes the model name off the count, so the 5 words of the example above give 4 nodes.
        n -= 1;
        if (n > limit) n = limit;
        return n < 0 ? 0 : n;
    }
    case 'p': {
        int n = NumCPLnodes(cardText);
        if (n < 0) UnknownSpiceDeviceError(cardText);
        return n < 0 ? 0 : n;
    }
    case 'k': case ' ': case '\t': case '*': case '.':
        return 0;
    default:
        break;
    }
    int n = inp_numnodes(char(c));
    if (n < 0 || c == 'n' || c == 0) {
        UnknownSpiceDeviceError(cardText);
        return 0;
    }
    return n;
}

// ---- Rewriting a body ----------------------------------------------------------------------

void finishLine(std::string& out, const char* rest, const char* instance) {
    if (!rest) return;
    const char* p = rest;
    while (*p) {
        const char c = *p;
        // A v or i directly after a letter belongs to a longer word, such as the v of div(, and
        // must not be read as a function.
        const bool follows = p > rest && IsAlpha(static_cast<unsigned char>(p[-1]));
        if ((c != 'v' && c != 'i') || follows) {
            out += c;
            p++;
            continue;
        }
        // The function name: v, i, or a device-current name such as ic or id.
        size_t nameLength = 1;
        bool current = c == 'i';
        if (c == 'i') {
            // The word runs to the next '(', blanks before it ignored, and has at most 30
            // characters: the scan stops after that.
            const char* open = p;
            const char* wordEnd = p;
            for (; *open && *open != '('; open++) {
                if (!IsBlank(*open)) wordEnd = open + 1;
                if (wordEnd - p > 30) break;
            }
            if (*open == '(') {
                const size_t length = size_t(wordEnd - p);
                if (length > 1 && length <= 30) {
                    const char* dev = open + 1;
                    while (IsBlank(*dev)) dev++;
                    if (dev[0] == '[') dev++;
                    // The word is a current name only in combination with the device letter inside
                    // the parentheses, so ic(q1) is tested as ic with q. If the test fails,
                    // nameLength stays 1, no '(' follows the i, and the letter is copied as plain
                    // text.
                    if (isDeviceCurrent(std::string(p, length).c_str(),
                                        char(std::tolower(static_cast<unsigned char>(*dev)))))
                        nameLength = length;
                }
            }
        }
        const char* q = p + nameLength;
        while (IsBlank(*q)) q++;
        // No parenthesis, so this is an ordinary letter. Only that one character is copied and the
        // scan goes on with the next.
        if (*q != '(') {
            out += c;
            p++;
            continue;
        }
        out.append(p, nameLength);
        out += '(';
        q++;
        // The argument runs to the next ',' or ')' outside parentheses.
        auto argumentEnd = [](const char* s) {
            int depth = 0;
            for (; *s; ++s) {
                if (*s == '(') depth++;
                else if (*s == ')') {
                    if (depth == 0) break;
                    depth--;
                } else if (*s == ',' && depth == 0) {
                    break;
                }
            }
            return s;
        };
        const char* end = argumentEnd(q);
        std::string arg = Trimmed(q, end);
        StripSquare(arg);
        if (current) {
            if (!arg.empty()) AppendDeviceName(out, arg.c_str(), arg.size(), instance);
        } else {
            if (!arg.empty()) AppendReferenceNode(out, arg, instance);
            // A voltage may name two nodes. The second is translated on its own, because one can
            // be a port while the other is local.
            if (*end == ',') {
                const char* second = end + 1;
                const char* secondEnd = argumentEnd(second);
                std::string node = Trimmed(second, secondEnd);
                StripSquare(node);
                out += ',';
                if (!node.empty()) AppendReferenceNode(out, node, instance);
                end = secondEnd;
            }
        }
        // The scan resumes on the closing ')' or ',' itself, which the plain copy at the top of
        // the loop then writes out.
        p = end;
    }
}

namespace {

// .ic and .nodeset: v(node) and i(device) references.
std::string TranslateInitialConditions(const char* text, size_t keyword, const char* instance) {
    std::string out(text, keyword);
    const char* p = text + keyword;
    for (;;) {
        const char* v = std::strstr(p, "v(");
        const char* i = std::strstr(p, "i(");
        // Whichever reference comes first is handled next, so the text between references is
        // copied once and in order.
        const char* at = v && (!i || v < i) ? v : i;
        if (!at) break;
        out.append(p, size_t(at - p));
        const char* open = at + 1;
        const char* close = ClosingParenthesis(open);
        if (!close) {
            SpiceError("Missing closing parenthesis in subckt .ic/.nodeset statement");
            // Without the closing parenthesis the end of the argument is unknown; the partly built
            // result is dropped and the card keeps its old text.
            return text;
        }
        std::string arg = Trimmed(open + 1, close);
        StripSquare(arg);
        if (at == v) {
            out += "v(";
            AppendReferenceNode(out, arg, instance);
        } else {
            out += "i(";
            out += instance;
            out += ':';
            out += arg;
        }
        out += ')';
        p = close + 1;
    }
    out += p;
    return out;
}

}  // namespace

void Translate(sCard* body, const char* formals, const char* actuals, const char* instance,
               const char* subcktName, NodeCountFunction nodeCount) {
    // This must run before any card is touched, since every node translation below reads the table
    // it fills. The record saved next allows the table to be rebuilt after other instances have
    // replaced it.
    const int match = settrans(formals, actuals, subcktName);
    AddSubCktXlateInfo(formals, actuals, subcktName, instance);
    if (match < 0)
        SpiceFatal("Port(pin) count mismatch between the definition of subcircuit \"%s\" and "
                   "instance: \"x%s\"\nThe instance has fewer connection terminals than the "
                   "definition.",
                   subcktName, instance);
    else if (match > 0)
        SpiceFatal("Port(pin) count mismatch between the definition of subcircuit \"%s\" and "
                   "instance: \"x%s\"\nThe instance has more connection terminals than the "
                   "definition.",
                   subcktName, instance);
    if (!nodeCount) nodeCount = numnodes;

    for (sCard* card = body; card; card = card->nextcard) {
        const char* text = card->line;
        // Comment cards and empty ones stay as they are. Below, the tests for particular dot cards
        // must precede the general '.' branch, which leaves a card unchanged.
        if (!text || !*text || *text == '*') continue;
        std::string out;
        if (std::strncmp(text, "..", 2) == 0) {
            out = "* ";
            out += text;
        } else if (std::strncmp(text, ".ic", 3) == 0) {
            out = TranslateInitialConditions(text, 3, instance);
        } else if (std::strncmp(text, ".nodeset", 8) == 0) {
            out = TranslateInitialConditions(text, 8, instance);
        } else if (std::strncmp(text, ".output", 7) == 0) {
            const char* p = text + 7;
            while (IsSpace(*p)) p++;
            out = ".output ";
            // For ".output (out)" a v is put in front so that finishLine sees a normal voltage
            // reference; v(out) becomes v(a:out) in instance a, and the + 1 below drops the v
            // again.
            if (*p == '(') {
                std::string v = "v";
                v += p;
                std::string translated;
                finishLine(translated, v.c_str(), instance);
                out += translated.c_str() + 1;
            } else {
                // Not the (node) form: the references are translated in place.
                finishLine(out, p, instance);
            }
        } else if (std::strncmp(text, ".rule", 5) == 0) {
            const char* p = text + 5;
            // The first two words are copied untouched, and only what follows is searched for
            // references. gettok returns null when the card ends early, so each word is checked
            // before use.
            char* first = gettok(&p);
            char* second = gettok(&p);
            out = ".rule ";
            out += first ? first : "";
            out += ' ';
            out += second ? second : "";
            out += ' ';
            std::free(first);
            std::free(second);
            finishLine(out, p, instance);
        } else if (*text == '.') {
            continue;
        } else {
            const char* p = text;
            size_t n = 0;
            while (p[n] && !IsSpace(p[n]) && p[n] != '(' && p[n] != ')' && p[n] != ',') n++;
            AppendDeviceName(out, p, n, instance);
            // The nesting depth, read from the new device name: r:a:1 has two colons and gives 1,
            // r:b:a:1 gives 2. PortCombine needs it for the marks.
            int level = -1;
            for (char ch : out)
                if (ch == ':') level++;
            out += ' ';
            p += n;

            // Counted on the card's old text, as p also still walks through that text. The line
            // may not be replaced until the card is finished.
            const int nodes = nodeCount(text);
            // Parentheses around node words are separators; the ')' that closes them is
            // taken with the last word so that it does not reach the rest of the card.
            int open = 0;
            for (int k = 0; k < nodes; k++) {
                for (; *p && IsNodeWhiteSpace(*p); p++) {
                    if (*p == '(') open++;
                    else if (*p == ')' && open > 0) open--;
                }
                if (!*p) {
                    // Ends the translation of the whole body: this card and those after it keep
                    // their old text.
                    SpiceError("Too few nodes: %s", text);
                    return;
                }
                const char* start = p;
                while (*p && !IsNodeWhiteSpace(*p)) p++;
                const char* wordEnd = p;
                if (k == nodes - 1)
                    for (; open > 0 && *p == ')'; p++) open--;
                std::string node(start, wordEnd);
                // Brackets are put aside for the lookup, because the table holds names without
                // them, and are set around the translated name again below.
                const bool bracketed = node.size() >= 2 && node.front() == '[' && node.back() == ']';
                if (bracketed) node = node.substr(1, node.size() - 2);
                std::string translated;
                const char* extra = nullptr;
                // A port or global node is written as its actual name plus a mark: port in on n1
                // gives n1«:in», and ground gives 0«:0» at the first level. The mark records which
                // pin the net came through, while comparisons stop in front of it.
                if (const char* actual = GetXlatedSubNodeName(node.c_str(), &extra)) {
                    translated.append(actual, NameLength(actual));
                    translated += kMarkOpen;
                    translated += PortCombine(level, extra, node.c_str());
                    translated += kMarkClose;
                } else {
                    translated = instance;
                    translated += ':';
                    translated += node;
                }
                if (bracketed) {
                    out += '[';
                    out += translated;
                    out += ']';
                } else {
                    out += translated;
                }
                out += ' ';
            }

            const int devices = numdevs(text);
            for (int k = 0; k < devices; k++) {
                while (IsSpace(*p)) p++;
                if (!*p) {
                    SpiceError("Too few devs: %s", text);
                    return;
                }
                const char* start = p;
                int depth = 0;
                // Device names may be separated by a comma as well as by white space: in "k1 l1,l2
                // 0.9" the two names are l1 and l2. A comma inside parentheses stays part of the
                // word.
                for (; *p && !IsSpace(*p); ++p) {
                    if (*p == '(') depth++;
                    else if (*p == ')') depth--;
                    else if (*p == ',' && depth < 1) break;
                }
                AppendDeviceName(out, start, size_t(p - start), instance);
                out += ' ';
                if (*p == ',') p++;
            }
            finishLine(out, p, instance);
        }
        // Freed only here, because text, p and the reference arguments all point into the old
        // line.
        std::free(card->line);
        card->line = Dup(out);
    }
}

// ---- Subcircuit instances for the output side -------------------------------------------------

namespace {

// The list handed to the raw writer, rebuilt at every call. The texts are copies, because
// the translation table they come from is refilled for every instance.
struct PlotSubcircuitList {
    // Each member points into the one before it: list holds addresses within pointers, and
    // pointers holds addresses of the characters in texts. They must be filled in that order, each
    // one complete before the next refers to it.
    std::vector<std::string> texts;  // path, then formal and actual of every pin, per instance
    std::vector<const char*> pointers;
    std::vector<sPlotSubcircuit> list;
};

PlotSubcircuitList& PlotSubcircuits() {
    static PlotSubcircuitList store;
    return store;
}

// Every text that stands between two ':' of an instance name: the paths of which
// SubCktMightBeUsed says 1, gathered in one walk of the instances.
std::unordered_set<std::string_view> UsedSubcircuitPaths(sCKTcircuit* ckt) {
    // The views refer to the instances' own name strings, so the set must not outlive the circuit.
    // The name r:a:b:1 yields a, a:b and b, since each colon is paired with every later one.
    std::unordered_set<std::string_view> used;
    for (int t = 0; t < DEVmaxnum; t++)
        DEVforEach(ckt->CKThead[t], [&](sGENinstance* i) {
            const char* name = i->GENname;
            if (!name) return;
            for (const char* p = std::strchr(name, ':'); p; p = std::strchr(p + 1, ':'))
                for (const char* q = std::strchr(p + 1, ':'); q; q = std::strchr(q + 1, ':'))
                    used.emplace(p + 1, size_t(q - p - 1));
        });
    return used;
}

}  // namespace

int ListPlotSubcircuits(sCKTcircuit* ckt, const sPlotSubcircuit** list) {
    PlotSubcircuitList& store = PlotSubcircuits();
    // This invalidates the list returned by the previous call, so a caller may use a list only
    // until it asks for the next.
    store.texts.clear();
    store.pointers.clear();
    store.list.clear();
    if (list) *list = nullptr;
    if (!ckt) return 0;

    // Offsets into texts first: the vector may move its strings while it grows.
    struct Span {
        size_t path, pins;
        int n;
    };
    std::vector<Span> spans;
    const std::unordered_set<std::string_view> used =
        NTopLevelSubckts ? UsedSubcircuitPaths(ckt) : std::unordered_set<std::string_view>();
    for (int i = 0; i < NTopLevelSubckts; i++) {
        const char* path = TopLevelSubckts[i];
        // A path that occurs in no device name of the circuit has nothing to plot and is left out.
        if (!path || !*path || !used.count(path)) continue;
        if (!SetSubCktXlateByName(path)) continue;  // never translated: no body
        const int n = SubcktXlationTableSize();
        // Path and pins are stored as positions. A first instance with two pins takes texts 0 to
        // 4, with its pins from 1 on, and the next path is at 5.
        spans.push_back({store.texts.size(), store.texts.size() + 1, n});
        store.texts.emplace_back(path);
        for (int k = 0; k < n; k++) {
            // Copied at once, because the next SetSubCktXlateByName frees the table's strings.
            store.texts.emplace_back(SubCktTable[k].formal);
            store.texts.emplace_back(SubCktTable[k].actual);
        }
    }
    // The table was lent to the instances above; nothing is being translated now.
    ResetSubcktXlationTable();

    // From here on texts no longer grows, so the addresses of its strings hold. All formals are
    // laid out first and all actuals after them, giving every instance two unbroken runs of
    // pointers.
    for (const Span& s : spans)
        for (int k = 0; k < s.n; k++) store.pointers.push_back(store.texts[s.pins + 2 * size_t(k)].c_str());
    for (const Span& s : spans)
        for (int k = 0; k < s.n; k++)
            store.pointers.push_back(store.texts[s.pins + 2 * size_t(k) + 1].c_str());
    // The actuals start where the formals of all instances end. With instances of 2 and 3 pins,
    // the formals begin at 0 and 2 and the actuals at 5 and 7. An instance without pins gets null
    // pointers, as there may be no element to point at.
    size_t formals = 0, actuals = 0;
    for (const Span& s : spans) actuals += size_t(s.n);
    for (const Span& s : spans) {
        store.list.push_back({store.texts[s.path].c_str(), s.n,
                              s.n ? &store.pointers[formals] : nullptr,
                              s.n ? &store.pointers[actuals] : nullptr});
        formals += size_t(s.n);
        actuals += size_t(s.n);
    }
    if (list) *list = store.list.empty() ? nullptr : store.list.data();
    return int(store.list.size());
}

}  // namespace SPICE_NS
