/*
 * Appends a new element to the sheet and hands it to the view as a floating sprite. The starters
 * share one order: check the input, append and fill the record, call Start to drop the old sprites
 * and set the mode, then push the new element on its sprite list. NextLowestName supplies the
 * instance name for a component.
 */
#include "editors/schplace.h"

#include <cstdio>
#include <cstring>

#include "editors/schselect.h"
#include "editors/schutil.h"
#include "foundation/miscutil.h"
#include "schematic/attributes.h"
#include "schematic/orient.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"

// Counts upwards and tests each candidate against the first `end` components. With R1 and R3 on
// the sheet and k = 0, the result is R2. Without a sheet there is nothing to collide with, so the
// first number is taken.
std::string NextLowestName(const sSchematic* sch, const sComp* comp, uint32_t end, int k) {
    const std::string prefix = NamingPrefix(comp);
    if (!sch) return prefix + std::to_string(k + 1);
    // A larger `end` is cut down, so the loop stays inside the array.
    if (end > sch->nComps) end = sch->nComps;
    for (long n = long(k) + 1;; ++n) {
        const std::string candidate = prefix + std::to_string(n);
        bool taken = false;
        for (uint32_t i = 0; i < end && !taken; ++i)
            taken = NameConflicts(&sch->comp[i], candidate.c_str());
        if (!taken) return candidate;
    }
}

std::string NextLowestName(const sSchematic* sch, const sComp* comp, uint32_t end) {
    return NextLowestName(sch, comp, end, 0);
}

std::string NextLowestName(const sSchematic* sch, const sComp* comp) {
    return NextLowestName(sch, comp, sch ? sch->nComps : 0, 0);
}

namespace {

// What every start shares: the mark and pointer at p, one new sprite, the mode.
void Start(SchViewState& view, sPoint p, uint32_t state) {
    // This empties the sprite lists, so callers must push their new element after Start, not
    // before.
    view.ClearSprites();
    view.m_sprite = view.m_spriteMark = p;
    view.m_state = state;
}

}  // namespace

bool SpriteUpNewComp(SchViewState& view, const char* symbolName, sPoint p, const char* dir) {
    sSchematic* sch = view.m_sch;
    // The name has to fit with its terminating zero, so the copy below does not cut it. The checks
    // come before the append, so a refusal leaves no half-made component on the sheet.
    if (!sch || !symbolName || std::strlen(symbolName) >= sizeof(sComp::symbolName)) return false;
    const sSymbol* sym = LookUpSymbol(symbolName, nullptr, dir);
    if (!sym) return false;
    // The component refers to its symbol by index, which requires the looked-up pointer to lie in
    // the Symbol array.
    const int32_t symIdx = int32_t(sym - Symbol);
    view.m_textOnlyFlaged = view.m_graphicsOnlyFlaged = false;
    sComp& c = SchAppend(sch->comp, sch->nComps);
    c.symIdx = symIdx;
    std::snprintf(c.symbolName, sizeof c.symbolName, "%s", symbolName);
    c.uflags = kFloating;
    c.nAttributes = int32_t(sym->nAttributes);
    // The clone is bytewise, so its string pointers still belong to the symbol. The loop gives
    // each value its own copy and clears the other two pointers; otherwise component and symbol
    // would share strings.
    c.attribute = static_cast<sAttribute*>(CloneRam(sym->attribute, sym->nAttributes * sizeof(sAttribute)));
    for (int32_t a = 0; a < c.nAttributes; ++a) {
        c.attribute[a].value = copy(c.attribute[a].value);
        c.attribute[a].derivedValue = nullptr;
        c.attribute[a].netValue = nullptr;
    }
    // The new component is the last in the array; the count less one keeps it from colliding with
    // itself.
    const std::string name = NextLowestName(sch, &c, sch->nComps - 1);
    SetComponentName(&c, name.c_str());
    // Centred on p by its pins, on the grid.
    long sx = 0, sy = 0, n = 0;
    // Pins whose name starts with a backslash do not count towards the centre.
    for (uint32_t i = 0; i < sym->nPins; ++i)
        if (PinName(sym->pin[i])[0] != '\\') {
            sx += sym->pin[i].pnt.x;
            sy += sym->pin[i].pnt.y;
            ++n;
        }
    // The mean is rounded by adding half the count, then lowered to a multiple of 16. A sum of 100
    // over 3 pins gives 33, then 32. With no counted pin the symbol's origin is used.
    const int32_t cx = n ? int32_t((sx + n / 2) / n) & ~15 : 0;
    const int32_t cy = n ? int32_t((sy + n / 2) / n) & ~15 : 0;
    // Subtracting the centre puts it on p; as it is a multiple of 16, a p on that grid keeps the
    // component's origin on the grid.
    SetUptranslationMatrix(&c, p.x - cx, p.y - cy, "R0");
    Start(view, p, kSchSprites | kSchPlacingComponent);
    sComp* placed = &sch->comp[sch->nComps - 1];
    view.m_compSprite.push_back(placed);
    LobotimizeAttributeWindowLocations(placed);
    AutoArrangeComponentAttributes2(placed, view.m_spriteRot);
    CalcComponentBoundingBox(placed, false);
    return true;
}

