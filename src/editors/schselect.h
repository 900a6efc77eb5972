// Choosing elements of a schematic sheet with the selection rectangle or a click, and picking
// them up so that they (move and drag modes) or copies of them (duplicate mode) follow the
// pointer. In drag mode wires attached to what moves stretch as rubber bands, and a wire is
// added wherever a moved pin or label would lose its contact with what stays behind.
#pragma once

#include <cstdint>
#include <cstring>

#include "editors/schviewstate.h"
#include "foundation/miscutil.h"

// Element flags beyond kSelected and kFloating.
enum : uint32_t {
    kCutSlantedWire = 8,     // replaced by two rubber-band halves in drag mode; gone at the drop
    kAttributeOnly = 0x10,   // only the component's spritedWindow follows
    kPoint0 = 0x20,          // points 0 to 3 follow the pointer (rubber bands)
    kPoint1 = 0x40,
    kPoint2 = 0x80,
    kPoint3 = 0x100,
    kPointBits = 0x1e0,
};

// Appends a zero-filled element to a sheet array; earlier pointers into it become invalid.
template <typename T>
T& SchAppend(T*& array, uint32_t& n) {
    array = static_cast<T*>(trealloc(array, (size_t(n) + 1) * sizeof(T)));
    T& e = array[n++];
    std::memset(&e, 0, sizeof e);
    return e;
}

// Every element's flags become flags AND mask (0 clears every flag).
void AndOffFlags(sSchematic* sch, uint32_t mask);
// Some element other than a junction has a flag bit of the mask.
bool OneIsMarkedByMask(const sSchematic* sch, uint32_t mask);
void SelectWiresAttachedToThisPoint(sSchematic* sch, sPoint p);
void SelectFlagsAttachedToThisPoint(sSchematic* sch, sPoint p);
void SelectJunctionsAttachedToThisPoint(sSchematic* sch, sPoint p);
// A component other than except, not chosen and with a symbol, has a pin at the point.
bool PointTouchesPinOfNonselectedComp(const sSchematic* sch, sPoint p, const sComp* except);
bool NonselectedFlagAtThisPoint(const sSchematic* sch, sPoint p);

// Chooses the elements in view.m_mouseSelectionBox (or, for a box of no extent, the one
// clicked); the number chosen, 0 when nothing.
int FlagSelections(SchViewState& view);
// The chosen elements fit the sprite and rubber-band lists.
bool CanSpriteSelections(const SchViewState& view);
// Lists the chosen elements as sprites (move and drag modes); the number of entries.
int SpriteSelections(SchViewState& view);
// Copies the chosen elements (flag 4, next free names) and lists the copies; their number.
int CopyAndSpriteSelections(SchViewState& view);
// Copies (flag 4, next free names in this sheet) of everything that follows the pointer in
// another view, listed as this view's sprites; their number.
int CopyOtherSprites(SchViewState& view, const SchViewState& other);
void MarkSpritedFlagsAsUnConnOrNot(SchViewState& view);
