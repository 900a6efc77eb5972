/*
 * Computes component orientations, rotated text justification and the bounding boxes of components
 * and whole sheets. An orientation name selects one of eight shared matrices, and
 * SetUptranslationMatrix copies it into the component with its position. Text is measured from a
 * table of character widths, and a justification code, rotated with the component, decides on
 * which side of its anchor the text lies. Boxes start out inverted and are widened point by point.
 * CalcSchematicBoundingBoxes runs last over all this, refreshing component boxes on its way and
 * enlarging the sheet to fit.
 */
#include "schematic/orient.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "schematic/attributes.h"
#include "schematic/helpers.h"
#include "schematic/messages.h"
#include "schematic/netinfo.h"
#include "schematic/symlib.h"
#include "schematic/valuetext.h"

// The first four entries take (x, y) to (m0*x + m1*y, m2*x + m3*y), so R90 takes (1, 0) to (0, 1).
// The last two hold a position that translationMatrix overwrites, so these arrays are not
// constants.
int32_t XlationR0[6] = {1, 0, 0, 1, 0, 0};
int32_t XlationR90[6] = {0, -1, 1, 0, 0, 0};
int32_t XlationR180[6] = {-1, 0, 0, -1, 0, 0};
int32_t XlationR270[6] = {0, 1, -1, 0, 0, 0};
// M0 negates x, and the other mirrors combine that with a turn. Each of the four is its own
// inverse, which InverseRotatePoint relies on.
int32_t XlationM0[6] = {-1, 0, 0, 1, 0, 0};
int32_t XlationM90[6] = {0, 1, 1, 0, 0, 0};
int32_t XlationM180[6] = {1, 0, 0, -1, 0, 0};
int32_t XlationM270[6] = {0, -1, -1, 0, 0, 0};

// Index 2 is the reference: LineSize scales against it, and sizes out of range fall back to it.
const double FontSizes[NumberFontSizes] = {0.625, 1.0, 1.5, 2.0, 2.5, 3.5, 5.0, 7.0};

namespace {

// Built-in widths of a plain sans-serif face at a height of 33 units, by character class.
struct FontTable {
    float w[256];
    FontTable() {
        // Later assignments override earlier ones, so the default must come first. The letter
        // loops further down leave out the letters that already have a special width.
        for (int c = 0; c < 256; ++c) w[c] = 18.35f;
        for (int c = 0; c < 32; ++c) w[c] = 0.0f;
        const char* narrow = "iljI.,:;'!|`";
        for (const char* p = narrow; *p; ++p) w[static_cast<unsigned char>(*p)] = 7.33f;
        const char* slim = "ftr()[]{}/\\\"-";
        for (const char* p = slim; *p; ++p) w[static_cast<unsigned char>(*p)] = 10.99f;
        const char* wide = "mwMW@%";
        for (const char* p = wide; *p; ++p) w[static_cast<unsigned char>(*p)] = 27.49f;
        for (int c = 'A'; c <= 'Z'; ++c)
            if (!std::strchr("IMW", c)) w[c] = 22.01f;
        for (int c = 'a'; c <= 'z'; ++c)
            if (!std::strchr("iljftrmw", c)) w[c] = 16.5f;
        w[' '] = 9.17f;
        w[0xB5] = 19.01f;
    }
};

// Must be defined ahead of kFontInit, which copies from it during static initialization; objects
// in one source file are constructed in order of definition.
const FontTable kBuiltInFont;

struct Orientation {
    const char* name;
    int32_t* matrix;
};

// The order is also the column order of kRotated, so neither may be changed alone.
const Orientation kOrientations[8] = {
    {"R0", XlationR0},   {"R90", XlationR90},   {"R180", XlationR180}, {"R270", XlationR270},
    {"M0", XlationM0},   {"M90", XlationM90},   {"M180", XlationM180}, {"M270", XlationM270},
};

// The match is exact, including case, unlike the lookup in translationMatrix. Null and unknown
// names give -1.
int OrientationIndex(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(kOrientations[i].name, name) == 0) return i;
    return -1;
}

