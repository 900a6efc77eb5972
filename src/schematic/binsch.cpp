/*
 * Loads a binary schematic in two stages: parsing checks the block layout of the file image, and a
 * converter then turns the records into an sSchematic. The accessors return 0 outside the image,
 * and 0 also ends a chain, so a bad offset stops a walk. The converter walks symbols, nets and
 * drawing lists into vectors, copies them into the sheet and then runs the finishing passes in a
 * fixed order. Those passes come after symbol loading, and the parsed file must outlive the
 * conversion because the converter keeps only a reference to it.
 */
#include "schematic/binsch.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "schematic/asyfile.h"
#include "schematic/attributes.h"
#include "schematic/messages.h"
#include "schematic/netinfo.h"
#include "schematic/orient.h"
#include "schematic/symlib.h"

// Does no range check, so the caller must guarantee two readable bytes. Bytes 12 34 (hex) give
// 0x1234 big-endian and 0x3412 little-endian.
unsigned BuildUINT16(const unsigned char* p, bool bigEndian) {
    return bigEndian ? unsigned(p[0] << 8 | p[1]) : unsigned(p[1] << 8 | p[0]);
}

unsigned sBinaryVRKsch::U16(size_t off) const {
    return off + 2 <= image.size() ? BuildUINT16(&image[off], bigEndian) : 0;
}
// Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t sBinaryVRKsch::U32(size_t off) const {
    if (off + 4 > image.size()) return 0;
    const unsigned char* p = &image[off];
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
// Narrowing to 16 bits first makes the sign come out right: 0xFFFF becomes -1, where a direct
// conversion to int would give 65535.
int sBinaryVRKsch::S16(size_t off) const { return int16_t(uint16_t(U16(off))); }
unsigned sBinaryVRKsch::U8(size_t off) const { return off < image.size() ? image[off] : 0; }

namespace {

const char kMultiSheet[] =
    "This is a multi-sheet schematic.\n\nCorvena only handles one sheet per file.\nEverything "
    "will appear on one sheet.";

// Reads the header record at pos and moves pos past the block, but only on success. The stored
// record size must equal the expected one, because the converter reads fields at fixed offsets
// inside each record.
bool FixedBlock(const sBinaryVRKsch& f, size_t& pos, unsigned recordSize,
                sBinaryVRKsch::Block& b) {
    if (pos + recordSize > f.image.size()) return false;
    b.start = pos;
    b.count = f.U16(pos);
    b.recordSize = f.U16(pos + 6);
    if (b.recordSize != recordSize) return false;
    // The header takes up one record slot itself: 3 records of 16 bytes make a block of 64 bytes.
    b.length = size_t(b.count + 1) * recordSize;
    // Compared against the bytes left, which cannot wrap because the first test already showed
    // that pos lies inside the image.
    if (b.length > f.image.size() - pos) return false;
    pos += b.length;
    return true;
}

// The first word is the length of the whole block, itself included, so 2 is the smallest valid
// value and means an empty block.
bool VariableBlock(const sBinaryVRKsch& f, size_t& pos, sBinaryVRKsch::Block& b) {
    if (pos + 2 > f.image.size()) return false;
    b.start = pos;
    b.length = f.U16(pos);
    if (b.length <= 1 || b.length > f.image.size() - pos) return false;
    pos += b.length;
    return true;
}

// The count is in granules and includes the 8-byte header, unlike the count of a fixed block. A
// stored granule of 0 means 4: count 10 then gives 40 bytes.
bool StringBlock(const sBinaryVRKsch& f, size_t& pos, sBinaryVRKsch::Block& b) {
    if (pos + 8 > f.image.size()) return false;
    b.start = pos;
    b.count = f.U16(pos);
    unsigned g = f.U16(pos + 6);
    b.granule = g ? g : 4;
    b.length = size_t(b.count) * b.granule;
    if (b.length < 8 || b.length > f.image.size() - pos) return false;
    pos += b.length;
    return true;
}

}  // namespace

