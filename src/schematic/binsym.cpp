/*
 * Turns the bytes of a binary symbol into an sSymbol. ReadBinarySymbol gathers the file in memory
 * and passes it to ReadBinarySymbolImage, which takes byte order and version from the first two
 * bytes and the list heads from the header. Walk follows the linked lists, and the Image accessors
 * answer 0 for numbers outside the data, so a cut-off file yields fewer or zeroed items. Arrays
 * are sized by a counting walk and filled by a second walk over the same list. Pins come last and
 * are then numbered and sorted.
 */
#include "schematic/binsym.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "schematic/asyfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/messages.h"
#include "schematic/symlib.h"

namespace {

// A view of the caller's bytes with their byte order; it owns nothing, so the bytes must outlive
// it. With big set, the bytes 01 02 read as 258, otherwise as 513.
struct Image {
    const unsigned char* d;
    size_t n;
    bool big;
    // Written as a subtraction after off <= n is known, so a huge off or len cannot wrap around
    // and pass.
    bool Has(size_t off, size_t len) const { return off <= n && len <= n - off; }
    unsigned U16(size_t off) const {
        if (!Has(off, 2)) return 0;
        return big ? unsigned(d[off] << 8 | d[off + 1]) : unsigned(d[off + 1] << 8 | d[off]);
    }
    // Going through 16 bits restores the sign: 0xFFF0 becomes -16, not 65520.
    int S16(size_t off) const { return int16_t(uint16_t(U16(off))); }
    unsigned U8(size_t off) const { return off < n ? d[off] : 0; }
};

// Walks a list from first; stops at 0, at or past the end, at a record that does not fit,
// and at a record the walk has already visited (a list that leads back into itself).
template <typename F>
void Walk(const Image& im, unsigned first, size_t recordSize, bool, F visit) {
    // One flag per byte offset; since no offset is visited twice, the walk ends after at most n
    // steps whatever the links say.
    std::vector<bool> seen(im.n);
    unsigned off = first;
    while (off != 0 && off < im.n && im.Has(off, recordSize) && !seen[off]) {
        seen[off] = true;
        visit(off);
        off = im.U16(off);
    }
}

// The low five bits select the alignment; texts keep their size in the upper three. Byte 69 is 2 *
// 32 + 5, so a text gets justify 16 and size 2, while a pin with the same byte gets justify 0.
int32_t MapJustify(unsigned code, bool pin) {
    switch (code & 31) {
        case 2: return 8;
        case 4: return 1;
        case 5: return pin ? 0 : 16;
        case 6: return 2;
        case 8: return 4;
        case 18: return 34;
        case 20: return 40;
        case 21: return pin ? 0 : 48;
        case 22: return 36;
        case 24: return 33;
        default: return 0;
    }
}

int32_t MapKind(unsigned kind) {
    switch (kind) {
        case 1: return kSymComponent;
        case 2: return kSymGate;
        case 3: return kSymCell;
        case 4: return kSymBlock;
        case 5: return kSymGraphic;
        case 6: return kSymPin;
        case 7: return kSymMaster;
        case 8: return 7;
        default: return kSymCell;
    }
}

// At most n characters from off, ending at a zero byte or the end of the file.
std::string Text(const Image& im, size_t off, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && off + i < im.n && im.d[off + i]; ++i) s += char(im.d[off + i]);
    return s;
}

}  // namespace