// The codes from 33 up are the basic ones plus 32, which marks vertical text: 33 is 32 + 1 and 48
// is 32 + 16.
const int32_t kCodes[10] = {1, 2, 4, 8, 16, 33, 34, 36, 40, 48};

// Rows follow kCodes, columns kOrientations.
const int32_t kRotated[10][8] = {
    {1, 36, 2, 40, 2, 36, 1, 40},   {2, 40, 1, 36, 1, 40, 2, 36},
    {4, 34, 8, 33, 4, 33, 8, 34},   {8, 33, 4, 34, 8, 34, 4, 33},
    {16, 48, 16, 48, 16, 48, 16, 48}, {33, 4, 34, 8, 34, 4, 33, 8},
    {34, 8, 33, 4, 33, 8, 34, 4},   {36, 2, 40, 1, 36, 1, 40, 2},
    {40, 1, 36, 2, 40, 2, 36, 1},   {48, 16, 48, 16, 48, 16, 48, 16},
};

// Codes outside the list, such as 0 or the negative code for hidden text, give -1.
int CodeIndex(int32_t code) {
    for (int i = 0; i < 10; ++i)
        if (kCodes[i] == code) return i;
    return -1;
}

// box[0] is the minimum corner and box[1] the maximum. Callers may pass the two corners of a
// rectangle in any order.
void Widen(sPoint* box, int32_t x, int32_t y) {
    if (x < box[0].x) box[0].x = x;
    if (y < box[0].y) box[0].y = y;
    if (x > box[1].x) box[1].x = x;
    if (y > box[1].y) box[1].y = y;
}

// The corners are deliberately inverted, so the first point widened into the box sets both of
// them.
void EmptyBox(sPoint* box) {
    box[0] = {kEmptyBoxMin, kEmptyBoxMin};
    box[1] = {-kEmptyBoxMin, -kEmptyBoxMin};
}

// The box of a pin label anchored at the pin: it reaches one offset further from the pin.
void AddPinLabelBox(sPoint* box, sPoint p, int32_t w, int32_t h, int32_t j, int32_t offset) {
    const int32_t x = p.x, y = p.y;
    switch (j) {
        // With p at (100, 50), w 40, h 20 and offset 8 the box runs from (100, 40) to (148, 60).
        // The vertical codes below swap the roles of w and h.
        case 1: Widen(box, x, y - h / 2); Widen(box, x + w + offset, y + h / 2); break;
        case 2: Widen(box, x - w - offset, y - h / 2); Widen(box, x, y + h / 2); break;
        case 4: Widen(box, x - w / 2, y); Widen(box, x + w / 2, y + h + offset); break;
        case 8: Widen(box, x - w / 2, y - h - offset); Widen(box, x + w / 2, y); break;
        case 33: Widen(box, x, y - w / 2); Widen(box, x + h + offset, y + w / 2); break;
        case 34: Widen(box, x - h - offset, y - w / 2); Widen(box, x, y + w / 2); break;
        case 36: Widen(box, x - h / 2, y); Widen(box, x + h / 2, y + w + offset); break;
        case 40: Widen(box, x - h / 2, y - w - offset); Widen(box, x + h / 2, y); break;
        default: Widen(box, x, y); break;
    }
}

}  // namespace


namespace {
struct FontInit {
    // The bytes are copied raw, so FontCharSize has to remain a float array of at most 256
    // entries.
    FontInit() { std::memcpy(FontCharSize, kBuiltInFont.w, sizeof FontCharSize); }
} const kFontInit;
}  // namespace