// Takes over the image and returns an object the caller must delete. Each failure path after the
// allocation deletes it before reporting.
sBinaryVRKsch* ParseBinaryVRKschematic(std::vector<unsigned char> image, const char** error,
                                       const char** warning) {
    if (error) *error = nullptr;
    if (warning) *warning = nullptr;
    auto fail = [&](const char* why) -> sBinaryVRKsch* {
        if (error) *error = why;
        return nullptr;
    };
    // Two bytes are the least that can hold the byte-order mark and the format letter after it.
    if (image.size() < 2) return fail("Can't stat() file.");
    auto* f = new sBinaryVRKsch;
    f->image = std::move(image);
    if (f->image[0] == 0x27) {
        f->bigEndian = true;
        f->format = char(f->image[1]);
    } else {
        f->format = char(f->image[0]);
    }
    if (f->format != 'v' && f->format != 'x' && f->format != 'y') {
        delete f;
        return fail("Bad magic number.");
    }
    // The accessors would quietly give 0 for a short header, so the size is tested before the
    // header words are read.
    if (f->image.size() < 44) {
        delete f;
        return fail("Bad block size.");
    }
    // These start indices and offsets are stored unchecked; the converter tests each one when it
    // begins the walk.
    f->multiSheet = f->U16(8);
    f->firstNet = f->U16(10);
    f->firstSymbol = f->U16(12);
    f->sheetWidth = f->U16(32);
    f->sheetHeight = f->U16(34);
    f->firstGraphic = f->U16(36);
    f->firstText = f->U16(38);
    size_t pos = 44;
    // The order of the calls is the order of the blocks in the file: each call starts at the pos
    // the previous one left, and the first failure stops the rest.
    bool ok = FixedBlock(*f, pos, 16, f->nets) && FixedBlock(*f, pos, 8, f->members) &&
              FixedBlock(*f, pos, 10, f->unused3) && FixedBlock(*f, pos, 20, f->symbols) &&
              FixedBlock(*f, pos, 28, f->instances) && FixedBlock(*f, pos, 8, f->unused6) &&
              FixedBlock(*f, pos, 8, f->windows) && VariableBlock(*f, pos, f->variable) &&
              VariableBlock(*f, pos, f->drawing) && FixedBlock(*f, pos, 16, f->nodes);
    for (int i = 0; ok && i < 5; ++i) ok = StringBlock(*f, pos, f->strings[i]);
    // The blocks must use up the image exactly, so left-over bytes after the last string block are
    // an error too.
    if (!ok || pos != f->image.size()) {
        delete f;
        return fail("Bad block size.");
    }
    // Here *error is set although the result is not null. Callers must therefore judge success by
    // the returned pointer and not by *error.
    if (f->multiSheet) {
        if (error) *error = kMultiSheet;
        if (warning) *warning = kMultiSheet;
    }
    return f;
}

// Sets both messages to null before anything can fail, then reads the whole file into memory and
// leaves every format check to ParseBinaryVRKschematic. The caller owns the result.
sBinaryVRKsch* ReadBinaryVRKschematicFile(const char* path, const char** error,
                                          const char** warning) {
    if (error) *error = nullptr;
    if (warning) *warning = nullptr;
    struct stat st;
    if (!path || stat(path, &st) != 0 || st.st_size < 2) {
        if (error) *error = "Can't stat() file.";
        return nullptr;
    }
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        if (error) *error = "Can't open file.";
        return nullptr;
    }
    std::vector<unsigned char> image(size_t(st.st_size));
    const size_t got = std::fread(image.data(), 1, image.size(), file);
    std::fclose(file);
    // A partial read is refused here, since the missing tail would otherwise be parsed as zero
    // bytes.
    if (got != image.size()) {
        if (error) *error = "Trouble reading file.";
        return nullptr;
    }
    return ParseBinaryVRKschematic(std::move(image), error, warning);
}

namespace {

// Directions: bit k of a node's wire (or tap) mask; y grows downward.
const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
// Direction 0 is east and the numbers run counter-clockwise on the screen: 2 is north (0, -1), 4
// west, 6 south, odd numbers the diagonals. The opposite of k is therefore (k + 4) % 8, which
// Traverse relies on.
const int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// Only the low five bits count. Bit 4 adds 32 to the result but also changes the remainder, so the
// table cannot be reduced to a sum: 4 gives 1, while 20 gives 40, not 33. An unlisted code gives
// 0, which is not negative and so leaves a window visible.
int32_t MapJustify(unsigned code) {
    switch (code & 31) {
        case 2: return 8;
        case 4: return 1;
        case 5: return 16;
        case 6: return 2;
        case 8: return 4;
        case 18: return 34;
        case 20: return 40;
        case 21: return 48;
        case 22: return 36;
        case 24: return 33;
        default: return 0;
    }
}

// Meant for one Run per object: the vectors only grow and are never cleared. The format letter
// alone selects the version 3 rules, through v3_.
class Converter {
public:
    Converter(const sBinaryVRKsch& f) : f_(f), v3_(f.format == 'v') {}