bool SpriteUpNewFlag(SchViewState& view, const std::string& name, uint32_t port, sPoint p) {
    sSchematic* sch = view.m_sch;
    if (!sch) return false;
    view.m_textOnlyFlaged = view.m_graphicsOnlyFlaged = false;
    // This call takes the new total and also raises nFlags, which the next line relies on to find
    // the added flag.
    ReallocFlags(sch, int(sch->nFlags + 1));
    sFlag& f = sch->flag[sch->nFlags - 1];
    f.uflags = kFloating;
    f.wireDir = 0;
    f.port = port;
    f.unconnected = 1;
    SetFlagName(sch, &f, name.c_str());
    f.pnt = p;
    Start(view, p, kSchSprites | kSchPlacingLabel);
    view.m_flagSprite.push_back(&f);
    return true;
}

bool SpriteUpNewText(SchViewState& view, sText* record, sPoint p) {
    sSchematic* sch = view.m_sch;
    if (!sch || !record) return false;
    view.m_textOnlyFlaged = true;
    view.m_graphicsOnlyFlaged = false;
    sText& t = SchAppend(sch->text, sch->nTexts);
    t = *record;
    // The assignment above copied the string pointers, so the record is zeroed to leave the sheet
    // as their single owner.
    std::memset(record, 0, sizeof *record);
    t.pnt = p;
    t.uflags = kFloating;
    Start(view, p, kSchSprites | kSchPlacingText);
    view.m_textSprite.push_back(&t);
    return true;
}

bool SpriteUpNewBusTap(SchViewState& view, int32_t dx, int32_t dy, sPoint p) {
    sSchematic* sch = view.m_sch;
    if (!sch) return false;
    view.m_textOnlyFlaged = view.m_graphicsOnlyFlaged = false;
    sTap& t = SchAppend(sch->tap, sch->nTaps);
    t.uflags = kFloating;
    t.pnt[0] = p;
    // The far end is stored as a position, not an offset, so both ends have to move together with
    // the pointer.
    t.pnt[1] = {p.x + dx, p.y + dy};
    Start(view, p, kSchSprites | kSchPlacingBusTap);
    view.m_tapSprite.push_back(&t);
    return true;
}

bool SpriteUpNewDataFlag(SchViewState& view, sPoint p) {
    sSchematic* sch = view.m_sch;
    if (!sch) return false;
    view.m_textOnlyFlaged = view.m_graphicsOnlyFlaged = false;
    sDataFlag& d = SchAppend(sch->dataFlag, sch->nDataFlags);
    // The expression is allocated, so the flag has its own string like the flags whose expression
    // is edited later.
    d.expression = copy("$");
    d.uflags = kFloating;
    d.pnt = p;
    Start(view, p, kSchSprites | kSchPlacingDataFlag);
    view.m_dataFlagSprite.push_back(&d);
    return true;
}
