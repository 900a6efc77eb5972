// Pass 2 of the deck: shorted devices, the transient stop time, dispatch of the element
// cards by letter, the .op clean-up and the dot cards; also the per-letter card counts and
// the list of devices dropped as shorted.
#include "spice/precision.h"

#include "spice/inp/inp2.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/dev/devsup/devext.h"
#include "spice/fte/save.h"
#include "spice/inp/inpalias.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/shared/deck/decktext.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

int ComponentStatistics[256];
int ParsedComponents = 0;
char** IgnoredDeviceList = nullptr;
int NignoredDevices = 0;
int NmaxIgnoredDevices = 0;

namespace {

// The ignored names folded to lower case, so that a look-up costs one hash whatever the length
// of the list.
std::unordered_set<std::string> IgnoredDeviceNames;

std::string FoldedName(const char* name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    return folded;
}

// Most node tokens a card can carry in the short test (a co-simulated chip has 32).
constexpr int kMaxShortNodes = 32;

void PollCancel() {
    if (!CancelSpiceRun.load()) return;
    if (StepPastFirst())
        SpiceError(nullptr);
    else
        SpiceError("Canceled during second pass through deck.");
}

bool IsEnd(sCard* card) { return card->line && IsDotEndCard(card->line); }

char FirstChar(const sCard* card) { return card->line ? card->line[0] : '\0'; }

// Skips the device name and enters the next count tokens as nodes, in card order.
// The tokens are read in place; only a name met for the first time, or one that needs
// rewriting, is copied out to be entered.
void EnterNodes(sCKTcircuit* ckt, sINPtables* tab, const char* line, int count) {
    const char* start = nullptr;
    INPtokSpan(&line, &start, 1);
    for (int i = 0; i < count; i++) {
        const size_t length = INPtokSpan(&line, &start, 1);
        if (length == 0) return;
        if (INPtermFindInPlace(start, length, tab, nullptr, 0)) continue;
        char* token = static_cast<char*>(tmalloc(length + 1));
        std::memcpy(token, start, length);
        INPtermInsert(ckt, &token, tab, nullptr, 0);
    }
}

bool StartsWith(const char* text, const char* head) {
    return text && std::strncmp(text, head, std::strlen(head)) == 0;
}

// "rser" followed by a non-zero value somewhere in the text.
bool HasNonZeroRser(const char* text) {
    for (const char* p = std::strstr(text, "rser"); p; p = std::strstr(p + 1, "rser")) {
        const char* q = p + 4;
        while (*q && ((unsigned char)*q <= ' ' || *q == '=')) ++q;
        if (*q && EngAtof(q) != 0.0) return true;
    }
    return false;
}

}  // namespace

bool IsGround(const char* name) {
    return name && (std::strcmp(name, "0") == 0 || std::strcmp(name, "gnd") == 0);
}

void ClearIgnoredDeviceList() {
    for (int i = 0; i < NignoredDevices; i++) std::free(IgnoredDeviceList[i]);
    std::free(IgnoredDeviceList);
    IgnoredDeviceList = nullptr;
    NignoredDevices = 0;
    NmaxIgnoredDevices = 0;
    IgnoredDeviceNames.clear();
}

void AddToIgnoredDeviceList(const char* name) {
    if (!name) return;
    if (NignoredDevices >= NmaxIgnoredDevices) {
        NmaxIgnoredDevices = NmaxIgnoredDevices ? 2 * NmaxIgnoredDevices : 16;
        IgnoredDeviceList = static_cast<char**>(
            trealloc(IgnoredDeviceList, sizeof(char*) * size_t(NmaxIgnoredDevices)));
    }
    IgnoredDeviceList[NignoredDevices++] = copy(name);
    IgnoredDeviceNames.insert(FoldedName(name));
}

bool IsOnIgnoredDeviceList(const char* name) {
    if (!name || NignoredDevices == 0) return false;
    return IgnoredDeviceNames.count(FoldedName(name)) != 0;
}

namespace {

// The net a node token stands for: cut at its annotation, then aliased (no heap copy for a
// short name).
std::string NetText(const char* start, size_t n) {
    std::string token(start, n);
    if (char* mark = INPfindMark(token.data(), kNameMarkOpen)) token.resize(size_t(mark - token.data()));
    char* alias = LookUpNetName(token.data());
    if (alias && alias != token.data() && std::strcmp(alias, token.c_str()) != 0) token = alias;
    return token;
}

}  // namespace

