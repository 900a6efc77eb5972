// The symbol file (".asy"): reader, writer and the pin-order steps.
//
// Line syntax as for schematics; lines whose first character is ';', '.' or '#' are also
// skipped; every line written ends in CR LF.
//
//   Version n / SymbolType BLOCK|CELL|COMPONENT|GATE|PIN|MASTER|GRAPHIC /
//   LINE|RECTANGLE|CIRCLE|ARC Normal ... [style] / TEXT x y justification 2 text /
//   WINDOW n x y justification 2 / SYMATTR name value / PIN x y JUSTIFICATION offset /
//   PINATTR PinName name / PINATTR SpiceOrder n
//
// The writer's order: Version, SymbolType, lines, rectangles, circles, arcs, texts, the
// windows of attributes with a visible window, the values of attributes with a known name
// (not Type, InstName or RefName), then per pin its PIN, PinName and SpiceOrder lines.
// Pins are kept sorted by spiceOrder, the 1-based position on the netlist line.
#pragma once

#include <cstdio>

#include "schematic/records.h"

// Fills sym from an open file (name is kept: the caller sets it); inLibrary tells that the
// file lies under the library root. Problems are shown as messages.
void ReadSymbol(FILE* file, sSymbol* sym, bool inLibrary);
void WriteASCIIsymbol(FILE* file, const sSymbol* sym);
// The words the writer prints: a pin label justification ("NONE" for 0, Center, VCenter and
// unknown codes) and a symbol type ("CELL" for unknown types).
const char* pinJustifyName(int32_t code);
const char* SymbolTypeStr(int32_t type);

// Netlist order from the prefix when no pin has one.
void AssignSpiceOrder(sSymbol* sym, bool inLibrary);
// Stable sort by ascending spiceOrder.
void SortPins(sPin* pins, uint32_t n);
// On sorted pins: 0 when fine (or no order at all), -1 at a pin without order, the number of
// the first duplicate.
int pinNumberingIsNotOK(const sPin* pins, uint32_t n);
// On sorted pins: a message for a duplicate pin number or a pin without order (none in the
// compatibility mode).
void ReportPinNumbering(const sSymbol* sym);
// Gives pins without label justification the side of the body they lie on.
void GuessSymbolPinOrientation(sSymbol* sym);
// Coordinates and pin label offsets times 4 for a version 3 symbol; version becomes 4.
void ConvertVersion3SymbolTo4(sSymbol* sym);

// A value that must not be stored: null, "", '*' or ';' first, "_" alone, or "(" blanks ")"
// with nothing but a line end after it.
bool BogusValue(const char* text);
// Apart from white space an empty pair of parentheses; false for null and "".
bool EmptyPlaceHolder(const char* text);
// Line style of a word: a number, Dash 1, Dot 2, DashDot 3, DashDotDot 4; else 0.
int32_t LineFromType(const char* word);