// Returns the shared matrix itself, not a copy. The next call with the same orientation overwrites
// the position, so the caller must copy the result before then, as SetUptranslationMatrix does.
int32_t* translationMatrix(const char* name, int32_t x, int32_t y) {
    char letter = name && *name ? name[0] : 0;
    if (letter != 'R' && letter != 'r' && letter != 'M' && letter != 'm') {
        vMessageBox1("Internal Error:  Bad mirror/rotation specified");
        // After the message the angle is still honored: X90 is treated as R90.
        letter = 'R';
    }
    char candidate[8] = {letter, 0};
    // Everything between the letter and the first digit is skipped, so "R 90" also finds R90.
    const char* angle = name ? name : "";
    while (*angle && !(*angle >= '0' && *angle <= '9')) ++angle;
    // One letter, at most five more characters and the terminator make seven bytes, which fit in
    // the eight of candidate.
    std::strncat(candidate, angle, 5);
    int32_t* m = nullptr;
    for (const Orientation& o : kOrientations)
        if (strcasecmp(o.name, candidate) == 0) m = o.matrix;
    if (!m) {
        vMessageBox1("Internal Error:  Unknown mirror/rotation -- using unrotated");
        // Reached with a missing or unlisted angle, such as R45. The position below is still set,
        // so the component lands in the right place unrotated.
        m = XlationR0;
    }
    m[4] = x;
    m[5] = y;
    return m;
}

void SetUptranslationMatrix(sComp* comp, int32_t x, int32_t y, const char* name) {
    std::strncpy(comp->mirRotStr, name ? name : "", sizeof comp->mirRotStr - 1);
    // strncpy writes no terminator when the name fills the buffer.
    comp->mirRotStr[sizeof comp->mirRotStr - 1] = 0;
    std::memcpy(comp->rotation, translationMatrix(name, x, y), sizeof comp->rotation);
}

// Leaves out the position, so a component's matrix matches its orientation wherever it is placed.
bool firstFourAgree(const int32_t* m1, const int32_t* m2) {
    return m1[0] == m2[0] && m1[1] == m2[1] && m1[2] == m2[2] && m1[3] == m2[3];
}

const char* MirRotStringLookUp(const int32_t* m) {
    for (const Orientation& o : kOrientations)
        if (firstFourAgree(m, o.matrix)) return o.name;
    return "R0";
}

// A negative determinant means mirrored: M0 gives -1, R90 gives 0 - (1 * -1) = 1. The products are
// formed in 64 bits so that they cannot overflow.
bool IsMirrored(const int32_t* m) { return int64_t(m[0]) * m[3] - int64_t(m[2]) * m[1] < 0; }

sPoint InverseRotatePoint(sPoint p, const int32_t* m) {
    const int32_t* inv = XlationR0;
    for (const Orientation& o : kOrientations)
        if (firstFourAgree(m, o.matrix)) {
            // Only R90 and R270 need swapping; the other six undo themselves. For R90, (0, 1) goes
            // through R270 back to (1, 0). The position is ignored, so pass offsets, not sheet
            // coordinates.
            inv = o.matrix == XlationR90 ? XlationR270 : o.matrix == XlationR270 ? XlationR90
                                                                                 : o.matrix;
            break;
        }
    return {inv[0] * p.x + inv[1] * p.y, inv[2] * p.x + inv[3] * p.y};
}

int32_t justifyCode(const char* text) {
    // Null or a text shorter than two characters gives 0, which is none of the listed codes.
    if (!text || !text[0] || !text[1]) return 0;
    static const struct {
        const char* key;
        int32_t code;
    } kKeys[] = {{"LE", 1},  {"RI", 2},  {"TO", 4},  {"BO", 8},  {"CE", 16}, {"VL", 40},
                 {"VR", 36}, {"VT", 33}, {"VB", 34}, {"VC", 48}, {"IN", -1}};
    // Two letters decide, ignoring case, and the names justifyName returns read back to their
    // codes: VTop gives 33, Invisible gives -1.
    for (const auto& k : kKeys)
        if (strncasecmp(text, k.key, 2) == 0) return k.code;
    return 0;
}

const char* justifyName(int32_t code) {
    if (code < 0) return "Invisible";
    switch (code) {
        case 2: return "Right";
        case 4: return "Top";
        case 8: return "Bottom";
        case 16: return "Center";
        case 33: return "VTop";
        case 34: return "VBottom";
        case 36: return "VRight";
        case 40: return "VLeft";
        case 48: return "VCenter";
        // Covers code 1 and also any unlisted code, including 0.
        default: return "Left";
    }
}

