/*
 * Turns a key press into a schematic command by table lookup. SchModifiersFromQt first converts
 * Qt's modifier bits, because SchKeyDown tests platform flags. SchKeyDown then tries the special
 * chords, and after them the key table. Nothing is kept between calls.
 */
#include "editors/schkeys.h"

#include <cctype>

namespace {

// Linux modifiers (Qt's bit values) and what they stand for.
struct ModifierMapping {
    uint32_t qt;
    uint32_t platform;
};
constexpr ModifierMapping kModifierMap[] = {
    {0x02000000u, kModShift},    // Shift
    {0x04000000u, kModCommand},  // Control
    {0x08000000u, kModOption},   // Alt
    {0x10000000u, kModControl},  // Super (Meta)
};

// The X keyboard code of the key where a US layout has F (the Find key goes by position).
constexpr uint32_t kFindKeyScanCode = 41;

struct KeyBinding {
    int key;
    SchCommand plain;         // without Control, Option and Command
    SchCommand withModifier;  // with any of them
};
// The search stops at the first row with the key, so a second row for the same key would have no
// effect. None in a column means the key does nothing in that state.
constexpr KeyBinding kKeyMap[] = {
    {kKeyF2, SchCommand::PlaceComponent, SchCommand::None},
    {kKeyF3, SchCommand::DrawWires, SchCommand::DrawWires},
    {kKeyF4, SchCommand::PlaceNet, SchCommand::PlaceNet},
    {kKeyF5, SchCommand::DeleteMode, SchCommand::DeleteMode},
    {kKeyF6, SchCommand::DuplicateMode, SchCommand::DuplicateMode},
    {kKeyF7, SchCommand::MoveMode, SchCommand::MoveMode},
    {kKeyF8, SchCommand::DragMode, SchCommand::DragMode},
    {kKeyF9, SchCommand::Undo, SchCommand::Undo},
    {kKeyEscape, SchCommand::Escape, SchCommand::Escape},
    {kKeySpace, SchCommand::ZoomToFit, SchCommand::None},
    {'A', SchCommand::DrawArcs, SchCommand::None},
    {'B', SchCommand::PlaceBusTap, SchCommand::None},
    {'E', SchCommand::None, SchCommand::Mirror},
    {'G', SchCommand::PlaceGround, SchCommand::None},
    {'L', SchCommand::DrawLines, SchCommand::ShowErrorLog},
    {'R', SchCommand::None, SchCommand::Rotate},
    {'S', SchCommand::PlaceDirective, SchCommand::None},
    {'T', SchCommand::PlaceComment, SchCommand::None},
    {'W', SchCommand::DrawRects, SchCommand::None},
    {'Z', SchCommand::Zoom, SchCommand::Undo},
};

}  // namespace

uint32_t SchModifiersFromQt(uint32_t qtModifiers) {
    uint32_t flags = 0;
    for (const ModifierMapping& m : kModifierMap)
        if (qtModifiers & m.qt) flags |= m.platform;
    return flags;
}

SchKeyResult SchKeyDown(int key, uint32_t scanCode, uint32_t modifiers, bool idle) {
    SchKeyResult result;
    // The table holds upper-case letters, so 'z' and 'Z' find the same row; Shift counts through
    // its flag alone.
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    const bool shift = modifiers & kModShift;
    const uint32_t m = modifiers & kModTurning;
    // Tested by position before the table, so the chord gives Find whatever letter the layout puts
    // on that key.
    if (m && scanCode == kFindKeyScanCode) {
        result.command = SchCommand::Find;
        return result;
    }
    if (m && key == kKeyEscape) result.releaseCaches = true;
    // Needs Control, Option and Command together. When the view is not idle, the same chord falls
    // through to the table and gives Rotate.
    if (m && key == 'R' && idle && m == kModTurning) {
        result.command = SchCommand::Renumber;
        return result;
    }
    for (const KeyBinding& b : kKeyMap) {
        if (b.key != key) continue;
        result.command = m ? b.withModifier : b.plain;
        if (key == kKeyF2 && shift) result.command = SchCommand::None;
        // Covers both Undo rows: Shift+F9, and Z with Shift and another modifier.
        if (result.command == SchCommand::Undo && shift) result.command = SchCommand::Redo;
        break;
    }
    return result;
}
