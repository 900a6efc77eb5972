// The keys of the schematic view as data: which command each key gives, alone and with a
// modifier, and how Linux modifiers and keys stand for the ones the commands were named by.
#pragma once

#include <cstdint>

// Modifier flags the commands are defined with.
enum : uint32_t {
    kModShift = 0x20000,
    kModControl = 0x40000,
    kModOption = 0x80000,
    kModCommand = 0x100000,
    kModTurning = kModControl | kModOption | kModCommand,
};

// Key codes as the Qt view receives them: characters are their upper-case codes.
enum : int {
    kKeyEscape = 0x01000000,
    kKeyF2 = 0x01000031,
    kKeyF3, kKeyF4, kKeyF5, kKeyF6, kKeyF7, kKeyF8, kKeyF9,
    kKeySpace = 0x20,
};

enum class SchCommand {
    None,
    Find,               // the document's search field
    ShowErrorLog,
    Renumber,           // reference designators renumbered (undoable)
    PlaceComponent,
    DrawWires,
    PlaceNet,
    DeleteMode,
    DuplicateMode,
    MoveMode,
    DragMode,
    Undo,
    Redo,
    Escape,             // every view idle, light connectivity update
    ZoomToFit,
    DrawArcs,
    PlaceBusTap,
    Mirror,
    PlaceGround,
    DrawLines,
    Rotate,
    PlaceDirective,
    PlaceComment,
    DrawRects,
    DrawCircles,        // a mode command without a key
    Zoom,
    PlaceDataFlag,      // a mode command without a key
};

// The platform flags of Linux modifiers: Control stands for Command, Alt for Option, the
// Super (Meta) key for Control. qtModifiers holds Qt's KeyboardModifiers bits.
uint32_t SchModifiersFromQt(uint32_t qtModifiers);

struct SchKeyResult {
    SchCommand command = SchCommand::None;
    bool releaseCaches = false;  // Escape with a modifier: drop the cached sheets and pictures
};

// The command of one key. key: a key code above (letters in either case); scanCode: the
// platform's scan code (the Find key is the key in the position of F on a US layout);
// modifiers: platform flags; idle: the view's m_state is 0.
SchKeyResult SchKeyDown(int key, uint32_t scanCode, uint32_t modifiers, bool idle);