bool ReadBinarySymbolImage(const unsigned char* data, size_t size, sSymbol* sym) {
    // The header's last list offset occupies bytes 30 and 31, hence the minimum of 32.
    if (!data || size < 32 || !sym) return false;
    Image im{data, size, false};
    int version;
    if (data[0] == 0xAA && data[1] == 0x55) version = 3, im.big = false;
    else if (data[0] == 0x55 && data[1] == 0xAA) version = 3, im.big = true;
    else if (data[0] == 0xAC && data[1] == 0x57) version = 4, im.big = false;
    else if (data[0] == 0x57 && data[1] == 0xAC) version = 4, im.big = true;
    else return false;
    sym->version = version;
    sym->type = MapKind(im.U16(12));

    const unsigned firstPin = im.U16(22), firstWindow = im.U16(24), firstGraphic = im.U16(26),
                   firstText = im.U16(28), firstValue = im.U16(30);

    // Graphics: count per kind, then fill in list order.
    uint32_t counts[5] = {};
    // This test must accept exactly the records that the filling walk stores, or the arrays would
    // be too short for the second pass.
    Walk(im, firstGraphic, 12, false, [&](unsigned off) {
        const unsigned kind = im.U16(off + 2) & 7;
        if (kind >= 1 && kind <= 4 && (kind != 4 || im.Has(off, 20))) ++counts[kind];
    });
    sym->line = static_cast<sLine*>(tmalloc(counts[1] * sizeof(sLine)));
    sym->rect = static_cast<sRect*>(tmalloc(counts[2] * sizeof(sRect)));
    sym->circle = static_cast<sCircle*>(tmalloc(counts[3] * sizeof(sCircle)));
    sym->arc = static_cast<sArc*>(tmalloc(counts[4] * sizeof(sArc)));
    Walk(im, firstGraphic, 12, false, [&](unsigned off) {
        const unsigned kind = im.U16(off + 2) & 7;
        const sPoint a = {im.S16(off + 4), im.S16(off + 6)}, b = {im.S16(off + 8), im.S16(off + 10)};
        switch (kind) {
            // The fill index is the symbol's own counter, so the counters must be 0 on entry; this
            // holds for the fill of the other arrays too.
            case 1: sym->line[sym->nLines++] = {0, 0, {a, b}}; break;
            case 2: sym->rect[sym->nRects++] = {0, 0, {a, b}}; break;
            case 3: sym->circle[sym->nCircles++] = {0, 0, {a, b}}; break;
            case 4:
                // The walk has checked just 12 bytes, but an arc has four points and needs 20.
                if (!im.Has(off, 20)) break;
                sym->arc[sym->nArcs++] = {0, 0, {a, b, {im.S16(off + 12), im.S16(off + 14)},
                                                 {im.S16(off + 16), im.S16(off + 18)}}};
                break;
            default: break;
        }
    });

    uint32_t nTexts = 0;
    Walk(im, firstText, 8, false, [&](unsigned) { ++nTexts; });
    sym->text = static_cast<sText*>(tmalloc(nTexts * sizeof(sText)));
    Walk(im, firstText, 8, false, [&](unsigned off) {
        sText& t = sym->text[sym->nTexts++];
        t.pnt = {im.S16(off + 2), im.S16(off + 4)};
        t.justify = MapJustify(im.U8(off + 6), false);
        t.size = int32_t(im.U8(off + 6) >> 5);
        t.kind = 0;
        t.text = copy(Text(im, off + 8, im.U8(off + 7)).c_str());
    });

    Walk(im, firstWindow, 8, false, [&](unsigned off) {
        const int32_t id = AttrIDbyWindowNumber(int32_t(im.U8(off + 7)));
        if (!IsValidAttributeID(id)) return;
        const sTextWindow w = {0, {im.S16(off + 2), im.S16(off + 4)},
                               MapJustify(im.U8(off + 6), false)};
        SetSymbolWindow(sym, id, &w);
    });
    Walk(im, firstValue, 4, false, [&](unsigned off) {
        const std::string text = Text(im, off + 4, im.U8(off + 3));
        if (BogusValue(text.c_str())) return;
        SetSymbolAttribute(sym, int32_t(im.U8(off + 2)), text.c_str());
    });

    uint32_t nPins = 0;
    Walk(im, firstPin, 10, true, [&](unsigned) { ++nPins; });
    sym->pin = static_cast<sPin*>(tmalloc(nPins * sizeof(sPin)));
    Walk(im, firstPin, 10, true, [&](unsigned off) {
        sPin& p = sym->pin[sym->nPins++];
        p.pnt = {im.S16(off + 2), im.S16(off + 4)};
        p.offset = int32_t(im.U8(off + 8));
        p.justify = MapJustify(im.U8(off + 9), true);
        p.orientation = 0;
        Walk(im, im.U16(off + 6), 4, true, [&](unsigned s) {
            const unsigned kind = im.U8(s + 2);
            const unsigned n = im.U8(s + 3);
            // The stored length is rounded to an even number of bytes with at least one spare: 3
            // gives 4, 4 gives 6. The loop below skips the zero bytes among them, so padding does
            // not reach the text.
            const size_t padded = n % 2 == 0 ? n + 2 : n + 1;
            std::string text;
            for (size_t i = 0; i < padded && s + 4 + i < im.n; ++i)
                if (im.d[s + 4 + i]) text += char(im.d[s + 4 + i]);
            if (!text.empty() && text[0] == '\'') text[0] = '_';
            if (kind == '&') {
                const long v = std::strtol(text.c_str(), nullptr, 10);
                // Accepts 1 to 999999; text that is no number, zero, negative or larger leaves the
                // order at 0.
                p.spiceOrder = v > 0 && v < 1000000 ? uint32_t(v) : 0;
            } else if (kind == 0) {
                SetPinName(&p, text.c_str());
            }
        });
    });

    // Folds every negative justify into the single value -1.
    for (uint32_t i = 0; i < sym->nAttributes; ++i)
        if (sym->attribute[i].window.justify < 0) sym->attribute[i].window.justify = -1;
    AssignSpiceOrder(sym, false);
    SortPins(sym->pin, sym->nPins);
    // Runs after SortPins, so the numbers 1, 2, 3 follow the sorted array and replace the orders
    // read from the file.
    if (VRK511)
        for (uint32_t i = 0; i < sym->nPins; ++i) sym->pin[i].spiceOrder = i + 1;
    ReportPinNumbering(sym);
    ConvertVersion3SymbolTo4(sym);
    return true;
}

bool ReadBinarySymbol(FILE* file, sSymbol* sym, long size) {
    if (!file || !sym) return false;
    std::vector<unsigned char> data;
    if (size > 0) {
        data.resize(size_t(size));
        // With a stated size, a shorter read fails before sym is touched.
        if (std::fread(data.data(), 1, data.size(), file) != data.size()) return false;
    } else {
        unsigned char piece[512];
        size_t got;
        while ((got = std::fread(piece, 1, sizeof piece, file)) > 0)
            data.insert(data.end(), piece, piece + got);
    }
    return ReadBinarySymbolImage(data.data(), data.size(), sym);
}