void CommentIfShorted(char* cardText) {
    if (!cardText || !*cardText) return;
    char letter = char(std::tolower((unsigned char)cardText[0]));
    int n = letter == 'm' ? 4 : inp_numnodes(letter);
    if (n < 1) return;
    if (n > kMaxShortNodes) n = kMaxShortNodes;

    const char* line = cardText;
    const char* nameStart = nullptr;
    const size_t nameLength = INPtokSpan(&line, &nameStart, 1);
    // The node tokens as they stand; a token is its own net when there are no aliases and
    // it holds no byte of an annotation mark (all of which are above 127).
    struct Span {
        const char* start;
        size_t length;
    };
    Span spans[kMaxShortNodes];
    int got = 0;
    bool complete = true;
    bool plain = NnetAliases == 0;
    for (; got < n; got++) {
        const char* start = nullptr;
        const size_t length = INPtokSpan(&line, &start, 1);
        if (length == 0) {
            complete = false;
            break;
        }
        spans[got] = {start, length};
        for (size_t k = 0; k < length && plain; k++) plain = (unsigned char)start[k] < 0x80;
    }
    bool shorted = false;
    if (plain) {
        auto isGround = [](const Span& t) {
            return (t.length == 1 && t.start[0] == '0') ||
                   (t.length == 3 && std::memcmp(t.start, "gnd", 3) == 0);
        };
        if (complete && n >= 2) {
            shorted = true;
            const bool ground = isGround(spans[0]);
            for (int i = 1; i < n && shorted; i++)
                shorted = ground ? isGround(spans[i])
                                 : spans[i].length == spans[0].length &&
                                       std::memcmp(spans[i].start, spans[0].start, spans[0].length) == 0;
        }
    } else {
        std::string nodes[kMaxShortNodes];
        for (int i = 0; i < got; i++) nodes[i] = NetText(spans[i].start, spans[i].length);
        if (complete && n >= 2) {
            shorted = true;
            bool ground = IsGround(nodes[0].c_str());
            for (int i = 1; i < n && shorted; i++)
                shorted = ground ? IsGround(nodes[i].c_str()) : nodes[i] == nodes[0];
        }
    }
    if (shorted) {
        const char* rest = line;
        while (*rest == ' ' || *rest == '\t') ++rest;
        bool keep = (letter == 'v' && HasNonZeroRser(rest)) ||
                    (letter == 'g' && std::strstr(cardText, "table")) ||
                    (letter == 'b' && *rest == 'i');
        if (!keep) {
            const std::string name(nameStart, nameLength);
            AddToIgnoredDeviceList(name.c_str());
            if (n == 2)
                QuietSpiceLog("%s: both pins shorted together -- ignoring.\n", Cap(name.c_str()));
            else
                QuietSpiceLog("%s: all pins shorted together -- ignoring.\n", Cap(name.c_str()));
            cardText[0] = '*';
        }
    }
}

sGENinstance* INPgeneratedCard(sCKTcircuit* ckt, const char* text) {
    if (!ckt || !text || !ft_curckt || !ft_curckt->ci_symtab) return nullptr;
    const sDEVfamily* family = DEVcardFamily(static_cast<unsigned char>(text[0]));
    if (!family) return nullptr;
    auto* card = static_cast<sCard*>(AddTrash(tmalloc(sizeof(sCard))));
    card->linenum = uint32_t(-1);
    card->line = static_cast<char*>(AddTrash(copy(text)));
    return DEVparseCard(family, ckt, ft_curckt->ci_symtab, card, nullptr);
}

