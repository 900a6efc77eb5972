// What the schematic editor's sheets decide, free of widgets: the anchor menus and their
// justification codes, the rules for instance names and net names with their messages, and the
// confirmation text of a bus name.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class QWidget;

// Justification codes: left 1, right 2, top 4, bottom 8, center 16; a vertical text adds 32
// to the code of the horizontal anchor it takes after a quarter turn; negative is invisible.
//
// The attribute sheet's anchor menu: invisible, left, right, center, top, bottom. An index
// outside 0..5 leaves the code as it was.
int AttributeJustifyFromMenu(int index, bool vertical, int current);
int AttributeMenuFromJustify(int code);
// The text sheet's anchor menu: left, right, center, top, bottom (an index outside 1..4 reads
// as left).
int TextJustifyFromMenu(int index, bool vertical);
int TextMenuFromJustify(int code);
// The font menu's index for a text's font-size index (2 for one outside the table).
int TextFontMenuIndex(int font);

// The first rule an instance name breaks: its message and informative text (empty when the
// message has none); an empty message when the name is acceptable.
struct SheetRefusal {
    std::string message, info;
    bool refused() const { return !message.empty(); }
};
SheetRefusal InstanceNameRefusal(const std::string& name);

// The members of a bus name joined for a confirmation: a space before each, commas between
// them (none for exactly two), "and " before the last; members stop once the text holds more
// than 1023 characters and "  ..." follows. *count gets the number of members.
std::string BusMemberList(const char* name, int* count, size_t start = 0);
// The confirmation of a new bus name in the attribute sheet and in the net-name sheet.
std::string AttributeBusQuestion(const std::string& name);
std::string NetBusQuestion(const std::string& name);

// Net names the netlister keeps for itself: NC_ or MP_ with digits only, and N<digits>[<digits>].
bool IsReservedNetName(const char* name);
// The first opening bracket without its closing one; 0 when every bracket is closed.
char BadBusSyntax(const char* name);
// Tells whether a '#' suffix names a device's internal node ("#collector" ...); the windowed
// program installs the simulator's own test, without which no suffix is taken as internal.
extern bool (*SchInternalNodeSuffix)(const char* suffix);
// The first rule a net name breaks (the name trimmed, not empty), as the message to show; ""
// when the name is acceptable.
std::string NetNameRefusal(const std::string& name);
// Schematics store 8-bit Latin-1 text. A typed character beyond it (code point above 0xFF) is
// refused with this message, which shows it in UTF-8 with its code; "" for a Latin-1 one.
// what names the field ("net name", "text").
std::string NonLatin1Refusal(const char* what, uint32_t codePoint);
// A datum ground name ("0", or "GND" in any case) of a label that is no port becomes "0".
std::string NormalizedLabelName(const std::string& name, int port);

// White space trimmed at both ends.
std::string SheetTrimmed(const std::string& text);

// The line of the text sheet that holds the caret, for the command editors: line breaks are
// line feed, carriage return and U+2028; a caret right before a break (not the last
// character) counts as on the line it ends. The line holds each character's low byte.
struct SheetActiveLine {
    size_t start = 0, end = 0;  // the line's first index; the index after it
    std::string line;
};
SheetActiveLine FindSheetActiveLine(const std::u16string& text, size_t caret);
// The text with [start, end) replaced by line (each byte one character).
std::u16string ReplaceSheetActiveLine(const std::u16string& text, const SheetActiveLine& where,
                                      const std::string& line);

// The command editors a schematic text sheet opens on its active line: the simulation command
// editor, the .lib/.include editor and the .step editor, in that order (kind 0, 1, 2). done
// gets the end code (1 write the line back) and the line.
enum class SchCommandEditor { kSimulation, kLibInc, kDotStep };
using SchCommandEditorOpener =
    std::function<void(QWidget* owner, SchCommandEditor kind, const std::string& line,
                       const std::string& topDir,
                       std::function<void(int code, const std::string& line)> done)>;