int32_t RotateJustification(int32_t code, const char* orientation) {
    const int row = CodeIndex(code);
    const int col = OrientationIndex(orientation);
    // An unlisted code or orientation passes through unchanged, so hidden text stays hidden.
    // Otherwise the table answers: 1 under R90 gives 36, and 36 under R90 gives 2, the same as 1
    // under R180.
    if (row < 0 || col < 0) return code;
    return kRotated[row][col];
}

int32_t RotatePinJustification(int32_t code, const char* orientation) {
    // Centered labels keep their direction; the plain table would turn 16 into 48 under R90.
    if (code == 16 || code == 48) return code;
    return RotateJustification(code, orientation);
}

int32_t DeRotateJustification(int32_t code, const char* orientation) {
    if (code == 0) return 0;
    static const int32_t kOrder[10] = {1, 4, 2, 8, 16, 40, 33, 36, 34, 48};
    // Tries each code forwards until one produces the given one: 36 under R90 gives 1. Every
    // column of kRotated holds each code once, so there is one match at most and the search order
    // does not affect the result.
    for (int32_t c : kOrder)
        if (RotateJustification(c, orientation) == code) return c;
    return code;
}

// Moves the label away from the pin on the side where its text extends: with offset 8, code 1 adds
// 8 to x and code 8 takes 8 from y. Centered codes stay on the pin.
sPoint AdjustPinLabelPoint(sPoint p, int32_t offset, int32_t code) {
    switch (code) {
        case 1: case 33: p.x += offset; break;
        case 2: case 34: p.x -= offset; break;
        case 4: case 36: p.y += offset; break;
        case 8: case 40: p.y -= offset; break;
        default: break;
    }
    return p;
}

sPoint LineSize(const char* text, int32_t size) {
    // Null is measured as one blank, whereas an empty string has no width but still one line of
    // height.
    if (!text) text = " ";
    const size_t n = std::strlen(text);
    unsigned char stackFlags[256];
    unsigned char* flags = n <= sizeof stackFlags ? stackFlags
                                                  : static_cast<unsigned char*>(tmalloc(n));
    // Every character counts unless FindBarFlags clears its flag; those with a zero flag add no
    // width below.
    std::memset(flags, 1, n);
    FindBarFlags(text, reinterpret_cast<char*>(flags));
    double widest = 0, width = 0;
    int lines = 1;
    bool inBreak = false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            // A run of CR and LF counts as a single break, so CRLF does not add two lines. A break
            // at the end does add one.
            if (!inBreak) {
                if (width > widest) widest = width;
                width = 0;
                ++lines;
            }
            inBreak = true;
            continue;
        }
        inBreak = false;
        if (flags[i] == 0) continue;
        width += FontCharSize[c];
    }
    if (width > widest) widest = width;
    if (flags != stackFlags) std::free(flags);
    const int32_t lineHeight = int32_t(FontSize * FontSizes[2] + 0.5);
    const double w = std::ceil(widest);
    const double h = double(lineHeight) * lines;
    if (size < 0 || size >= NumberFontSizes) size = 2;
    // Sizes are measured at index 2 and then scaled. With FontSize 16 a line is 24 high; size 2
    // scales by 1.5 * 2 / 3 / 1.5, about 0.667, giving 16.
    const double scale = FontSizes[size] * 2.0 / 3.0 / FontSizes[2];
    return {Round(w * scale), Round(h * scale)};
}

// Given the two corners of another box, this also merges that box into the first.
void UpdateBBinfo(sPoint* box, const sPoint* points, int n) {
    for (int i = 0; i < n; ++i) Widen(box, points[i].x, points[i].y);
}