void INPpas2(sCKTcircuit* ckt, sCard* first, sINPtables* tab, sTSKtask* task) {
    sCKTnode* ground = nullptr;
    char* groundName = copy("0");
    if (INPgndInsert(ckt, &groundName, tab, &ground) == OK) AddTrash(groundName);
    if (!ground) ground = ckt->CKTnodes;
    std::memset(ComponentStatistics, 0, sizeof ComponentStatistics);

    // Walk A: the transient stop time and the shorted devices.
    for (sCard* c = first; c; c = c->nextcard) {
        PollCancel();
        if (!c->line) continue;
        if (IsMachineCard(c->line)) {
            sCard* end = EndMachineCard(c);
            if (!end) {
                SpiceError("Bad closing machine syntax");
                return;
            }
            c = end;
            continue;
        }
        if (StartsWith(c->line, ".tran")) {
            const char* p = c->line;
            char* word = nullptr;
            INPgetTok(&p, &word, 1);
            std::free(word);
            int error = 0;
            Real stop = INPevaluate(&p, &error, 1);
            if (error) {
                SpiceError("Missing stop time for transient analysis");
                return;
            }
            Real second = INPevaluate(&p, &error, 1);
            if (!error) stop = second;
            Forever = stop;
        }
        CommentIfShorted(c->line);
        if (IsEnd(c)) break;
    }

    // Walk B: every card counted, the element cards parsed through their letter's family
    // except those parsed late (A, B, C, L and V), whose nodes are only entered so that
    // node numbers follow the card order.
    bool ended = false;
    for (sCard* c = first; c && !ended; c = c->nextcard) {
        PollCancel();
        unsigned char c0 = (unsigned char)FirstChar(c);
        if (c0 < 128) ComponentStatistics[std::toupper(c0)]++;
        switch (std::tolower(c0)) {
        case '\0': case ' ': case '\t': case '*': case ';':
            continue;
        case '.':
            ended = IsEnd(c);
            continue;
        case 'x':
            SpiceError("Unknown subcircuit called in:\n   %s", c->line);
            return;
        default:
            break;
        }
        const sDEVfamily* family = DEVcardFamily(c0);
        if (!family) {
            UnknownSpiceDeviceError(c->line);
            return;
        }
        if (family->lateNodes) {
            EnterNodes(ckt, tab, c->line, family->lateNodes);
            continue;
        }
        DEVparseCard(family, ckt, tab, c, ground);
        ParsedComponents++;
    }

    // Walk C: a .op card beside another analysis is not run as an analysis of its own.
    {
        bool otherAnalysis = false;
        for (sCard* c = first; c && !IsEnd(c); c = c->nextcard) {
            PollCancel();
            if (FirstChar(c) != '.') continue;
            int kind = AnalysisCommand(c->line);
            if (kind == 4)
                DumpOpInfo = 1;
            else if (kind != 0)
                otherAnalysis = true;
        }
        if (otherAnalysis)
            for (sCard* c = first; c && !IsEnd(c); c = c->nextcard) {
                PollCancel();
                if (FirstChar(c) == '.' && AnalysisCommand(c->line) == 4) c->line[0] = '*';
            }
    }

    // Walk D: the cards that may refer to any other device.
    for (sCard* c = first; c && !IsEnd(c); c = c->nextcard) {
        PollCancel();
        const sDEVfamily* family = DEVcardFamily((unsigned char)FirstChar(c));
        if (!family || !family->lateNodes) continue;
        DEVparseCard(family, ckt, tab, c, ground);
        ParsedComponents++;
    }

    // Walk E: state machines and dot cards, once every device exists.
    for (sCard* c = first; c && !IsEnd(c); c = c->nextcard) {
        PollCancel();
        if (FirstChar(c) != '.') continue;
        if (IsMachineCard(c->line)) {
            sCard* end = ParseMachine(ckt, tab, c);
            if (!end) {
                SpiceError("Bad closing machine syntax");
                return;
            }
            c = end;
            continue;
        }
        INP2dot(ckt, tab, c, task, ground);
    }
}

void DumpComponentStatistics(int* counts) {
    int total = 0;
    for (int c = 'A'; c <= 'Z'; c++) {
        if (c == 'N' || counts[c] == 0) continue;
        QuietSpiceLog("%c's %d\n", c, counts[c]);
        total += counts[c];
    }
    QuietSpiceLog("tot: %d\n", total);
}

void DumpComponentStatistics() {
    if (StepPastFirst()) return;
    QuietSpiceLog("\n   --- Expanded Deck Component Count ---\n");
    DumpComponentStatistics(ComponentStatistics);
}

void CheckComponentStatistics() {
    if (ComponentStatistics['I'] == 0) return;
    for (int c = 'A'; c <= 'Z'; c++)
        if (c != 'I' && ComponentStatistics[c] != 0) return;
    SpiceError("A circuit can not consist solely of current sources.");
}

bool IsMachineCard(const char* text) { return StartsWith(text, ".mach"); }
bool IsEndMachineCard(const char* text) { return StartsWith(text, ".endmach"); }
bool IsStateCard(const char* text) { return StartsWith(text, ".state"); }
bool IsRuleCard(const char* text) { return StartsWith(text, ".rule"); }
bool IsOutputCard(const char* text) { return StartsWith(text, ".output"); }

sCard* EndMachineCard(sCard* card) {
    for (; card; card = card->nextcard)
        if (IsEndMachineCard(card->line)) return card;
    return nullptr;
}

const char* ordinalAdjective(int n) {
    static const char* const kWords[] = {"zeroth", "first", "second", "third"};
    if (n >= 0 && n <= 3) return kWords[n];
    static char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%dth", n);
    return buffer;
}

}  // namespace SPICE_NS