    sSchematic* Run(const char* dir, bool* missing, bool flag);

private:
    // Does not check i; index 0 would address the header record. Test an index taken from the file
    // with Valid first.
    size_t Record(const sBinaryVRKsch::Block& b, unsigned i) const {
        return b.start + size_t(i) * b.recordSize;
    }
    bool Valid(const sBinaryVRKsch::Block& b, unsigned i) const {
        return i >= 1 && i <= b.count;
    }
    // The offset of a string record of block k, or 0 when the handle leaves the block.
    size_t StringRecord(int k, unsigned handle) const {
        // A handle counts granules from the start of the block. Block 0 always uses 4 bytes, the
        // others their own granule rounded down to a multiple of 4: handle 5 with granule 8 is
        // offset 40. The result 0 cannot be mistaken for a record, since all blocks lie behind the
        // file header.
        const sBinaryVRKsch::Block& b = f_.strings[k];
        unsigned g = k == 0 ? 4 : (b.granule & ~3u);
        if (!g) g = 4;
        const size_t off = size_t(handle) * g;
        if (handle == 0 || off + 3 >= b.length) return 0;
        return b.start + off;
    }
    // The text starts after a 2-byte link and one id byte. It ends at a zero byte or at the end of
    // the block, so an unterminated last string is still returned.
    std::string StringText(int k, size_t rec) const {
        const size_t end = f_.strings[k].start + f_.strings[k].length;
        std::string s;
        for (size_t p = rec + 3; p < end && f_.image[p]; ++p) s += char(f_.image[p]);
        return s;
    }

    void Components();
    void Nets();
    void Traverse(unsigned net, unsigned node, int reachedBy, unsigned& budget);
    unsigned OtherEnd(unsigned net, unsigned node, int k, bool tap) const;
    // Node coordinates are unsigned, 0 to 65535, whereas windows and graphics are read as signed
    // values.
    sPoint NodePoint(unsigned node) const {
        const size_t r = Record(f_.nodes, node);
        return {int32_t(f_.U16(r + 4)), int32_t(f_.U16(r + 6))};
    }
    unsigned NodeMember(unsigned node) const { return f_.U16(Record(f_.nodes, node) + 10); }
    // Bits 0 to 7 mark wires and bits 8 to 15 taps, one per direction; bit 21 marks a flag and
    // bits 22 and 23 hold its port type.
    uint32_t NodeFlags(unsigned node) const { return f_.U32(Record(f_.nodes, node) + 12); }
    // The net is the low half of a 32-bit word. Reading it as U32 and masking finds that half in
    // either byte order; a U16 at a fixed offset would not.
    unsigned MemberNet(unsigned member) const {
        return f_.U32(Record(f_.members, member) + 4) & 0xFFFF;
    }
    void Drawing();