void CalcArcBoundingBox(const sPoint* pts, sPoint* box, bool mirrored) {
    const double cx = (double(pts[0].x) + pts[1].x) / 2.0;
    const double cy = (double(pts[0].y) + pts[1].y) / 2.0;
    // The first two points are opposite corners of the full circle's box, and the radius averages
    // half the width and half the height: corners (0, 0) and (40, 40) give 80 / 4 = 20.
    const double r = (std::fabs(double(pts[1].x) - pts[0].x) +
                      std::fabs(double(pts[1].y) - pts[0].y)) / 4.0;
    const double a3 = std::atan2(pts[2].y - cy, pts[2].x - cx);
    const double a4 = std::atan2(pts[3].y - cy, pts[3].x - cx);
    // Mirroring reverses the direction of the sweep, so the two end points trade places.
    double start = mirrored ? a3 : a4;
    double end = mirrored ? a4 : a3;
    // atan2 jumps at pi; adding a full turn keeps the sweep running forward across that point.
    if (start > end) end += 2 * M_PI;
    // Takes 21 points, both ends included, so only the part of the circle actually swept widens
    // the box.
    for (int i = 0; i <= 20; ++i) {
        const double a = start + (end - start) * i / 20.0;
        Widen(box, Round(cx + r * std::cos(a)), Round(cy + r * std::sin(a)));
    }
}

void AddJustifiedTextBox(sPoint* box, int32_t x, int32_t y, int32_t w, int32_t h, int32_t j) {
    switch (j) {
        case 1: Widen(box, x, y - h / 2); Widen(box, x + w, y + h / 2); break;
        case 2: Widen(box, x - w, y - h / 2); Widen(box, x, y + h / 2); break;
        case 4: Widen(box, x - w / 2, y); Widen(box, x + w / 2, y + h); break;
        case 8: Widen(box, x - w / 2, y - h); Widen(box, x + w / 2, y); break;
        case 16: Widen(box, x - w / 2, y - h / 2); Widen(box, x + w / 2, y + h / 2); break;
        case 33: Widen(box, x, y - w / 2); Widen(box, x + h, y + w / 2); break;
        case 34: Widen(box, x - h, y - w / 2); Widen(box, x, y + w / 2); break;
        case 36: Widen(box, x - h / 2, y); Widen(box, x + h / 2, y + w); break;
        case 40: Widen(box, x - h / 2, y - w); Widen(box, x + h / 2, y); break;
        case 48: Widen(box, x - h / 2, y - w / 2); Widen(box, x + h / 2, y + w / 2); break;
        // An unlisted code gives no side, so the text's width is allowed in every direction.
        default: Widen(box, x - w, y - w); Widen(box, x + w, y + w); break;
    }
}

