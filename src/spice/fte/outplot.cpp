// Output plots: BeginPlot, the saved variables and their names.
#include "spice/precision.h"

#include "spice/fte/outplot.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "foundation/rewrite.h"
#include "spice/ckt/devfamily.h"
#include "spice/ckt/stepdefs.h"
#include "spice/fte/compress.h"
#include "spice/fte/power.h"
#include "spice/fte/save.h"
#include "spice/fte/savefilt.h"
#include "spice/fte/subckt.h"
#include "spice/fte/wavefile.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"
#include "spice/dev/bjt/bjtdefs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace SPICE_NS {

namespace {

// Both strrchr and strchr are given this value cast to char, while byte-wise comparisons go
// through unsigned char. Without that cast a signed char would hold a negative number and never
// equal 0xA7.
constexpr unsigned char kChapter = 0xA7;  // marks cards generated from other devices

// Equality without regard to case. The loop ends at the first terminator of either string, and the
// final comparison then rejects a mere prefix: for "abc" and "ab" it compares 'c' with 0. The
// unsigned char casts are needed because toupper is undefined for negative values.
bool CiEq(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Prefix test without regard to case. A text shorter than the prefix fails on its terminator, and
// an empty prefix matches any text.
bool CiStarts(const char* text, const char* prefix) {
    for (; *prefix; text++, prefix++)
        if (!*text || std::toupper(static_cast<unsigned char>(*text)) !=
                          std::toupper(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// Progress of the subcircuit port loop in BeginPlot, kept at file level so that portCurrentStatus,
// which takes no arguments, can report it.
int portsDone = 0, portsToDo = 0;

// The node names of one circuit, indexed while a plot begins (its lookups run once per saved
// name). Of several nodes of one name the first in the list wins, as a walk of the list
// finds it. The nodes in list order, and an open-addressed table of 8-byte slots (a tag of
// the name's hash and the node's position): one pass to build, no allocation per node. The
// saved names come in list order as the nodes' own strings, so a cursor over the list
// answers them on the pointer alone, without hashing the text.
struct NodeIndex {
    // The circuit that the index describes. Null means that no index is in force, and FindNode
    // then walks the node list instead.
    const sCKTcircuit* ckt = nullptr;
    std::vector<sCKTnode*> nodes;  // list order
    std::vector<uint8_t> first;    // the first node of its name
    std::vector<uint64_t> slots;   // hash tag << 32 | position + 1; 0: empty
    size_t mask = 0;
    // Position in nodes where the next lookup is expected to hit, as long as names are asked for
    // in list order.
    size_t cursor = 0;

    // Multiply-and-xor hash over the bytes of the name. The final shift folds high bits into the
    // low ones, since the low bits pick the slot while the upper 32 bits become the tag.
    static uint64_t Hash(const char* s) {
        uint64_t h = 1469598103934665603ull;
        for (; *s; s++) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
        return h ^ (h >> 29);
    }

    // Rebuilds everything from the circuit's node list. The index holds pointers to the nodes and
    // relies on their names staying put, so it is good only while that list is unchanged.
    void Build(sCKTcircuit* circuit) {
        ckt = circuit;
        nodes.clear();
        if (circuit->CKTmaxEqNum > 0) nodes.reserve(size_t(circuit->CKTmaxEqNum) + 1);
        for (sCKTnode* n = circuit->CKTnodes; n; n = n->next) nodes.push_back(n);
        first.assign(nodes.size(), 0);
        // The table is a power of two so that a mask can replace the modulo, and at least twice
        // the node count so that it stays at most half full. Probing therefore always reaches an
        // empty slot and ends. With 100 nodes the size doubles from 16 to 256 and the mask is 255.
        size_t size = 16;
        while (size < 2 * nodes.size()) size *= 2;
        slots.assign(size, 0);
        mask = size - 1;
        cursor = 0;
        for (size_t k = 0; k < nodes.size(); k++) {
            const char* name = nodes[k]->name;
            // A nameless node keeps its place in nodes, so positions still match the list, but it
            // gets no slot and its first flag stays 0.
            if (!name) continue;
            const uint64_t h = Hash(name);
            const uint64_t tag = h >> 32;
            for (size_t at = size_t(h) & mask;; at = (at + 1) & mask) {
                const uint64_t slot = slots[at];
                if (!slot) {
                    // The position is stored plus one so that an occupied slot is nonzero even
                    // when the tag is 0. Node 0 with tag 0x12 is stored as 0x1200000001.
                    slots[at] = tag << 32 | uint64_t(k + 1);
                    first[k] = 1;
                    break;
                }
                // The tag is compared first, so strcmp runs just for names whose upper hash bits
                // agree. A slot taken by a different name sends the probe on to the next one.
                if (slot >> 32 == tag &&
                    std::strcmp(nodes[size_t(slot & 0xffffffffu) - 1]->name, name) == 0)
                    break;  // the earlier node of this name wins
            }
        }
    }

    // Looks a name up by pointer first and by hash second. The name must not be null, which the
    // callers check. A miss returns null and leaves the cursor where it was.
    sCKTnode* Find(const char* name) {
        // The first flag matters here: a later node that repeats an earlier name also matches on
        // its own pointer, but has to resolve to the earlier node, so it goes through the table.
        if (cursor < nodes.size() && nodes[cursor]->name == name && first[cursor])
            return nodes[cursor++];
        const uint64_t h = Hash(name);
        const uint64_t tag = h >> 32;
        for (size_t at = size_t(h) & mask;; at = (at + 1) & mask) {
            const uint64_t slot = slots[at];
            if (!slot) return nullptr;
            const size_t k = size_t(slot & 0xffffffffu) - 1;
            if (slot >> 32 == tag && std::strcmp(nodes[k]->name, name) == 0) {
                // A hit by text moves the cursor behind the node found, so if the following names
                // come in list order again they are answered by pointer.
                cursor = k + 1;
                return nodes[k];
            }
        }
    }
};
NodeIndex gNodeIndex;

// Ties the global node index to the lifetime of a local object, so whichever return BeginPlot
// takes, the index is dropped. Later lookups then walk the list rather than read an index that may
// no longer fit the circuit.
class NodeIndexScope {
public:
    explicit NodeIndexScope(sCKTcircuit* ckt) {
        gNodeIndex.ckt = nullptr;
        if (ckt) gNodeIndex.Build(ckt);
    }
    // The index's memory goes back (an assignment of {} would keep it).
    ~NodeIndexScope() {
        gNodeIndex.ckt = nullptr;
        decltype(gNodeIndex.nodes)().swap(gNodeIndex.nodes);
        decltype(gNodeIndex.first)().swap(gNodeIndex.first);
        decltype(gNodeIndex.slots)().swap(gNodeIndex.slots);
    }
    // There is a single global index, so a copy of the scope would tear it down while the other
    // one still relied on it.
    NodeIndexScope(const NodeIndexScope&) = delete;
    NodeIndexScope& operator=(const NodeIndexScope&) = delete;
};

// Uses the index when it was built for this very circuit, otherwise a linear walk that gives the
// same answer, the first node of the name. Without an index the circuit is dereferenced, so
// callers rule out null first.
sCKTnode* FindNode(sCKTcircuit* ckt, const char* name) {
    if (ckt && ckt == gNodeIndex.ckt) return gNodeIndex.Find(name);
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
        if (n->name && std::strcmp(n->name, name) == 0) return n;
    return nullptr;
}

}  // namespace

// Returns -1 for a missing node as well as for null arguments, which keeps "not found" apart from
// ground. The comparison is case-sensitive, and "gnd" is looked up as "0".
int FindNodeNumber(sCKTcircuit* ckt, const char* name) {
    if (!ckt || !name) return -1;
    if (std::strcmp(name, "gnd") == 0) name = "0";
    const sCKTnode* n = FindNode(ckt, name);
    return n ? n->number : -1;
}

// The heads array is indexed by device type and needs DEVmaxnum entries. The lowest type holding
// the name wins, and kind is written just on a hit, so a caller must not read it after a null
// result.
sGENinstance* FindInstanceByName(sGENmodel** heads, int* kind, const char* name) {
    if (!heads || !name) return nullptr;
    for (int t = 0; t < DEVmaxnum; t++)
        if (sGENinstance* i = DEVfindNamed(heads[t], name)) {
            if (kind) *kind = t;
            return i;
        }
    return nullptr;
}

// The label is given without its placeholder: "Ib" is extended to "Ib(%s)" and compared, ignoring
// case, with the labels in the type's port table. The result may be null even on a match, when the
// port has no current function.
DEVcurrentFn LookUpDeviceCurrentFunction(int kind, const char* label) {
    if (kind < 0 || kind >= DEVmaxnum || !DEVices[kind] || !label) return nullptr;
    const std::string want = std::string(label) + "(%s)";
    for (int k = 0; k < kDEVports; k++) {
        const sDEVport& port = DEVices[kind]->ports[k];
        if (port.currentLabel && CiEq(port.currentLabel, want.c_str())) return port.current;
    }
    return nullptr;
}

namespace {

// The branch currents of the lossy lines: "branch1" and "branch2" at the two ends of a
// single line, "branch1_k" and "branch2_k" for conductor k of a coupled line.
bool IsLineBranchSuffix(const char* s) {
    // Accepts "branch1", "branch2" and "branch1_12"; rejects "branch3", "branch1_" and
    // "branch1_a". The caller passes the text behind the '#'.
    if (!CiStarts(s, "branch")) return false;
    s += 6;
    if (*s != '1' && *s != '2') return false;
    s++;
    if (*s == '\0') return true;
    // The increment happens inside the test, so the second half already looks at the character
    // after the underscore and demands at least one.
    if (*s++ != '_' || !*s) return false;
    for (; *s; s++)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

}  // namespace

// Descriptor flags decide first, and the name is examined just when they say nothing. The last '#'
// is the one that counts, so a '#' earlier in the name does no harm.
bool IsTypeOfCurrent(const sDataDesc* dd) {
    if (!dd) return false;
    if (dd->flags & (DD_DEVCURRENT | DD_PORTCURRENT)) return true;
    const char* name = dd->name;
    if (!name) return false;
    const char* hash = std::strrchr(name, '#');
    if (hash && CiEq(hash, "#branch")) return true;
    if (hash && IsLineBranchSuffix(hash + 1)) return true;
    // The double build also takes a name like "I...(" for a current; the extended build
    // goes by the flags and the branch names alone.
    if constexpr (Build::kExtended) return false;
    return (name[0] == 'I' || name[0] == 'i') && std::strchr(name, '(');
}

// Compares one colon-separated field of a terminal's node name with a pin name. The first
// character is skipped unread, then depth fields are passed over. For ":a:b" depth 0 selects "a"
// and depth 1 selects "b"; a name with too few fields does not match.
bool PortMatch(int depth, const char* pinName, const char* nodeName) {
    if (!pinName || !nodeName || !nodeName[0]) return false;
    const char* field = nodeName + 1;
    for (int d = 0; d < depth; d++) {
        field = std::strchr(field, ':');
        if (!field) return false;
        field++;
    }
    const char* end = std::strchr(field, ':');
    const size_t len = end ? size_t(end - field) : std::strlen(field);
    // The lengths are compared too, so that pin "out" does not match a field "out2".
    return std::strlen(pinName) == len && std::strncmp(field, pinName, len) == 0;
}

// Appends a leg to a growing array. The capacity lives with the caller and is not kept in the pin,
// so the same counter has to be passed for the same array throughout. Capacities run 16, 32, 64
// and so on.
void AddElement(sCurrentLeg** legs, int* capacity, int* count, sGENinstance* inst,
                DEVcurrentFn fn, DEVcplxCurrentFn cplxFn) {
    // A port without a current function adds nothing, which lets the caller offer ports without
    // testing them first.
    if (!fn && !cplxFn) return;
    if (*count >= *capacity) {
        const int grown = *capacity < 16 ? 16 : *capacity * 2;
        *legs = static_cast<sCurrentLeg*>(trealloc(*legs, size_t(grown) * sizeof(sCurrentLeg)));
        *capacity = grown;
    }
    (*legs)[(*count)++] = {fn, inst, cplxFn};
}

// Current into a subcircuit pin: the in legs are added, the out legs subtracted. Legs that carry
// just a complex function are skipped, and a null pin gives 0.
Real PortCurrent(sCKTcircuit* ckt, const sSubCircuitPinInfo* pin) {
    if (!pin) return 0.0;
    // The legs are summed in a double accumulator in both builds (each partial sum rounded
    // to double), times the weight as a double.
    double sum = 0.0;
    for (int k = 0; k < pin->nIn; k++)
        if (pin->in[k].current) sum += pin->in[k].current(ckt, pin->in[k].instance);
    for (int k = 0; k < pin->nOut; k++)
        if (pin->out[k].current) sum -= pin->out[k].current(ckt, pin->out[k].instance);
    return sum * double(pin->weight);
}

// The counterpart of PortCurrent for complex plots: real and imaginary parts are summed apart,
// with the same signs and the same weight.
sIFcomplex PortCurrentComplex(sCKTcircuit* ckt, const sSubCircuitPinInfo* pin) {
    sIFcomplex sum{0.0, 0.0};
    if (!pin) return sum;
    for (int k = 0; k < pin->nIn; k++)
        if (pin->in[k].cplxCurrent) {
            const sIFcomplex i = pin->in[k].cplxCurrent(ckt, pin->in[k].instance);
            sum.real += i.real;
            sum.imag += i.imag;
        }
    for (int k = 0; k < pin->nOut; k++)
        if (pin->out[k].cplxCurrent) {
            const sIFcomplex i = pin->out[k].cplxCurrent(ckt, pin->out[k].instance);
            sum.real -= i.real;
            sum.imag -= i.imag;
        }
    sum.real *= pin->weight;
    sum.imag *= pin->weight;
    return sum;
}

// Returns the argument itself when it holds no mark, otherwise a static buffer that the next call
// overwrites. A caller that needs the text for longer has to copy it.
const char* RemoveChapters(const char* name) {
    static std::string buffer;
    if (!name || !std::strchr(name, char(kChapter))) return name;
    const char* last = std::strrchr(name, char(kChapter));
    const size_t lastAt = size_t(last - name);
    buffer.clear();
    for (size_t i = 0; name[i]; i++) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == kChapter) continue;
        // The character right before the last mark is dropped along with the marks, unless it is
        // '(' or ':'. Writing M for the mark, "abcMd" becomes "abd", while "V(Md" becomes "V(d".
        if (i + 1 == lastAt && c != '(' && c != ':') continue;
        buffer += char(c);
    }
    return buffer.c_str();
}

// Rebuilds a generated device's name from the text behind its last mark. A name without a mark, or
// with a colon behind it, comes back unchanged. Otherwise the result sits in a static buffer that
// the next such call reuses.
const char* FixUpDeviceName(const char* name) {
    static std::string buffer;
    if (!name) return name;
    const char* mark = std::strrchr(name, char(kChapter));
    if (!mark || std::strchr(mark + 1, ':')) return name;
    int colons = 0;
    for (const char* p = name; *p; p++)
        if (*p == ':') colons++;
    // With at most one colon there is no path to preserve, so the text behind the mark is the
    // whole name: "x:aMr1", with M for the mark, gives "r1".
    if (colons <= 1) {
        buffer = mark + 1;
        return buffer.c_str();
    }
    // Nothing follows the mark. Returning here also protects the read at mark + 2 below, which
    // would otherwise start beyond the terminator.
    if (!mark[1]) return name;
    const char* firstColon = std::strchr(name, ':');
    const char* lastColon = std::strrchr(name, ':');
    // The letter behind the mark goes to the front, the path between the first and last colon is
    // kept, and the text between the last colon and the mark is lost. With M for the mark,
    // "d:x1:x2Mr5" becomes "r:x1:5".
    buffer.assign(1, mark[1]);
    buffer.append(firstColon, lastColon);
    buffer += ':';
    buffer += mark + 2;
    // A one-letter name behind the mark leaves nothing after the final colon, so that colon is
    // removed: "d:x1:x2Mr" ends as "r:x1".
    if (!buffer.empty() && buffer.back() == ':') buffer.pop_back();
    return buffer.c_str();
}

// Moves the leading type letter behind the path: "r:x1:5" becomes "x1:r5". Names whose second
// character is not a colon pass through as FixUpDeviceName returned them. The result may be a
// static buffer, so copy it before the next call.
const char* NewStyleDeviceName(const char* name) {
    static std::string buffer;
    const char* fixed = FixUpDeviceName(name);
    if (!fixed || !fixed[0] || fixed[1] != ':') return fixed;
    const char* lastColon = std::strrchr(fixed, ':');
    if (lastColon == fixed + 1) return fixed;  // "r:1": no path
    // Assembled apart from the static buffer, because the input may be the result of an earlier
    // call and lie in that very buffer.
    std::string out(fixed + 2, lastColon);
    out += ':';
    out += fixed[0];
    out += lastColon + 1;
    buffer = out;
    return buffer.c_str();
}

// Turns "I(x1:a)" into "Ix(x1:a)". A name that already starts with "Ix(" does not match the prefix
// and is returned as it is, so applying this twice is harmless.
const char* NewStylePortName(const char* name) {
    static std::string buffer;
    if (!name || !CiStarts(name, "I(")) return name;
    buffer = "Ix(";
    buffer += name + 2;
    return buffer.c_str();
}

namespace {

// HandsomeCase on a name held in a string, changing it where it stands.
void HandsomeCaseInPlace(std::string& name) {
    if (name.empty() || name[0] != 'I') return;
    if (name.compare(0, 3, "Ix(") == 0) {
        // For a port current the whole pin name behind the last colon is raised, up to the closing
        // parenthesis: "Ix(x1:out)" becomes "Ix(x1:OUT)". Without a colon the raising starts right
        // after "Ix(".
        size_t from = name.rfind(':');
        from = from == std::string::npos ? 3 : from + 1;
        for (size_t i = from; i < name.size() && name[i] != ')'; i++)
            if (name[i] >= 'a' && name[i] <= 'z') name[i] = char(name[i] - 32);
        return;
    }
    const size_t open = name.find('(');
    if (open == std::string::npos) return;
    const size_t colon = name.rfind(':');
    // For other currents just the first letter of the device is raised: "Ib(x1:q3)" becomes
    // "Ib(x1:Q3)" and "I(r1)" becomes "I(R1)". A colon in front of the parenthesis is not a path
    // separator here and is ignored.
    const size_t at = (colon != std::string::npos && colon > open) ? colon + 1 : open + 1;
    if (at < name.size() && name[at] >= 'a' && name[at] <= 'z') name[at] = char(name[at] - 32);
}

}  // namespace

const char* HandsomeCase(const char* name) {
    static std::string buffer;
    if (!name || name[0] != 'I') return name;
    buffer = name;
    HandsomeCaseInPlace(buffer);
    return buffer.c_str();
}

// Status callback that BeginPlot installs around its port loop. The text lies in the shared
// StatusBuffer, so it lasts until something else writes there.
char* portCurrentStatus() {
    std::snprintf(StatusBuffer, sizeof StatusBuffer, "Compiling port currents: %d of %d done.",
                  portsDone, portsToDo);
    return StatusBuffer;
}

// A header followed directly by characters. The array is declared with one element, but the block
// is allocated with size bytes of text, of which used are taken.
struct sNameBlock {
    sNameBlock* next;
    size_t used, size;
    char text[1];
};

namespace {

// A copy of the name in the plot's name store: the names of a plot (tens of thousands of
// short ones in a large circuit) lie one after the other in blocks of 64 KB, without the
// allocator's overhead of each.
char* StoreName(sRunDesc* plot, const char* name) {
    constexpr size_t kBlockText = (size_t(64) << 10) - sizeof(sNameBlock);
    const size_t n = std::strlen(name) + 1;
    sNameBlock* block = plot->names;
    // Just the newest block is filled; a name that does not fit starts another one and leaves the
    // rest of the old block unused.
    if (!block || block->size - block->used < n) {
        // A name longer than the usual block gets a block of its own length, terminator included,
        // so no name is cut.
        const size_t size = std::max(kBlockText, n);
        block = static_cast<sNameBlock*>(tmalloc(offsetof(sNameBlock, text) + size));
        block->next = plot->names;
        block->used = 0;
        block->size = size;
        plot->names = block;
    }
    char* at = block->text + block->used;
    std::memcpy(at, name, n);
    block->used += n;
    return at;
}

void FreeNames(sRunDesc* plot) {
    // The link is read before its block is freed. Afterwards the name pointers of all descriptors
    // are dangling, so this belongs to tearing the plot down.
    for (sNameBlock* block = plot->names; block;) {
        sNameBlock* next = block->next;
        std::free(block);
        block = next;
    }
    plot->names = nullptr;
}

}  // namespace

// Appends one descriptor to the plot. It may refuse without saying so, and a caller that hands
// over a pin has to compare numData before and after to learn whether the plot took ownership.
void addDataDesc(sRunDesc* plot, const char* name, int flags, int eqIndex,
                 sDevicePlotInfo* dev, int terminal, sSubCircuitPinInfo* pin) {
    // Names with a colon are looked up so that internal nodes stay out of the plot; names without
    // one skip the lookup.
    if (name && std::strchr(name, ':') && plot->circuit) {
        const sCKTnode* n = FindNode(plot->circuit, name);
        if (n && (n->flags & NODE_INTERNAL)) return;
    }
    if (plot->numData >= plot->maxData) {
        const int grown = plot->maxData < 16 ? 16 : plot->maxData * 2;
        plot->data = static_cast<sDataDesc*>(trealloc(plot->data, size_t(grown) * sizeof(sDataDesc)));
        plot->maxData = grown;
    }
    // The address is taken after the array has grown, because trealloc may move it. For the same
    // reason a descriptor pointer must not be held across calls.
    sDataDesc* dd = &plot->data[plot->numData];
    std::memset(dd, 0, sizeof *dd);
    dd->name = StoreName(plot, name ? name : "");
    dd->flags = uint16_t(flags);
    dd->eqIndex = eqIndex;
    if (!(flags & DD_DEVICE)) dd->pin = pin;
    // An equation index of -1 marks the scale, and its position is remembered here. Callers pass
    // -2 for currents, which are neither the scale nor an entry of the solution.
    if (eqIndex == -1) plot->refIndex = plot->numData;
    if (dev && (flags & DD_DEVICE)) {
        // Kind and terminal are stored in 8 bits. Values out of range become -1, which DataPort
        // turns into "no port" instead of indexing a table with them.
        dd->devKind = int8_t(dev->type >= 0 && dev->type < DEVmaxnum ? dev->type : -1);
        dd->instance = dev->inst;
        dd->terminal = int8_t(terminal >= 0 && terminal < kDEVports ? terminal : -1);
    } else if (flags & DD_DEVICE) {
        dd->devKind = dd->terminal = -1;
    }
    plot->numData++;
    // Hidden entries occupy a descriptor but no column in the file. This second count is the one
    // that a later step compares with the file.
    if (!(dd->flags & DD_HIDDEN)) plot->numWritten++;
}

namespace {

// The guarded way from a descriptor to its port table entry: null for anything that is not a
// device current, and for a kind or terminal marked -1.
const sDEVport* DataPort(const sDataDesc* dd) {
    if (!(dd->flags & DD_DEVICE)) return nullptr;
    if (dd->devKind < 0 || dd->devKind >= DEVmaxnum || !DEVices[dd->devKind]) return nullptr;
    if (dd->terminal < 0 || dd->terminal >= kDEVports) return nullptr;
    return &DEVices[dd->devKind]->ports[dd->terminal];
}

}  // namespace

DEVcurrentFn DataCurrentFn(const sDataDesc* dd) {
    const sDEVport* port = DataPort(dd);
    return port ? port->current : nullptr;
}

// A replaceable hook for the source of the subcircuit list. BeginPlot skips port currents when it
// is null.
int (*GetPlotSubcircuits)(sCKTcircuit* ckt, const sPlotSubcircuit** list) = ListPlotSubcircuits;

// The field before the first colon is the device's own name; the rest is its path. "d1:x5:x3" lies
// inside "x5" and "x5:x3", and "d1:x51" does not lie inside "x5", since a match must end at a
// colon or at the end.
bool IsInsideSubcircuit(const char* name, const char* path) {
    if (!name || !path) return false;
    const char* colon = std::strchr(name, ':');
    if (!colon) return false;
    const char* rest = colon + 1;
    const size_t n = std::strlen(path);
    return std::strncmp(rest, path, n) == 0 && (rest[n] == 0 || rest[n] == ':');
}

// The devices of the circuit (type and instance) by each path they lie inside, each list in
// type, model and instance order: a name "d1:x5:x3" lies inside "x5" and "x5:x3".
struct sSubcircuitMembers {
    // The keys are views into the instance names, or into the path given as only, not copies. The
    // map must not outlive either of them.
    std::unordered_map<std::string_view, std::vector<std::pair<int, sGENinstance*>>> byPath;

    // With a path given, only the devices inside it are gathered, which suits a single subcircuit.
    // Without one, a single pass files the devices under all their enclosing paths.
    explicit sSubcircuitMembers(sCKTcircuit* ckt, const char* only = nullptr) {
        for (int t = 0; t < DEVmaxnum; t++) {
            if (!DEVices[t]) continue;
            for (sGENmodel* m = ckt->CKThead[t]; m; m = m->GENnextModel)
                for (sGENinstance* inst = m->GENinstances; inst; inst = inst->GENnextInstance) {
                    const char* name = inst->GENname;
                    if (only) {
                        if (IsInsideSubcircuit(name, only)) byPath[only].push_back({t, inst});
                        continue;
                    }
                    const char* colon = name ? std::strchr(name, ':') : nullptr;
                    if (!colon) continue;
                    const char* rest = colon + 1;
                    // One entry is made at each colon and one at the end, so "d1:x5:x3" is filed
                    // under "x5" and then "x5:x3". The iteration stops after the terminator has
                    // been handled.
                    for (const char* q = rest;; ++q)
                        if (*q == ':' || *q == '\0') {
                            byPath[std::string_view(rest, size_t(q - rest))].push_back({t, inst});
                            if (!*q) break;
                        }
                }
        }
    }
    const std::vector<std::pair<int, sGENinstance*>>& inside(const char* path) const {
        // An empty list with static lifetime, so that a path without devices can still be answered
        // by reference.
        static const std::vector<std::pair<int, sGENinstance*>> none;
        const auto found = byPath.find(path);
        return found == byPath.end() ? none : found->second;
    }
};

// Builds the pin currents "Ix(path:pin)" of one subcircuit by collecting the terminal currents of
// the devices inside it that sit on each pin. Nothing is evaluated yet: the legs are stored and
// PortCurrent or PortCurrentComplex sums them later.
void AddSubcircuitPortCurrents(sRunDesc* plot, const sPlotSubcircuit* sub, char** requests,
                               int nRequests, char** vetoes, int nVetoes, bool saveAll,
                               const sSubcircuitMembers* members) {
    sCKTcircuit* ckt = plot->circuit;
    if (!ckt || !sub || !sub->path) return;
    const char* path = sub->path;
    const int depth = NestDepth(path);
    const bool power = ckt->CKTdoPwrCalc && plot->isTran;
    const bool wanted = !VetoedPortCurrent(path, vetoes, nVetoes) &&
                        ShouldSaveThisPortCurrent(path, requests, nRequests, saveAll);
    // An unwanted subcircuit still goes on when it is at the top level and power is computed,
    // because the report needs its pins. Their descriptors are then hidden.
    if (!wanted && !(depth == 0 && power)) return;
    const bool cplx = (plot->flags & PLOT_COMPLEX) != 0;
    const int valueFlag = cplx ? DD_COMPLEX : DD_REAL;
    // The pins of a top-level subcircuit in the power report, in pin order.
    const bool report = power && depth == 0;
    // These pointers lead into the pin records, not into the descriptor array, so they stay good
    // when that array is reallocated.
    std::vector<sPwrCalcPort*> reportPins;
    std::unique_ptr<sSubcircuitMembers> own;  // when the caller gave none

    for (int p = 0; p < sub->nPins; p++) {
        const char* pinName = sub->pinNames[p];
        if (!pinName) continue;
        auto* pin = static_cast<sSubCircuitPinInfo*>(tmalloc(sizeof(sSubCircuitPinInfo)));
        pin->pinName = pinName;
        const int node = FindNodeNumber(ckt, sub->nodeNames ? sub->nodeNames[p] : nullptr);
        pin->node = node < 0 ? 0 : node;
        int same = 0;
        for (int q = 0; q < sub->nPins; q++)
            if (sub->pinNames[q] && std::strcmp(sub->pinNames[q], pinName) == 0) same++;
        // Pins that share a name share its current: a name used once has weight 1, a name used by
        // two pins gives each 0.5.
        pin->weight = 1.0 / Real(same);
        int capIn = 0, capOut = 0;

        // The member list is built at the first pin that needs it and reused for the others. own
        // keeps it alive until the function returns.
        if (!members) {
            if (!own) own = std::make_unique<sSubcircuitMembers>(ckt, path);
            members = own.get();
        }
        for (const auto& member : members->inside(path)) {
            // Named, not bound: the lambdas below capture them.
            const int t = member.first;
            sGENinstance* const inst = member.second;
            const sDeviceInfo* info = DEVices[t];
            int terminals = info->terminals;
            // For these types just the first two terminals are treated as carrying current,
            // whatever their terminal count says.
            if (t == DEV_SW || t == DEV_SW2 || t == DEV_VCCS || t == DEV_VCVS) terminals = 2;
            const char* name = inst->GENname;
            if (static_cast<unsigned char>(name[0]) == 0xC5) continue;  // co-simulated chip
            if (t == DEV_MUT || name[0] == 'k' || name[0] == 'K') continue;
            // Both the node number and the pin name have to agree. The node alone would not tell
            // apart two pins tied to the same net. The bound on k is tested before the arrays are
            // read.
            auto on = [&](int k) {
                return k < kGENmaxTerminals && inst->GENnode[k] == pin->node &&
                       PortMatch(depth, pinName, inst->GENnodeName[k]);
            };
            // A complex plot sums the AC values of the terminal currents.
            auto leg = [&](sCurrentLeg** legs, int* capacity, int* count, int group) {
                const sDEVport& port = info->ports[group];
                if (cplx)
                    AddElement(legs, capacity, count, inst, nullptr, port.cplxCurrent);
                else
                    AddElement(legs, capacity, count, inst, port.current);
            };
            auto in = [&](int group) { leg(&pin->in, &capIn, &pin->nIn, group); };
            auto out = [&](int group) { leg(&pin->out, &capOut, &pin->nOut, group); };
            switch (terminals) {
                case 2: {
                    const bool a = on(0), b = on(1);
                    // Both ends on the same pin: what enters at one terminal leaves at the other,
                    // so the device adds nothing.
                    if (a && b) break;
                    // The two switch types take the opposite sign from other two-terminal devices,
                    // so their first terminal is an out leg and their second an in leg.
                    const bool reversed = t == DEV_SW || t == DEV_SW2;
                    if (a) reversed ? out(0) : in(0);
                    if (b) reversed ? in(0) : out(0);
                    break;
                }
                case 3:
                    if (on(0)) in(0);
                    if (on(1)) in(1);
                    // The third terminal has no port of its own here. As the terminal currents add
                    // up to zero, its current is minus the sum of the other two, hence two out
                    // legs.
                    if (on(2)) {
                        out(0);
                        out(1);
                    }
                    break;
                case 4: {
                    const bool line = t == DEV_LTRA || t == DEV_TRA;
                    // Port index for terminals 0 to 3, since ports are not numbered in terminal
                    // order. For the line types terminal 1 uses port 2 and terminal 2 uses port 1;
                    // for the others terminals 2 and 3 use ports 3 and 2.
                    const int groups[4] = {0, line ? 2 : 1, line ? 1 : 3, line ? 3 : 2};
                    for (int k = 0; k < 4; k++)
                        if (on(k)) in(groups[k]);
                    break;
                }
                case 8: {
                    // Terminals 0, 1, 5, 6 and 7 map to ports 4, 3, 2, 1 and 0. Terminals 2 to 4
                    // contribute no leg.
                    const int terms[5] = {0, 1, 5, 6, 7};
                    const int groups[5] = {4, 3, 2, 1, 0};
                    for (int k = 0; k < 5; k++)
                        if (on(terms[k])) in(groups[k]);
                    break;
                }
                default:
                    // The unfinished pin is not yet owned by the plot, so it is freed here. Pins
                    // added earlier stay in the plot, and no power entry is made for this
                    // subcircuit.
                    std::free(pin->in);
                    std::free(pin->out);
                    std::free(pin);
                    SpiceInternalError(Build::ErrorNumber(48, 111));
                    return;
            }
        }

        // A pin that no device touches is dropped, unless power is being computed. With no legs
        // collected, in and out were not allocated and the record alone is freed.
        if (pin->nIn + pin->nOut == 0 && !power) {
            QuietSpiceLog("Ignoring empty pin current: Ix(%s:%s)\n", path, pinName);
            std::free(pin);
            continue;
        }
        // The arrays are cut to their final length, as no more legs will be added.
        pin->in = static_cast<sCurrentLeg*>(trealloc(pin->in, size_t(pin->nIn) * sizeof(sCurrentLeg)));
        pin->out = static_cast<sCurrentLeg*>(trealloc(pin->out, size_t(pin->nOut) * sizeof(sCurrentLeg)));
        const std::string name = std::string("Ix(") + path + ":" + pinName + ")";
        // Hidden when only the power report needs it.
        const uint32_t pinFlags =
            uint32_t(valueFlag) | DD_PORTCURRENT | (wanted ? 0u : uint32_t(DD_HIDDEN));
        // addDataDesc refuses internal nodes without a return value, so the count tells. On
        // acceptance the plot owns the pin and FreePlot releases it; on refusal it must be
        // released here, before its power record could be listed.
        const int before = plot->numData;
        addDataDesc(plot, name.c_str(), int(pinFlags), -2, nullptr, 0, pin);
        if (plot->numData == before) {  // refused: the name is an internal node
            std::free(pin->in);
            std::free(pin->out);
            std::free(pin);
            continue;
        }
        if (report) reportPins.push_back(&pin->pwr);
    }
    if (report) AddPwrCalcSubcktEntry(path, int(reportPins.size()), reportPins.data());
}

namespace {

// Releases a plot record and what it owns, including the leg arrays of the pins. Deferred output
// and the column plan are dropped first, while the record they refer to is still whole.
void FreePlot(sRunDesc* plot) {
    DropDeferredOutput(plot);
    ForgetColumnPlan(plot);
    for (int i = 0; i < plot->numData; i++) {
        if (sSubCircuitPinInfo* pin = DataPin(&plot->data[i])) {
            std::free(pin->in);
            std::free(pin->out);
            std::free(pin);
        }
    }
    FreeNames(plot);
    std::free(plot->data);
    std::free(plot->plotName);
    std::free(plot->title);
    std::free(plot);
}

// Adapter with the signature of the error hook; BeginPlot installs it once the plot is current.
void CloseFromErrorPath() { AbandonCurrentPlot(); }

}  // namespace

void FreePlotRecord(sRunDesc* plot) { FreePlot(plot); }

// Opens the raw file if needed, builds the plot record with its descriptors and writes the header,
// or resumes the file for a later step. Returns null after an error; the plot becomes CurrentPlot
// just at the end, so failures before that free the record directly.
sRunDesc* BeginPlot(sCKTcircuit* ckt, const char* plotName, const char* scaleName,
                    int nameCount, char** names, unsigned flags, signed char announceStep) {
    const bool stepped = (StepState & kStepStepped) != 0;
    // A run without steps counts as its own first step, so it takes the paths that create the file
    // and write the header.
    const bool firstStep = !stepped || (StepState & kStepFirst);
    if (!plotName) plotName = "";

    // A plot that its analysis never closed is closed now, so its count is written.
    if (CurrentPlot) EndPlot(CurrentPlot);
    // Built after the previous plot is closed and held to the end of the function, so that the
    // many name lookups below use the table.
    const NodeIndexScope nodeIndex(ckt);

    // The raw file.
    if (!rawfileFp) {
        // Later steps append to the same file, so they open it with an "r+" mode, which keeps the
        // contents; a "w" mode would discard the earlier steps.
        const char* mode = firstStep ? (AsciiRawFile ? "w" : "wb+") : (AsciiRawFile ? "r+" : "rb+");
        // A batch run, with no viewer reading the file as it grows, writes over the older
        // file and cuts it when it is closed: the run does not wait for the old file's pages
        // to be freed.
        const bool unread = BatchMode && DoMarchWaves == 0 && !ActiveRawDataSet.load();
        rawfileFp = !firstStep ? std::fopen(ft_rawfile, mode)
                    : unread   ? fopenOverwrite(ft_rawfile, mode)
                               : fopenRewrite(ft_rawfile, mode);
        if (!rawfileFp) {
            SpiceError("Could not open file \"%s\" for output", ft_rawfile);
            return nullptr;
        }
        std::snprintf(RawfileName, sizeof RawfileName, "%s", ft_rawfile);
    }
    if (firstStep) {
        // The file positions and counts start at zero for the first step alone. Later steps need
        // the values the step before left behind.
        PointPos = HeaderPos = DataPos = RelinPos = LeftOffPos = 0;
        RelinPnts = PointCount = 0;
        NumDataInFile = 0;
        LastStepStartTime = 0.0;
        FirstPointThisStep = 0;
    }

    // The other output duties start afresh.
    ManualWaveClearCtrl = 0;
    DestroyPowerCalcResults();
    if (ckt && (ckt->CKTmode & MODESTEP)) {
        if (ckt->CKTnumLoadSteps < 2) {
            SpiceError("Step load response simulation requested without defining a stepped "
                       "load in circuit.");
            return nullptr;
        }
        // A step-load run has its power report switched off before the report is prepared further
        // down.
        ckt->CKTdoPwrCalc = 0;
        ckt->CKTmode |= MODESTEADY;
    }
    ClearHistorySince = 0.0;
    ResetFRAState();

    // The plot record.
    sRunDesc* plot = static_cast<sRunDesc*>(tmalloc(sizeof(sRunDesc)));
    plot->circuit = ckt;
    plot->title = copy(ft_curckt && ft_curckt->ci_name ? ft_curckt->ci_name : "");
    plot->plotName = copy(plotName);
    plot->refIndex = -1;
    plot->isTran = std::strcmp(plotName, kTranPlotName) == 0;
    plot->isNoise = std::strcmp(plotName, kNoisePlotName) == 0;
    plot->isOp = std::strcmp(plotName, kOPPlotName) == 0;
    plot->isTf = std::strcmp(plotName, kTFPlotName) == 0;
    const bool isAC = std::strcmp(plotName, kACPlotName) == 0;
    plot->flags = flags;
    if (isAC) plot->flags |= PLOT_AC;
    if (plot->isNoise) plot->flags |= PLOT_NOISE;
    if (plot->isTf) plot->flags |= PLOT_TF;
    if (plot->isOp) plot->flags |= PLOT_OP;
    if (RawDouble) plot->flags |= PLOT_DOUBLE;
    if (ckt && ckt->CKTplotWinSize == 0) plot->flags |= PLOT_NOCOMPRESS;
    const bool cplx = (plot->flags & PLOT_COMPLEX) != 0;

    // Stepped ordinate and single-frequency forms.
    SteppedOrdinate = (stepped && NdotSteps >= 2 && (plot->isOp || plot->isTf)) ? 1 : 0;
    // With two or more steps, an operating point or transfer function run is plotted against the
    // stepped quantity, which WriteVariableLines then puts in column 0.
    if (SteppedOrdinate) plot->flags |= PLOT_STEPORD;
    // When each step has a single frequency, the frequency makes no useful axis and the stepped
    // quantity replaces it. The value is 0 or 1 rather than a truth value because it is added to
    // column numbers.
    SkipFreq = (stepped && NdotSteps >= 2 && (isAC || plot->isNoise) && PlotFrequencyCount == 1)
                   ? 1
                   : 0;

    // Scale direction.
    if (plot->isTran || plot->isNoise)
        plot->direction = 1;
    else if (std::strcmp(plotName, kDCPlotName) == 0)
        plot->direction = DCsweepDirection < 0 ? -1 : 1;

    // Device list.
    sCKTdevEntry* devices = nullptr;
    // Stays null for transfer function and noise plots, which turns the device loops below into
    // no-ops. The list ends at an entry without a name and has to be freed on each way out.
    if (ckt && !plot->isTf && !plot->isNoise) devices = CKTfndAllDev(ckt);

    // Frequency-response nodes.
    FRAinNode = FRAoutNode = 0;
    if (ckt && ckt->CKTfraIn && *ckt->CKTfraIn) {
        FRAinNode = FindNodeNumber(ckt, ckt->CKTfraIn);
        // Rejects a missing node (-1) and ground (0) alike. The list and plot are released before
        // SpiceError, so the cleanup does not depend on that call returning.
        if (FRAinNode <= 0) {
            std::free(devices);
            FreePlot(plot);
            SpiceError("FRA input node \"%s\" not found.", ckt->CKTfraIn);
            return nullptr;
        }
    }
    if (ckt && ckt->CKTfraOut && *ckt->CKTfraOut) {
        FRAoutNode = FindNodeNumber(ckt, ckt->CKTfraOut);
        if (FRAoutNode <= 0) {
            std::free(devices);
            FreePlot(plot);
            SpiceError("FRA output node \"%s\" not found.", ckt->CKTfraOut);
            return nullptr;
        }
    }

    // Requests and vetoes.
    char** requests = nullptr;
    char** vetoes = nullptr;
    int nRequests = ft_getSaves(&requests);
    const int nVetoes = ft_getSaveVetos(&vetoes);
    if (nRequests == 0) requests = nullptr;
    bool saveAll = nRequests == 0;
    // "all" is a switch and not a name, so it is taken out of the list. The index stays put after
    // a removal, because the next request has moved into its place. The remaining requests still
    // count beside it.
    for (int i = 0; i < nRequests;) {
        if (CiEq(requests[i], "all")) {
            RemoveFromSaveList(i, requests, &nRequests);
            saveAll = true;
        } else {
            i++;
        }
    }

    // Room for the scale, the node voltages and the current ports of each device at once:
    // the descriptions are then written once each, not copied and cleared by every doubling.
    if (!plot->data) {
        // Number of usable current ports for each device type, counting complex functions for a
        // complex plot and real ones otherwise, the same test as in the device loop below.
        int ports[DEVmaxnum] = {};
        for (int t = 0; t < DEVmaxnum; t++)
            if (DEVices[t])
                for (int k = 0; k < kDEVports; k++) {
                    const sDEVport& port = DEVices[t]->ports[k];
                    if (cplx ? port.cplxCurrent != nullptr : port.current != nullptr) ports[t]++;
                }
        size_t room = 1 + size_t(nameCount > 0 ? nameCount : 0);
        for (sCKTdevEntry* dev = devices; dev && dev->name; dev++)
            if (dev->type >= 0 && dev->type < DEVmaxnum) room += size_t(ports[dev->type]);
        // Small plots are left to the growth in addDataDesc, which starts at 16 anyway, and the
        // upper bound keeps the count within an int. Subcircuit pins are not counted in room; they
        // may still make the array grow.
        if (room > 16 && room < size_t(INT32_MAX)) {
            plot->data = static_cast<sDataDesc*>(tmalloc(room * sizeof(sDataDesc)));
            plot->maxData = int(room);
        }
    }

    // The scale.
    if (scaleName) addDataDesc(plot, scaleName, DD_REAL, -1, nullptr, 0, nullptr);

    // Node voltages and other vectors.
    const int valueFlag = cplx ? DD_COMPLEX : DD_REAL;
    for (int i = 0; i < nameCount && names; i++) {
        const char* name = names[i];
        if (!name) continue;
        const char* hash = std::strrchr(name, '#');
        // Branch names get no entry here; device currents are described from the port tables in
        // the next loop.
        if (hash && CiEq(hash, "#branch")) continue;
        if (VetoedRHS(name, vetoes, nVetoes)) continue;
        if (!ShouldSaveThisRHS(name, requests, nRequests, saveAll)) continue;
        // Node numbers start at 1 behind ground, while the index stored starts at 0, so node 5
        // gives index 4. A name that is no node falls back to its position in the list of names.
        const int node = FindNodeNumber(ckt, name);
        addDataDesc(plot, name, valueFlag, node >= 1 ? node - 1 : i, nullptr, 0, nullptr);
    }

    // Device terminal currents.
    for (sCKTdevEntry* dev = devices; dev && dev->name; dev++) {
        if (dev->type < 0 || dev->type >= DEVmaxnum || !DEVices[dev->type]) continue;
        // Copied into a string because the function may return a static buffer, and the name is
        // needed across all ports of the device.
        const std::string device = NewStyleDeviceName(dev->name);
        for (int k = 0; k < kDEVports; k++) {
            const sDEVport& port = DEVices[dev->type]->ports[k];
            if (cplx ? !port.cplxCurrent : !port.current) continue;
            // The bipolar family decides whether its substrate current can exist.
            const bool substrateImpossible =
                dev->type == DEV_BJT && k == 2 && dev->inst &&
                !PossibleBJTsubstrateCurrent(dev->inst);
            // A family may say that an instance does not use the port (an unconnected pin).
            const sDEVfamily& family = DEVfamilies[dev->type];
            if (family.portUsed && dev->inst && !family.portUsed(dev->inst, k)) continue;
            if (VetoedDeviceCurrent(device.c_str(), dev->type, k, vetoes, nVetoes)) continue;
            if (!ShouldSaveThisDeviceCurrent(device.c_str(), dev->type, k, requests, nRequests,
                                             saveAll, substrateImpossible))
                continue;
            addDataDesc(plot, device.c_str(), valueFlag | DD_DEVICE | DD_DEVCURRENT, -2, dev, k,
                        nullptr);
        }
    }
    // The descriptors have taken over type and instance by value, so nothing refers to the list
    // any more.
    std::free(devices);

    // The power report's table: the top-level devices now, each top-level subcircuit
    // with its pins below.
    if (ckt && ckt->CKTdoPwrCalc && plot->isTran) FillPwrCalcResults(plot);

    // Subcircuit port currents.
    if (ckt && GetPlotSubcircuits && !plot->isNoise && !plot->isTf) {
        const sPlotSubcircuit* subs = nullptr;
        const int nSubs = GetPlotSubcircuits(ckt, &subs);
        // A flat circuit leaves the status line (and the viewer) alone.
        if (nSubs > 0 && subs) {
            const StatusFunction previous = InstallStatusBar(portCurrentStatus);
            portsToDo = nSubs;
            // Built once for all subcircuits, so the circuit's devices are walked a single time
            // and not again for each path.
            const sSubcircuitMembers members(ckt);
            // The loop runs on the file-level counter itself, so the status callback sees how far
            // it has come.
            for (portsDone = 0; portsDone < nSubs; portsDone++)
                AddSubcircuitPortCurrents(plot, &subs[portsDone], requests, nRequests, vetoes,
                                          nVetoes, saveAll, &members);
            InstallStatusBar(previous);
        }
    }

    std::free(requests);
    std::free(vetoes);

    // Something besides the scale.
    if (plot->numData == 0 || (plot->numData == 1 && plot->refIndex == 0)) {
        // The scale alone is not worth a plot. An operating point plot without a scale passes this
        // test with a single descriptor.
        FreePlot(plot);
        SpiceError("Bad .save request.  Did you veto everything with the '^' character?");
        return nullptr;
    }

    // File, compression and the writer's times.
    plot->fp = rawfileFp;
    plot->binary = AsciiRawFile ? 0 : 1;
    SetupPlotCompression(plot);
    ResetCompressionState();
    ThisTime = LastTime = StartTime = 0.0;

    // The header, or the continuation of a .step file.
    if (firstStep) {
        WriteRawHeader(plot);
    } else {
        // Later steps write records under the header of the first step, so they need the same
        // number of columns. Hidden entries are left out of this count, as they take no column.
        if (NumDataInFile != plot->numWritten) {
            FreePlot(plot);
            SpiceError("Invalid .stepped circuit!");
            return nullptr;
        }
        plot->pointPos = PointPos;
        plot->varsPos = HeaderPos;
        plot->windowPos = RelinPos;
        plot->windowStart = RelinPnts;
        plot->pointCount = PointCount;
        plot->dataPos = LeftOffPos;
        StartTime = LastStepStartTime;
        // Writing resumes exactly where the previous step stopped.
        fseeko(plot->fp, off_t(LeftOffPos), SEEK_SET);
        FirstPointThisStep = PointCount;
        // The previous step's last record (at the saved window start) anchors the first
        // window of this step.
        plot->laterStepFirstWindow = 1;
    }

    // Set after the last check that frees the record by itself. From here on an error reaches the
    // plot through the hook, and this is why the wave files are opened last.
    CurrentPlot = plot;
    SpiceErrorResetCompression = CloseFromErrorPath;
    if (plot->isTran && NwaveFiles > 0) OpenWaveFiles(ckt);  // an error here closes the plot

    // The present .step, in the log and to the viewer (not for a DC sweep stepped by its
    // own outer source).
    // At the first step the description was made before this plot put the first sweep on
    // its axis, so it is made again from the outer sweeps alone.
    if (announceStep && stepped && StepJob && NeedStepInfo(StepJob) && firstStep &&
        (SteppedOrdinate || SkipFreq))
        BuggeredPrintStepInfo(StepJob);
    if (announceStep && stepped && StepJob && NeedStepInfo(StepJob) && StepInfo && *StepInfo &&
        !(plot->flags & PLOT_STEPPED)) {
        QuietSpiceLog2(".step%s\n", StepInfo);
        SendMessage(TheChartWindow, kMsgStepInfo, 0, LPARAM(reinterpret_cast<intptr_t>(StepInfo)));
    }
    return plot;
}

namespace {

// Lines of the variable list, gathered and written in pieces of about 64 KB.
class VariableLineBuffer {
public:
    explicit VariableLineBuffer(FILE* fp) : fp_(fp), text_(kPiece + 4096) {}
    // Writes what is left, so the file must still be open when the buffer goes out of scope.
    ~VariableLineBuffer() { Flush(); }
    VariableLineBuffer(const VariableLineBuffer&) = delete;
    VariableLineBuffer& operator=(const VariableLineBuffer&) = delete;

    // "\t<index>\t<name>\t<type>\n"
    void Line(int index, const std::string& name, const char* type) {
        const size_t typeLength = std::strlen(type);
        // The extra 16 bytes cover three tabs, the newline and an index of up to 11 characters
        // ("-2147483648"), 15 in all.
        char* p = Room(name.size() + typeLength + 16);
        *p++ = '\t';
        p = std::to_chars(p, p + 11, index).ptr;
        *p++ = '\t';
        std::memcpy(p, name.data(), name.size());
        p += name.size();
        *p++ = '\t';
        std::memcpy(p, type, typeLength);
        p += typeLength;
        *p++ = '\n';
        used_ = size_t(p - text_.data());
        // The buffer starts 4096 bytes larger than a piece, so an ordinary line written just below
        // the limit fits without a resize.
        if (used_ >= kPiece) Flush();
    }
    void Text(const char* s) {
        const size_t n = std::strlen(s);
        std::memcpy(Room(n), s, n);
        used_ += n;
    }

private:
    // The end of the text, with room for n more bytes.
    char* Room(size_t n) {
        // May move the text, so a pointer returned earlier is no longer good after another call.
        // The caller advances used_ itself.
        if (text_.size() - used_ < n) text_.resize(used_ + n);
        return text_.data() + used_;
    }
    void Flush() {
        if (used_) std::fwrite(text_.data(), 1, used_, fp_);
        used_ = 0;
    }
    static constexpr size_t kPiece = 65536;
    FILE* fp_;
    std::vector<char> text_;
    size_t used_ = 0;
};

// A family's current label ("I(%s)", "Ib(%s)", ...) filled in with the device's name; a
// label of any other form goes through the formatter.
void FormatCurrentLabel(std::string& out, const char* label, const char* device) {
    const char* at = std::strstr(label, "%s");
    // True when the label's one percent sign is the "%s". Plain joining then suffices: "Ib(%s)"
    // with "x1:q3" gives "Ib(x1:q3)".
    if (at && std::strchr(label, '%') == at && !std::strchr(at + 2, '%')) {
        out.assign(label, at);
        out += device;
        out += at + 2;
        return;
    }
    const size_t n = std::strlen(label) + std::strlen(device) + 1;
    // The string is sized with room for the terminator that snprintf writes, then cut back to the
    // text's real length.
    out.assign(n, '\0');
    std::snprintf(out.data(), n, label, device);
    out.resize(std::strlen(out.c_str()));
}

}  // namespace

// Writes one line for each descriptor that is not hidden, in descriptor order, choosing the
// display name and type word. The order must match the order of the values in the data records, as
// readers identify columns by index.
void WriteVariableLines(sRunDesc* plot) {
    FILE* fp = plot->fp;
    ScopedCNumericLocale c;
    // The lines are gathered in a buffer written out in large pieces.
    VariableLineBuffer out(fp);
    int lines = 0;
    if (SteppedOrdinate || SkipFreq) {
        // The stepped quantity: the first sweep of the run's .step, unless a caller named it.
        const char* name = StepQuantityName ? StepQuantityName : StepName(StepJob);
        const char* unit = StepQuantityUnit ? StepQuantityUnit : StepNameType(StepJob);
        out.Line(0, name, unit);
    }
    const bool cplx = (plot->flags & PLOT_COMPLEX) != 0;
    int described = 0;
    std::string name;  // one buffer for every line's name
    for (int i = 0; i < plot->numData; i++) {
        const sDataDesc* dd = &plot->data[i];
        if (dd->flags & DD_HIDDEN) continue;
        // Counts listed descriptors, including a frequency that is then skipped, whereas lines
        // counts what was really written.
        const int descIndex = described++;
        if (SkipFreq && CiEq(dd->name, "frequency")) continue;
        // A stepped quantity occupies column 0 and shifts the rest by one. At most one of the two
        // flags is set, since one needs an .op or .tf plot and the other an AC or noise plot.
        const int index = lines + SteppedOrdinate + SkipFreq;
        name.clear();
        const char* type = "voltage";
        // Device descriptors are terminal currents; any other device kind is unknown here.
        if ((dd->flags & DD_DEVICE) && !(dd->flags & DD_DEVCURRENT))
            SpiceInternalError(Build::ErrorNumber(49, 112));
        if (dd->flags & DD_DEVCURRENT) {
            const char* label = nullptr;
            if (dd->devKind >= 0 && dd->devKind < DEVmaxnum && DEVices[dd->devKind] &&
                dd->terminal >= 0)
                label = DEVices[dd->devKind]->ports[dd->terminal].currentLabel;
            if (!label) label = "I(%s)";
            FormatCurrentLabel(name, label, dd->name);
            type = "device_current";
        } else if (dd->flags & DD_PORTCURRENT) {
            name = NewStylePortName(dd->name);
            type = "subckt_current";
        } else if (cplx && IsNetWorkParam(dd->name)) {
            name = RemoveChapters(dd->name);
            // The type is judged on the stored name, not on the cleaned copy made just above.
            const char* s = dd->name;
            if (IsSparam(s))
                type = "S-parameter";
            else if (IsZparam(s) || CiStarts(s, "H11("))
                type = "impedance";
            else if (IsYparam(s) || CiStarts(s, "H22("))
                type = "conductance";
            else if (CiStarts(s, "H12(") || CiStarts(s, "H21("))
                type = "H-parameter";
            else
                SpiceInternalError(999);
        } else {
            name = RemoveChapters(dd->name);
            // A node named by a number is wrapped at once, "5" becoming "V(5)". The parenthesis
            // then keeps the later voltage rule from wrapping it again.
            if (std::isdigit(static_cast<unsigned char>(dd->name[0]))) {
                name.insert(0, "V(");
                name += ')';
            }
            // Applies to the scale as long as no stepped quantity has taken column 0; a "time" or
            // "frequency" elsewhere is not treated as an axis.
            const bool col0 = dd->eqIndex == -1 && !SteppedOrdinate && !SkipFreq;
            if (dd->eqIndex == -1 && CiEq(dd->name, "sweep") && DCsweepUnitWord) {
                type = DCsweepUnitWord;
                if (DCsweepSourceName) name = DCsweepSourceName;
            } else if (dd->eqIndex == -1 &&
                       std::strcmp(dd->name, "\x81\x81\x81\x81\x81\x81\x81\x81\x81") == 0) {
                name = "Iteration";
                type = "Iteration";
            } else if (IsTypeOfCurrent(dd)) {
                type = "current";
            } else if (col0 && CiEq(dd->name, "time")) {
                type = "time";
            } else if (col0 && CiEq(dd->name, "frequency")) {
                type = "frequency";
            } else if (plot->isNoise && CiEq(dd->name, "gain")) {
                type = NoiseInputIsCurrent ? "impedance" : "gain";
            } else if (plot->isNoise && NoiseInputIsCurrent && CiEq(dd->name, "inoise")) {
                type = "current";
            }
            // Overrides whatever was chosen above: in a transfer function plot the first entry is
            // the transfer value and the others are impedances.
            if (plot->isTf) type = descIndex == 0 ? "transfer" : "impedance";
            // The first listed entry is normally the scale, whose name must stay bare. An
            // operating point plot has no such exemption, so its first node is wrapped like the
            // rest.
            const bool firstListed = lines == 0 && !SteppedOrdinate && !SkipFreq;
            const bool exempt = firstListed && !plot->isOp;
            // Still a voltage by now means a plain node name, so "out" becomes "V(out)". Names
            // that already contain a parenthesis are left as they are.
            if (std::strcmp(type, "voltage") == 0 && name.find('(') == std::string::npos &&
                name.find("#Input_impedance") == std::string::npos && !exempt) {
                name.insert(0, "V(");
                name += ')';
            }
        }
        HandsomeCaseInPlace(name);
        out.Line(index, name, type);
        lines++;
    }
    // This marker ends the list and tells which form the data take. The buffer is flushed when it
    // goes out of scope on return, so the data written afterwards follow the marker.
    out.Text(plot->binary ? "Binary:\n" : "Values:\n");
}

}  // namespace SPICE_NS