    const sBinaryVRKsch& f_;
    bool v3_;
    std::vector<sComp> comps_;
    std::vector<sWire> wires_;
    std::vector<sTap> taps_;
    std::vector<sFlag> flags_;
    std::vector<sLine> lines_;
    std::vector<sRect> rects_;
    std::vector<sCircle> circles_;
    std::vector<sArc> arcs_;
    std::vector<sText> texts_;
};

// Creates one component per instance, grouped by symbol. All instances of a symbol share the name
// taken from the symbol record.
void Converter::Components() {
    std::vector<unsigned> symbols;
    if (v3_) {
        // Version 3 takes the symbol records in index order; the other formats follow the chain
        // from the header, so records outside the chain are ignored.
        for (unsigned i = 1; i <= f_.symbols.count; ++i) symbols.push_back(i);
    } else {
        // Indices start at 1, hence the extra element. Marking visited records ends a chain that
        // loops back on itself.
        std::vector<bool> seen(f_.symbols.count + 1);
        for (unsigned s = f_.firstSymbol; Valid(f_.symbols, s) && !seen[s];
             s = f_.U16(Record(f_.symbols, s))) {
            seen[s] = true;
            symbols.push_back(s);
        }
    }
    for (unsigned s : symbols) {
        const size_t sr = Record(f_.symbols, s);
        const unsigned firstInstance = f_.U16(sr + 2);
        if (!Valid(f_.instances, firstInstance)) continue;
        std::string name;
        if (const size_t rec = StringRecord(0, f_.U16(sr + 16))) name = StringText(0, rec);
        // Keeps only the part after the last slash or backslash: "lib\res" becomes "res".
        const size_t cut = name.find_last_of("/\\");
        if (cut != std::string::npos) name = name.substr(cut + 1);
        std::vector<bool> seen(f_.instances.count + 1);
        for (unsigned in = firstInstance; Valid(f_.instances, in) && !seen[in];
             in = f_.U16(Record(f_.instances, in))) {
            seen[in] = true;
            const size_t ir = Record(f_.instances, in);
            sComp c;
            // Zeroing the record also supplies the terminator of symbolName, because strncpy may
            // fill all bytes but the last.
            std::memset(&c, 0, sizeof c);
            std::strncpy(c.symbolName, name.c_str(), sizeof c.symbolName - 1);
            static const char* const kOrient[8] = {"R0", "R90", "R180", "R270",
                                                   "M0", "M90", "M180", "M270"};
            // The byte indexes the table, so 5 means M90; a value above 7 falls back to R0.
            const unsigned o = f_.U8(ir + 27);
            SetUptranslationMatrix(&c, int32_t(f_.U16(ir + 8)), int32_t(f_.U16(ir + 10)),
                                   o < 8 ? kOrient[o] : "R0");
            c.symIdx = -1;
            c.boundBox[0] = {kEmptyBoxMin, kEmptyBoxMin};
            c.boundBox[1] = {-kEmptyBoxMin, -kEmptyBoxMin};
            std::vector<bool> wseen(f_.windows.count + 1);
            for (unsigned w = f_.U16(ir + 24); Valid(f_.windows, w) && !wseen[w];
                 w = f_.U16(Record(f_.windows, w))) {
                wseen[w] = true;
                const size_t wr = Record(f_.windows, w);
                const unsigned bits = f_.U8(wr + 6);
                // The low five bits are the justify code and the top three the size: 0x54 gives
                // code 20, mapped to 40, and size 2.
                const unsigned code = (bits & 15) | (bits & 16);
                SetComponentWindow(&c, int32_t(f_.U8(wr + 7)), f_.S16(wr + 2), f_.S16(wr + 4),
                                   MapJustify(code), int32_t(bits >> 5));
            }
            // Records start at least 4 bytes apart, so this many steps cover every distinct record
            // in the block. A looping chain runs out of budget instead of going on forever.
            unsigned budget = unsigned(f_.strings[1].length / 4 + 1);
            for (unsigned h = f_.U16(ir + 22); h && budget--;) {
                const size_t rec = StringRecord(1, h);
                if (!rec) break;
                const std::string text = StringText(1, rec);
                // The byte after the link is the attribute id. An attribute for which no window
                // was set above gets justify -999 here and stays invisible.
                SetComponentAttribute(&c, int32_t(f_.U8(rec + 2)),
                                      EmptyPlaceHolder(text.c_str()) ? "" : text.c_str());
                h = f_.U16(rec);
            }
            comps_.push_back(c);
        }
    }
}

// Finds the node at the far end of a wire or tap leaving in direction k; 0 when there is none.
// East and south links are stored in the node, north and west are found by searching for the node
// that links back, and diagonals and taps are found by position.
unsigned Converter::OtherEnd(unsigned net, unsigned node, int k, bool tap) const {
    const unsigned member = NodeMember(node);
    if (!tap && (k == 0 || k == 6)) {
        const unsigned other = f_.U16(Record(f_.nodes, node) + (k == 0 ? 0 : 2));
        // A stored link counts only when both nodes belong to the same member, and the search for
        // north and west applies the same rule.
        return Valid(f_.nodes, other) && NodeMember(other) == member ? other : 0;
    }
    if (!tap && (k == 2 || k == 4)) {
        const size_t link = k == 2 ? 2 : 0;  // north: whose south is this; west: whose east
        for (unsigned n = 1; n <= f_.nodes.count; ++n)
            if (n != node && NodeMember(n) == member && f_.U16(Record(f_.nodes, n) + link) == node)
                return n;
        return 0;
    }
    const sPoint here = NodePoint(node);
    unsigned best = 0;
    int64_t bestDistance = 0;
    for (unsigned n = 1; n <= f_.nodes.count; ++n) {
        if (n == node) continue;
        const unsigned m = NodeMember(n);
        if (!Valid(f_.members, m)) continue;
        // A wire must end on its own net, but a tap may lead to a node of another net, so the net
        // is compared for wires only.
        if (!tap && MemberNet(m) != (net & 0xFFFF)) continue;
        const sPoint p = NodePoint(n);
        const int64_t dx = int64_t(p.x) - here.x, dy = int64_t(p.y) - here.y;
        bool inDirection;
        // The node must lie exactly on the ray. For k = 1 from (100, 100), the point (130, 70)
        // fits with dx 30 and dy -30, while (130, 80) does not. The tests for > 0 also rule out
        // nodes at the same position.
        if (kDx[k] == 0) inDirection = dx == 0 && dy * kDy[k] > 0;
        else if (kDy[k] == 0) inDirection = dy == 0 && dx * kDx[k] > 0;
        else inDirection = dx * kDx[k] > 0 && dy * kDy[k] > 0 && (dx < 0 ? -dx : dx) == (dy < 0 ? -dy : dy);
        if (!inDirection) continue;
        // On a diagonal both distances are equal, so the x distance is enough to compare. On a tie
        // the lower node index wins.
        const int64_t distance = kDx[k] == 0 ? (dy < 0 ? -dy : dy) : (dx < 0 ? -dx : dx);
        if (!best || distance < bestDistance) {
            best = n;
            bestDistance = distance;
        }
    }
    return best;
}

// Walks the wires from one node, adding wires, taps and flags on the way. reachedBy is the
// direction travelled to get to the node, or -1 at the start. Nodes are not marked as visited, so
// the budget is what ends the walk on a closed ring.
void Converter::Traverse(unsigned net, unsigned node, int reachedBy, unsigned& budget) {
    // An explicit stack keeps a long chain of wires from deepening the call stack.
    struct Step {
        unsigned node;
        int reachedBy;
    };
    std::vector<Step> stack = {{node, reachedBy}};
    while (!stack.empty()) {
        const Step s = stack.back();
        stack.pop_back();
        // This budget counts up, at most 1001 nodes; after that the remaining steps are popped
        // without effect.
        if (budget >= 1001) continue;
        ++budget;
        const uint32_t flags = NodeFlags(s.node);
        const sPoint here = NodePoint(s.node);
        std::vector<Step> next;
        for (int k = 0; k < 8; ++k) {
            if (!(flags & (1u << k))) continue;
            // Skips the way back: a node reached going east (0) ignores its west bit (4), which
            // would add the same wire a second time.
            if (s.reachedBy >= 0 && k == (s.reachedBy + 4) % 8) continue;
            const unsigned other = OtherEnd(net, s.node, k, false);
            if (!other) continue;
            sWire w;
            std::memset(&w, 0, sizeof w);
            w.pnt[0] = NodePoint(other);
            w.pnt[1] = here;
            wires_.push_back(w);
            if (NodeFlags(other) & 0xFF) next.push_back({other, k});
        }
        for (int k = 0; k < 8; ++k) {
            if (!(flags & (1u << (k + 8)))) continue;
            const unsigned other = OtherEnd(net, s.node, k, true);
            if (!other) continue;
            // Version 3 coordinates are in quarter units, so 4 there is the same length as 16 in
            // the other formats.
            const int len = v3_ ? 4 : 16;
            const sPoint end = {here.x + kDx[k] * len, here.y + kDy[k] * len};
            sTap t;
            std::memset(&t, 0, sizeof t);
            t.pnt[0] = here;
            t.pnt[1] = end;
            taps_.push_back(t);
            const sPoint op = NodePoint(other);
            // The tap has a fixed length, and a wire covers any rest. With length 16, a tap from
            // (100, 100) to a node at (148, 100) ends at (116, 100) and a wire runs from there to
            // the node.
            if (op.x != end.x || op.y != end.y) {
                sWire w;
                std::memset(&w, 0, sizeof w);
                w.pnt[0] = end;
                w.pnt[1] = op;
                wires_.push_back(w);
            }
        }
        if (flags & (1u << 21)) {
            sFlag fl;
            std::memset(&fl, 0, sizeof fl);
            fl.pnt = here;
            fl.port = (flags >> 22) & 3;
            // The flag is named after the net being walked, not after anything in the node; a net
            // without a string gives an empty name.
            const size_t rec = StringRecord(2, f_.U16(Record(f_.nets, net) + 6));
            SetFlagName(nullptr, &fl, rec ? StringText(2, rec).c_str() : "");
            flags_.push_back(fl);
        }
        // Pushed in reverse so that the lowest direction is popped, and therefore walked, first.
        for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(*it);
    }
}

// Selects nets as Components selects symbols, then starts one walk from the node of each member in
// the net's chain.
void Converter::Nets() {
    std::vector<unsigned> nets;
    if (v3_) {
        for (unsigned i = 1; i <= f_.nets.count; ++i) nets.push_back(i);
    } else {
        std::vector<bool> seen(f_.nets.count + 1);
        for (unsigned n = f_.firstNet; Valid(f_.nets, n) && !seen[n];
             n = f_.U16(Record(f_.nets, n))) {
            seen[n] = true;
            nets.push_back(n);
        }
    }
    for (unsigned net : nets) {
        std::vector<bool> seen(f_.members.count + 1);
        for (unsigned m = f_.U16(Record(f_.nets, net) + 2); Valid(f_.members, m) && !seen[m];
             m = f_.U16(Record(f_.members, m))) {
            seen[m] = true;
            const unsigned node = f_.U16(Record(f_.members, m) + 2);
            if (!Valid(f_.nodes, node)) continue;
            // Each member gets a fresh budget, so a long member does not cut short the next one.
            unsigned budget = 0;
            Traverse(net, node, -1, budget);
        }
    }
}

// Reads two linked lists from the same block, graphics and texts. Links are byte offsets from the
// start of the block, and 0 ends a list.
void Converter::Drawing() {
    const size_t base = f_.drawing.start, length = f_.drawing.length;
    // Offsets have no visited marks, so a step count bounded by the block length ends a looping
    // list. It is set again before the texts.
    size_t budget = length / 2 + 1;
    for (unsigned off = f_.firstGraphic; off && off + 12 <= length && budget--;
         off = f_.U16(base + off)) {
        const size_t r = base + off;
        // The low three bits are the kind and bits 4 to 6 the style: 0x23 is a circle (3) with
        // style 2. Other kinds add nothing, but the walk goes on through their link.
        const unsigned ks = f_.U16(r + 2);
        const unsigned kind = ks & 7;
        const int32_t style = int32_t((ks >> 4) & 7);
        const sPoint a = {f_.S16(r + 4), f_.S16(r + 6)}, b = {f_.S16(r + 8), f_.S16(r + 10)};
        // The loop condition guarantees 12 bytes, enough for two points. An arc has four points
        // and needs 20, hence its own length test.
        if (kind == 1) lines_.push_back({0, style, {a, b}});
        else if (kind == 2) rects_.push_back({0, style, {a, b}});
        else if (kind == 3) circles_.push_back({0, style, {a, b}});
        else if (kind == 4 && off + 20 <= length)
            arcs_.push_back({0, style, {a, b, {f_.S16(r + 12), f_.S16(r + 14)},
                                        {f_.S16(r + 16), f_.S16(r + 18)}}});
    }
    budget = length / 2 + 1;
    for (unsigned off = f_.firstText; off && off + 8 <= length && budget--;
         off = f_.U16(base + off)) {
        const size_t r = base + off;
        std::string s;
        for (size_t p = r + 8; p < base + length && f_.image[p]; ++p) s += char(f_.image[p]);
        sText t;
        std::memset(&t, 0, sizeof t);
        t.pnt = {f_.S16(r + 2), f_.S16(r + 4)};
        const unsigned bits = f_.U8(r + 6);
        t.justify = MapJustify(bits & 31);
        // Version 3 texts always get size 2; the size bits are used only in the other formats.
        t.size = v3_ ? 2 : int32_t(bits >> 5);
        std::string body = s;
        const size_t a = body.find_first_not_of(" \t\r\n\v\f");
        body = a == std::string::npos ? std::string() : body.substr(a);
        while (!body.empty() && std::strchr(" \t\r\n\v\f", body.back())) body.pop_back();
        // A leading '!' or ';' decides the kind and is removed; without one the content decides.
        // Both "!.op" and ".op" become kind 1 with text ".op", while ";.op" becomes kind 0 with
        // the same text. The test follows the trimming, so blanks before the marker do not hide
        // it.
        if (!body.empty() && body[0] == '!') {
            t.kind = 1;
            body.erase(0, 1);
        } else if (!body.empty() && body[0] == ';') {
            t.kind = 0;
            body.erase(0, 1);
        } else {
            t.kind = !body.empty() && (std::strchr(".,#*", body[0]) || CouldBeKcard(body.c_str()))
                         ? 1
                         : 0;
        }
        // Escapes are processed last, so a character produced by an escape cannot be taken for a
        // marker.
        t.text = processEscapes(body.c_str());
        texts_.push_back(t);
    }
}

template <typename T>
void Install(const std::vector<T>& v, T*& arr, uint32_t& n) {
    // The array is copied as raw bytes, so T must be a plain record without copy semantics of its
    // own.
    n = uint32_t(v.size());
    arr = static_cast<T*>(CloneRam(v.data(), v.size() * sizeof(T)));
}

// Collects all records first, then installs the arrays, because the later passes work on the sheet
// and not on the vectors. The caller owns the returned sheet.
sSchematic* Converter::Run(const char* dir, bool* missing, bool flag) {
    auto* sch = static_cast<sSchematic*>(tmalloc(sizeof(sSchematic)));
    sch->version = v3_ ? 3 : 4;
    sch->sheet = {int32_t(f_.sheetWidth), int32_t(f_.sheetHeight)};
    Components();
    Nets();
    Drawing();
    Install(comps_, sch->comp, sch->nComps);
    Install(wires_, sch->wire, sch->nWires);
    Install(taps_, sch->tap, sch->nTaps);
    Install(flags_, sch->flag, sch->nFlags);
    Install(lines_, sch->line, sch->nLines);
    Install(rects_, sch->rect, sch->nRects);
    Install(circles_, sch->circle, sch->nCircles);
    Install(arcs_, sch->arc, sch->nArcs);
    Install(texts_, sch->text, sch->nTexts);
    if (v3_) ConvertVersion3SchematicTo4(sch, true);
    // Flags without a port type that are named GND are renamed to "0" before the net names are
    // worked out, so those passes already see the new name.
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (!sch->flag[i].port && cieq(sch->flag[i].name, "GND"))
            SetFlagName(nullptr, &sch->flag[i], "0");
    const bool someMissing = LoadSymbols(sch, dir, missing) != 0;
    InheritTextWindows(sch);
    FindAllJunctions(sch);
    MarkUnconnedNetLabels(sch);
    CalcSchematicBoundingBoxes(sch);
    FindWireNetNames(sch);
    FindPinNetNames(sch);
    // Jumpers are handled only when LoadSymbols reported nothing missing.
    if (!someMissing) ShortJumpers(sch, flag);
    RemoveEmptyTextStrings(sch);
    return sch;
}

}  // namespace