namespace {

// The component box; the symbol browser measures texts wider and arcs exactly.
void ComponentBox(sComp* comp, bool arcsByBox, bool browser) {
    auto measure = [browser](const char* text) {
        return browser ? LineSizeSymbolBroswer(text, 2) : LineSize(text, 2);
    };
    EmptyBox(comp->boundBox);
    const sSymbol* sym = ComponentSymbol(comp);
    if (!sym) return;
    const int32_t* m = comp->rotation;
    sPoint* box = comp->boundBox;
    const bool mirrored = IsMirrored(m);
    for (uint32_t i = 0; i < sym->nLines; ++i)
        for (const sPoint& p : sym->line[i].pnt) {
            const sPoint q = MapPoint(m, p);
            Widen(box, q.x, q.y);
        }
    for (uint32_t i = 0; i < sym->nRects; ++i)
        for (const sPoint& p : sym->rect[i].pnt) {
            // Orientations turn by right angles only, so two mapped opposite corners still bound
            // the mapped rectangle.
            const sPoint q = MapPoint(m, p);
            Widen(box, q.x, q.y);
        }
    for (uint32_t i = 0; i < sym->nCircles; ++i)
        for (const sPoint& p : sym->circle[i].pnt) {
            const sPoint q = MapPoint(m, p);
            Widen(box, q.x, q.y);
        }
    for (uint32_t i = 0; i < sym->nArcs; ++i) {
        sPoint q[4];
        for (int k = 0; k < 4; ++k) q[k] = MapPoint(m, sym->arc[i].pnt[k]);
        // The first two arc points are the full circle's corners, so this choice takes in the
        // whole circle rather than the swept part.
        if (arcsByBox && !browser) UpdateBBinfo(box, q, 2);
        else CalcArcBoundingBox(q, box, mirrored);
    }
    for (uint32_t i = 0; i < sym->nTexts; ++i) {
        const sText& t = sym->text[i];
        if (t.justify < 0 || !t.text || !*t.text) continue;
        if (std::strcmp(t.text, "QZ") == 0) {
            // This text gets a fixed area of 64 by 32 units about its point, turned with the
            // component, and is not measured.
            const sPoint a = MapPoint(m, {t.pnt.x - 32, t.pnt.y - 16});
            const sPoint b = MapPoint(m, {t.pnt.x + 32, t.pnt.y + 16});
            Widen(box, a.x, a.y);
            Widen(box, b.x, b.y);
            continue;
        }
        const sPoint size = measure(t.text);
        const sPoint a = MapPoint(m, t.pnt);
        // The text's code is relative to the symbol, so it has to be rotated before the box is
        // laid out in sheet coordinates.
        AddJustifiedTextBox(box, a.x, a.y, size.x, size.y,
                            RotateJustification(t.justify, comp->mirRotStr));
    }
    for (uint32_t i = 0; i < sym->nPins; ++i) {
        const sPin& p = sym->pin[i];
        if (PinName(p)[0] == '\\') continue;
        // A pin occupies 8 by 8 units even without a label. Pins whose names start with a
        // backslash were skipped and add nothing.
        const sPoint a = MapPoint(m, {p.pnt.x - 4, p.pnt.y - 4});
        const sPoint b = MapPoint(m, {p.pnt.x + 4, p.pnt.y + 4});
        Widen(box, a.x, a.y);
        Widen(box, b.x, b.y);
        if (p.justify != 0 && PinName(p)[0]) {
            const sPoint size = measure(PinName(p));
            AddPinLabelBox(box, MapPoint(m, p.pnt), size.x, size.y,
                           RotateJustification(p.justify, comp->mirRotStr), p.offset);
        }
    }
    // Taken before the attributes are added, so the body box covers the symbol alone. Keep this
    // ahead of the loop below.
    comp->bodyBoundBox[0] = box[0];
    comp->bodyBoundBox[1] = box[1];
    for (int32_t i = 0; i < comp->nAttributes; ++i) {
        const sAttribute& a = comp->attribute[i];
        if (a.window.justify < 0) continue;
        // Attribute 0 shows the instance name, which comes from GetComponentName rather than from
        // the stored value.
        const char* text = a.id == 0 ? GetComponentName(comp) : a.value;
        if (!text || !*text) continue;
        const sPoint size = measure(text);
        const sPoint q = MapPoint(m, a.window.pnt);
        AddJustifiedTextBox(box, q.x, q.y, size.x, size.y,
                            RotateJustification(a.window.justify, comp->mirRotStr));
    }
    // Nothing widened the box, so it shrinks to the component's position instead of staying
    // inverted.
    if (box[0].x == kEmptyBoxMin && box[0].y == kEmptyBoxMin && box[1].x == -kEmptyBoxMin &&
        box[1].y == -kEmptyBoxMin) {
        box[0] = box[1] = {m[4], m[5]};
    }
}

}  // namespace

void CalcComponentBoundingBox(sComp* comp, bool arcsByBox) { ComponentBox(comp, arcsByBox, false); }

sPoint LineSizeSymbolBroswer(const char* text, int32_t size) {
    sPoint s = LineSize(text, size);
    // A quarter is added to the width only: 100 becomes 125, and the height is unchanged.
    s.x = int32_t(s.x * 1.25 + 0.5);
    return s;
}

void CalcComponentBoundingBoxSymbolBrowser(sComp* comp) { ComponentBox(comp, false, true); }

