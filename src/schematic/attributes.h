// Component and symbol attributes: setters, the effective-value rule, windows and the
// automatic arrangement of attribute texts.
//
// A component's own attribute list overrides its symbol's attribute by attribute. Lists are
// searched front to back and the first attribute with an id counts. An attribute is visible
// when its window's justify is not negative.
#pragma once

#include "schematic/records.h"

// Sets (or appends with window (0, 0) and justify -999) the attribute; the text is copied
// with white space trimmed at both ends, derivedValue and netValue are cleared.
void SetComponentAttribute(sComp* comp, int32_t id, const char* text);
void SetSymbolAttribute(sSymbol* sym, int32_t id, const char* text);
void SetComponentName(sComp* comp, const char* name);
// Copy the whole window into the attribute with that id (appended without texts when none).
void SetSymbolWindow(sSymbol* sym, int32_t id, const sTextWindow* window);
void SetComponentWindow(sComp* comp, int32_t id, const sTextWindow* window);
// The file readers' forms: the window number is mapped to an id (nothing when none); size is
// not used.
void SetSymbolWindow(sSymbol* sym, int32_t windowNumber, int32_t x, int32_t y, int32_t justify,
                     int32_t size);
void SetComponentWindow(sComp* comp, int32_t windowNumber, int32_t x, int32_t y,
                        int32_t justify, int32_t size);
// Frees and clears the three texts of every own attribute with that id; the records stay.
void RemoveAttributeStringByID(sComp* comp, int32_t id);

sAttribute* GetAttributeByID(const sSymbol* sym, int32_t id);
sAttribute* GetAttributeByID(const sComp* comp, int32_t id);
const char* GetAttributeStringByID(const sSymbol* sym, int32_t id);
const char* GetAttributeStringByID(const sComp* comp, int32_t id);
// The symbol's Prefix value; "" when missing.
const char* GetPrefix(const sSymbol* sym);
// The component's own non-empty Prefix, else the symbol's; "" without a symbol.
const char* GetPrefix(const sComp* comp);
// The component's own InstName value; "" when none (the symbol is not consulted).
const char* GetComponentName(const sComp* comp);
// The effective text: own netValue, derivedValue or value, else the symbol's; "" when none;
// micro signs become 'u' with NoGreekMus; white space conditioned. Never null. One buffer,
// valid until the next call.
const char* GetComponentAttributeValue(const sComp* comp, int32_t id);
// Own derivedValue when not empty, else own value when not empty, else null.
const char* GetDerivedComponentAttributeValue(const sComp* comp, int32_t id);
bool AttributeIsVisible(const sComp* comp, int32_t id);
// The symbol's window justification when it is a real code; 1 (Left) otherwise.
int32_t DefaultWindowJustification(const sComp* comp, int32_t id);
sTextWindow* GetSymbolWindow(const sSymbol* sym, int32_t id);
// Own window, else the symbol's, else null.
sTextWindow* GetComponentWindow(const sComp* comp, int32_t id);
// True when the symbol's attribute with that id has the same justify, x and y.
bool SameAsSymbolWindow(const sSymbol* sym, const sTextWindow* window, int32_t id);

// Window arrangement of two-pin components.
void LobotimizeAttributeWindowLocations(sComp* comp);
void AutoArrangeComponentAttributes(sComp* comp, bool force);
void AutoArrangeComponentAttributes2(sComp* comp, const int32_t* matrix);
bool AutoArrangeComponentAttributes2(const sComp* before, sComp* after);
sAttribute* DuplicatedWindow(sComp* comp);
void AutoArrangeAllComponentAttributes(sSchematic* sch);

// The symbol body's box: lines, rectangles, circles, arcs and the pins that do not begin
// with a backslash. Leaves min above max for a symbol without any of these.
void UpdateTheseLimists(sPoint p, sPoint& min, sPoint& max);
void ComputeSymbolBodyBoundingBox(const sSymbol* sym, sPoint& min, sPoint& max);