// Null in gives null out. The body matches ConvertBinaryVRK: the rules applied follow the file's
// format letter, not the function called.
sSchematic* ConvertBinaryVRK3(const sBinaryVRKsch* file, const char* dir, bool* missing,
                              bool flag) {
    return file ? Converter(*file).Run(dir, missing, flag) : nullptr;
}

sSchematic* ConvertBinaryVRK(const sBinaryVRKsch* file, const char* dir, bool* missing,
                             bool flag) {
    return file ? Converter(*file).Run(dir, missing, flag) : nullptr;
}

// A parse failure is shown in a message box and gives null. A multi-sheet warning is shown too,
// but loading continues.
sSchematic* ReadBinaryVRKschematic(const char* dir, const char* path, bool* missing, bool flag) {
    const char* error = nullptr;
    const char* warning = nullptr;
    sBinaryVRKsch* file = ReadBinaryVRKschematicFile(path, &error, &warning);
    if (!file) {
        vMessageBox1(error ? error : "Trouble reading binary VRK schematic.");
        return nullptr;
    }
    if (warning) vMessageBox1(warning);
    sSchematic* sch = file->format == 'v' ? ConvertBinaryVRK3(file, dir, missing, flag)
                                          : ConvertBinaryVRK(file, dir, missing, flag);
    // Comes after the conversion because the converter reads the image through its reference until
    // Run returns.
    file->Destroy();
    delete file;
    return sch;
}