namespace {

// Places a label text of size (w, h) by the wire-direction mask, as the sheet box needs it.
void AddLabelTextBox(sPoint* box, sPoint p, int32_t w, int32_t h, uint32_t mask, bool data) {
    const int32_t x = p.x, y = p.y;
    // Keeps at least one unit on either side of the anchor, even for very small text.
    const int32_t hh = h / 2 > 1 ? h / 2 : 1;
    const int32_t hw = w / 2 > 1 ? w / 2 : 1;
    if (data) {
        // 7 is 4 plus both low bits, and 11 is 8 plus both; a data flag then keeps only the
        // sideways bit.
        if (mask == 7) mask = 4;
        else if (mask == 11) mask = 8;
    }
    switch (mask) {
        case 1: Widen(box, x - hh, y); Widen(box, x + hh, y + w); break;
        case 2: Widen(box, x - hh, y - w); Widen(box, x + hh, y); break;
        case 3: Widen(box, x - h, y - hw); Widen(box, x, y + hw); break;
        case 4: Widen(box, x - w, y - hh); Widen(box, x, y + hh); break;
        // With w 40 and h 16 at the origin this covers (0, -8) to (40, 8). Mask 4 is its mirror
        // image, while 1 and 2 run the text vertically.
        case 8: Widen(box, x, y - hh); Widen(box, x + w, y + hh); break;
        default: Widen(box, x - hw, y - h); Widen(box, x + hw, y); break;
    }
}

// Meant for a box that already holds something; an inverted one would merely have its corners
// shifted.
void Grow(sPoint* box, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    box[0].x -= left;
    box[0].y -= top;
    box[1].x += right;
    box[1].y += bottom;
}

}  // namespace

