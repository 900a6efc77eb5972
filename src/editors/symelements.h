// Free functions over one symbol record for the symbol editor: copies for the undo history,
// the editor marks in the elements' uflags, deletion, unique pin orders and names, turned
// justifications, hit tests and the text an attribute window shows.
//
// Editor marks (never stored in files): 2 the whole element chosen, 4 temporary (a shape being
// drawn, a copy following the pointer, a new pin, text or window), 0x20, 0x40, 0x80, 0x100 the
// element's point 0, 1, 2, 3 chosen alone. An attribute's marks live in its window's uflags.
// All coordinates are integer symbol units, y growing downward.
#pragma once

#include <cstdint>

#include "schematic/records.h"

constexpr uint32_t kSymPointBits = 0x1e0;
constexpr uint32_t kSymAnyChoice = 0x1e2;
// The most elements of one kind that can follow the pointer at once.
constexpr uint32_t kSymMaxSprites = 2047;

// A new record with its own copies of every array and every text; null for null. Free it with
// DestroyOneSymbol and free.
sSymbol* CloneSymbol(const sSymbol* sym);
// Replaces dst's contents (freeing them first) by a deep copy of src, name and type included.
void AssignSymbol(sSymbol* dst, const sSymbol* src);
// No drawing, text or pin, and every attribute window hidden (also for null).
bool IsEmpty(const sSymbol* sym);
// 2 when all n points lie in the box (edges included; also for n 0); otherwise, with partial,
// 0x20 << i for every point i inside; else 0.
uint32_t FlagPoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const sPoint* points, int n,
                    bool partial);
// False when more than kSymMaxSprites elements of one kind carry a choice mark.
bool CanSpriteSelections(const sSymbol* sym);
// The justification a text takes under a 2 x 2 orientation matrix {a, b, c, d}; codes and
// matrices outside the tables are left as they are.
int32_t RotatePinJustification(int32_t code, const int32_t* matrix);
// Removes the element (looked up by address in every array), freeing the texts it owns.
void DeleteByAddress(sSymbol* sym, const void* element);
// Removes every element whose marks meet the mask; the rest keep their order.
void DeleteByMask(sSymbol* sym, uint32_t mask);
void ClearFlags(sSymbol* sym);
bool OneIsMarkedByMask(const sSymbol* sym, uint32_t mask);
// The smallest netlist order from 1 that no pin has.
uint32_t LowestAvailableSpiceOrder(const sSymbol* sym);
// At most one pin has the name (ignoring case).
bool PinNameIsUnique(const sSymbol* sym, const char* name);
// The name with its trailing number raised by one (A -> A1, A9 -> A10), of any length. One
// buffer, overwritten by the next call.
const char* UniquePinName(const char* name);
// What a dropped pin gets: the lowest free order when another pin has its order, then raised
// names (at most 1000 times) until its name is unique.
void MakePinUnique(sSymbol* sym, sPin* pin);

// ---- Hit tests ----------------------------------------------------------------------------

// The text shown for an attribute window: "<InstName>", "%snnn" (U for a block prefix), the
// value, or "<name>". One buffer, overwritten by the next call.
const char* AttributeString(const sSymbol* sym, int32_t id);
// Whether p lies strictly inside the box of a text of width w, height h at the anchor.
bool InSymbolTextBox(sPoint p, sPoint anchor, int32_t justify, int32_t w, int32_t h);

sPin* MousedPin(const sSymbol* sym, sPoint p);
sAttribute* MousedAttr(const sSymbol* sym, sPoint p);
sText* MousedText(const sSymbol* sym, sPoint p);
sLine* MousedLine(const sSymbol* sym, sPoint p);
sCircle* MousedCircle(const sSymbol* sym, sPoint p);
sArc* MousedArc(const sSymbol* sym, sPoint p);
sRect* MousedRectEdge(const sSymbol* sym, sPoint p);
sRect* MousedRect(const sSymbol* sym, sPoint p);

// The logo text: a text whose string is exactly this.
constexpr const char* kSymLogoText = "QZ";
