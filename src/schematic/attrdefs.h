// The attribute definition table.
//
// Every attribute a symbol or component can carry is named by a small integer id. One
// process-wide table maps names (compared without regard to case), ids and window numbers
// (the numbers of the WINDOW lines in schematic and symbol files) onto each other and marks
// the derived attributes (flag 8: the value is an expression, see attrexpr.h).
//
// Start-up calls LoadDefaultAttributes and then LookUpRequiredAttributeIDnumbers; afterwards
// the table is read-only, sorted by id, and the ATTR_ globals hold the ids the rest of the
// program uses by name. InitSchematicAttributes does both once (for tools and tests).
#pragma once

#include <cstdint>

struct sSymbolAttributeDef {
    char* name;      // owned
    int32_t id;      // unique in the table
    int32_t window;  // window number, -1 when none
    uint32_t flags;  // '!' 1, '-' 2, '$' 4, '*' 8 (derived), '?' 16
};

constexpr uint32_t kAttrDerived = 8;

extern sSymbolAttributeDef* SymbolAttributeDef;
extern uint32_t NsymbolAttributeDefs;
extern uint32_t MaxNattributes;

// The ids the program uses by name; -1 until LookUpRequiredAttributeIDnumbers finds them.
extern int32_t ATTR_INSTNAME, ATTR_TYPE, ATTR_REFNAME, ATTR_VALUE, ATTR_PREFIX,
    ATTR_IMPEDANCE, ATTR_WIDTH, ATTR_LENGTH, ATTR_MULTI, ATTR_SPICEMODEL, ATTR_SPICELINE,
    ATTR_SPICELINE2, ATTR_AREAS, ATTR_AREAD, ATTR_PERIS, ATTR_PERID, ATTR_NRS, ATTR_NRD,
    ATTR_DEFSUBSTRATE, ATTR_AREA, ATTR_VALUE2, ATTR_DAREA, ATTR_DPERIM, ATTR_GATE_RESIZE,
    ATTR_GATE_BP, ATTR_GATE_BN, ATTR_SIM_LEVEL, ATTR_SPICELINE3, ATTR_XDEF_SUB, ATTR_LVS_TYPE,
    ATTR_LVS_LDD, ATTR_LVS_REMOVE, ATTR_LVS_SHORT, ATTR_LVS_VALUE_DELTA, ATTR_LVS_LEVEL,
    ATTR_RTN, ATTR_PWR, ATTR_XDEF_TUB, ATTR_DESCRIPTION, ATTR_MODEL_FILE;

// The 190 built-in definition lines, in the order they are parsed.
extern const char* const PreLoadedSymAttributes[190];

// Parses one definition line in place ("Name = flags id[,window] ; comment") and applies it.
void ParseSymAttrIniLine(char* text);
void LoadDefaultAttributes();
// Sorts by id, renames "SPICELINE3" to "SpiceLine3" and fills the ATTR_ globals.
void LookUpRequiredAttributeIDnumbers();
void InitailizeRequiredAttributeIDs();
int32_t InitializeAttributeIDbyName(const char* name);
// Both calls above, once per process.
void InitSchematicAttributes();

uint32_t AddAttributeDefinition(const char* name, int32_t id, int32_t window, uint32_t flags);
// Removes every definition with that name and (id not negative) with that id, then appends.
uint32_t UpdateAttributeDefinition(const char* name, int32_t id, int32_t window, uint32_t flags);
void DeleteAttributeDefByReference(sSymbolAttributeDef* def);
sSymbolAttributeDef* LookUpAttributeDefByName(const char* name);
// "Def_Sub" and "DefSubstrate" in any case.
bool IsDefSubstrate(const char* name);

// -1 when unknown. A decimal name n (0..1023, written exactly as the decimal text of n)
// stands for id n when that id is defined.
int32_t AttributeIDbyName(const char* name);
const char* AttributeNameByID(int32_t id);
sSymbolAttributeDef* SymbolAttributeDefByID(int32_t id);
bool IsValidAttributeID(int32_t id);
bool IsDerived(int32_t id);
int32_t AttributeWindowByID(int32_t id);
int32_t AttrIDbyWindowNumber(int32_t window);
// The help text of the symbol attribute dialog; "" for ids without one.
const char* RavlinIIIAttrDesc(int32_t id);