// Also changes what it measures: it corrects text justification, refreshes each component's boxes,
// calls BeautifyValue and may enlarge the sheet. It is therefore no read-only query.
void CalcSchematicBoundingBoxes(sSchematic* sch) {
    if (!sch) return;
    sPoint* box = sch->boundBox;
    EmptyBox(box);
    const int32_t F = FontSize;
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        sText& t = sch->text[i];
        if (t.justify < 0 || !t.text || !*t.text) continue;
        // The replacement is written back into the text record, so later users see code 1 too.
        if (CodeIndex(t.justify) < 0) t.justify = 1;
        const int32_t size = t.size >= 0 && t.size < NumberFontSizes ? t.size : 2;
        const int32_t lh = int32_t(F * FontSizes[size] * 2.0 / 3.0 + 0.5);
        const bool vertical = (t.justify & 32) != 0;
        // Split into lines; a run of CR and LF is one break.
        std::string all(t.text);
        std::vector<std::string> lines(1);
        for (size_t k = 0; k < all.size(); ++k) {
            if (all[k] == '\r' || all[k] == '\n') {
                while (k + 1 < all.size() && (all[k + 1] == '\r' || all[k + 1] == '\n')) ++k;
                lines.emplace_back();
            } else {
                lines.back() += all[k];
            }
        }
        int32_t x = t.pnt.x, y = t.pnt.y;
        // Text anchored at the bottom grows backwards from its point: three lines of height 16
        // begin 32 units earlier. Vertical text with code 34 does the same along x.
        const int32_t back = int32_t(lines.size() - 1) * lh;
        if (t.justify == 8) y -= back;
        else if (t.justify == 34) x -= back;
        for (const std::string& line : lines) {
            const sPoint s = LineSize(line.c_str(), size);
            AddJustifiedTextBox(box, x, y, s.x, s.y, t.justify);
            // The lines of vertical text stand side by side, so the next one moves along x instead
            // of y.
            if (vertical) x += lh;
            else y += lh;
        }
    }
    for (uint32_t i = 0; i < sch->nLines; ++i) UpdateBBinfo(box, sch->line[i].pnt, 2);
    for (uint32_t i = 0; i < sch->nRects; ++i) UpdateBBinfo(box, sch->rect[i].pnt, 2);
    for (uint32_t i = 0; i < sch->nCircles; ++i) UpdateBBinfo(box, sch->circle[i].pnt, 2);
    for (uint32_t i = 0; i < sch->nArcs; ++i) CalcArcBoundingBox(sch->arc[i].pnt, box, false);
    for (uint32_t i = 0; i < sch->nWires; ++i) UpdateBBinfo(box, sch->wire[i].pnt, 2);
    for (uint32_t i = 0; i < sch->nTaps; ++i) UpdateBBinfo(box, sch->tap[i].pnt, 2);
    for (uint32_t i = 0; i < sch->nFlags; ++i) {
        const sFlag& f = sch->flag[i];
        sPoint lb[2];
        EmptyBox(lb);
        if (!f.port && (IsDatumGround(f.name) || cieq(f.name, "COM"))) {
            // The ground or COM sign has a fixed size, independent of its name: with a font size
            // of 16 it reaches 10 units each way.
            const int32_t half = (2 * F) / 3;
            Widen(box, f.pnt.x - half, f.pnt.y - half);
            Widen(box, f.pnt.x + half, f.pnt.y + half);
            continue;
        }
        const sPoint s = LineSize(f.name, 2);
        uint32_t mask = f.wireDir;
        // A port with exactly one of the bits 4 and 8 drops its low bits, so 5 becomes 4 and the
        // text lies to that side.
        if (f.port && ((mask & 12) == 4 || (mask & 12) == 8)) mask &= 12;
        AddLabelTextBox(lb, f.pnt, s.x, s.y, mask, false);
        if (!f.port && !IsGlobalNet(f.name)) {
            const int32_t g = F / 2 > 1 ? F / 2 : 1;
            // An ordinary label gets half a font size of margin, with a full one more at the
            // bottom; ports and global nets get two on every side.
            Grow(lb, g, g, g, g + F);
        } else {
            Grow(lb, 2 * F, 2 * F, 2 * F, 2 * F);
        }
        UpdateBBinfo(box, lb, 2);
    }
    for (uint32_t i = 0; i < sch->nDataFlags; ++i) {
        const sDataFlag& d = sch->dataFlag[i];
        sPoint lb[2];
        EmptyBox(lb);
        // A flag without a value is measured with the placeholder, so it still takes up room.
        const sPoint s = LineSize(d.value[0] ? d.value : "???", 2);
        AddLabelTextBox(lb, d.pnt, s.x, s.y, d.wireDir, true);
        const int32_t g = F / 2 > 1 ? F / 2 : 1;
        Grow(lb, g, g, g, g + F);
        UpdateBBinfo(box, lb, 2);
    }
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        if (c.symIdx == -1) continue;
        CalcComponentBoundingBox(&c, false);
        UpdateBBinfo(box, c.boundBox, 2);
        BeautifyValue(&c);
    }
    for (uint32_t i = 0; i < sch->nJuncts; ++i) {
        const sPoint p = sch->junct[i].pnt;
        Widen(box, p.x - 4, p.y - 4);
        Widen(box, p.x + 4, p.y + 4);
    }
    // Each coordinate is checked on its own. An empty sheet gets (0, 0) to (440, 345), which the
    // margin below turns into (-1, -1) to (441, 346).
    if (box[0].x == kEmptyBoxMin) box[0].x = 0;
    if (box[0].y == kEmptyBoxMin) box[0].y = 0;
    if (box[1].x == -kEmptyBoxMin) box[1].x = 440;
    if (box[1].y == -kEmptyBoxMin) box[1].y = 345;
    Grow(box, 1, 1, 1, 1);
    // The sheet only grows, to the next multiple of 4 above the box: 441 gives 444, and 440 also
    // gives 444.
    if (sch->sheet.x < box[1].x) sch->sheet.x = (box[1].x / 4) * 4 + 4;
    if (sch->sheet.y < box[1].y) sch->sheet.y = (box[1].y / 4) * 4 + 4;
}
