/*
 * Converts between the separate fields of a resistor, inductor or capacitor and the two attributes
 * that store them, ATTR_VALUE and ATTR_SPICELINE. The setters build a line of key=value fields and
 * replace both attributes through SetValueAndLine; the getters cut the stored line apart again
 * with Field. Keys and quoting must agree on both sides, or a written field is not found when
 * read. Setting a capacitor may also change the component's symbol to suit its type.
 */
#include "schematic/compvalues.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/netinfo.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"

// Puts the blank in front of a field and only when the line already has content, so skipped fields
// leave no stray blanks. With tol "5", an empty pwr and pn "R1", the resistor line is tol=5
// pn="R1".
void CatIFnotEmpty2(DString& line, const char* key, const char* text) {
    if (!key || !*key || !text || !*text) return;
    if (line.m_len) line.Cat(' ');
    line.Cat(key);
    line.Cat('=');
    line.Cat(text);
}

// Quotes keep a text with blanks together as one field; Field must be called with quoted set to
// read it back.
void CatIFnotEmpty(DString& line, const char* key, const char* text) {
    if (!key || !*key || !text || !*text) return;
    if (line.m_len) line.Cat(' ');
    line.Cat(key);
    line.Cat("=\"");
    line.Cat(text);
    line.Cat('"');
}

namespace {

// Both attributes are replaced on every call, so fields the caller leaves empty vanish from the
// stored line instead of surviving from an earlier edit.
void SetValueAndLine(sComp* comp, const char* value, bool convertMu, const DString& line) {
    RemoveAttributeStringByID(comp, ATTR_VALUE);
    RemoveAttributeStringByID(comp, ATTR_SPICELINE);
    if (convertMu && value) {
        std::string v = value;
        // The conversion works in place, hence on a copy and not on the caller's constant text.
        ConvertGreekMus(v.data());
        SetComponentAttribute(comp, ATTR_VALUE, v.c_str());
    } else {
        SetComponentAttribute(comp, ATTR_VALUE, value);
    }
    SetComponentAttribute(comp, ATTR_SPICELINE, line.str());
}

// Touches just the two library capacitor symbols: the bare names count if IsNativeCorvena accepts
// the component, otherwise symbolName must equal the full path under VRKsymbolPath. Any other
// symbol is kept, and so is the present one when the type is empty or not in the lists below.
void SwitchCapacitorSymbol(sComp* comp, const char* type) {
    if (!type || !*type) return;
    const std::string name = comp->symbolName;
    const bool qualifies =
        (IsNativeCorvena(comp) && (cieq(name.c_str(), "polcap") || cieq(name.c_str(), "cap"))) ||
        cieq(name.c_str(), JoinPath(VRKsymbolPath, "polcap", nullptr).c_str()) ||
        cieq(name.c_str(), JoinPath(VRKsymbolPath, "cap", nullptr).c_str());
    if (!qualifies) return;
    const char* target;
    if (cieq(type, "Al electrolytic") || cieq(type, "Tantalum") || cieq(type, "POSCAP"))
        target = "polcap";
    else if (cieq(type, "X7R") || cieq(type, "X5R"))
        target = "cap";
    else
        return;
    SwitchComponentSymbol(comp, JoinPath(VRKsymbolPath, target, nullptr).c_str());
}

// Clears out first, so a string reused by the caller does not keep an earlier field in front of
// the new one.
void Field(const char* line, const char* key, bool quoted, DString& out) {
    const char* v = quoted ? ExtractString(line, key) : ExtractString2(line, key);
    out.Set("");
    out.Cat(v);
}

}  // namespace

void SetResistorValues(sComp* comp, const char* value, const char* tol, const char* pwr,
                       const char* mfg, const char* pn) {
    if (!comp) return;
    DString line;
    CatIFnotEmpty2(line, "tol", tol);
    CatIFnotEmpty2(line, "pwr", pwr);
    CatIFnotEmpty(line, "mfg", mfg);
    CatIFnotEmpty(line, "pn", pn);
    // A resistor's value is stored as typed; inductors and capacitors pass true and have theirs
    // run through ConvertGreekMus.
    SetValueAndLine(comp, value, false, line);
}

void SetInductorValues(sComp* comp, const char* value, const char* Ipk, const char* Rser,
                       const char* Rpar, const char* Cpar, const char* mfg, const char* pn) {
    if (!comp) return;
    DString line;
    CatIFnotEmpty2(line, "Ipk", Ipk);
    CatIFnotEmpty2(line, "Rser", Rser);
    CatIFnotEmpty2(line, "Rpar", Rpar);
    CatIFnotEmpty2(line, "Cpar", Cpar);
    CatIFnotEmpty(line, "mfg", mfg);
    CatIFnotEmpty(line, "pn", pn);
    SetValueAndLine(comp, value, true, line);
}

void SetCapacitorValues(sComp* comp, const char* value, const char* V, const char* Irms,
                        const char* Rser, const char* Lser, const char* Rpar, const char* Cpar,
                        const char* mfg, const char* pn, const char* type) {
    if (!comp) return;
    DString line;
    CatIFnotEmpty2(line, "V", V);
    CatIFnotEmpty2(line, "Irms", Irms);
    CatIFnotEmpty2(line, "Rser", Rser);
    CatIFnotEmpty2(line, "Lser", Lser);
    CatIFnotEmpty2(line, "Rpar", Rpar);
    CatIFnotEmpty2(line, "Cpar", Cpar);
    CatIFnotEmpty(line, "mfg", mfg);
    CatIFnotEmpty(line, "pn", pn);
    CatIFnotEmpty(line, "type", type);
    SetValueAndLine(comp, value, true, line);
    // The symbol follows type alone; the attributes are written whether or not it changes.
    SwitchCapacitorSymbol(comp, type);
}

// Replaces the value and leaves ATTR_SPICELINE alone, unlike the setters above, so the other
// fields survive.
void SetComponentValue(sComp* comp, const char* value) {
    if (!comp) return;
    RemoveAttributeStringByID(comp, ATTR_VALUE);
    SetComponentAttribute(comp, ATTR_VALUE, value);
}

void GetResistorValue(const sComp* comp, DString& value) {
    value.Set(GetComponentAttributeValue(comp, ATTR_VALUE));
}

void GetInductorValues(const sComp* comp, DString& value, DString& Ipk, DString& Rser,
                       DString& Rpar, DString& Cpar, DString& mfg, DString& pn) {
    value.Set(GetComponentAttributeValue(comp, ATTR_VALUE));
    // The line is copied once and all fields are then cut from that same text.
    const std::string line = GetComponentAttributeValue(comp, ATTR_SPICELINE);
    Field(line.c_str(), "Ipk", false, Ipk);
    Field(line.c_str(), "Rser", false, Rser);
    Field(line.c_str(), "Rpar", false, Rpar);
    Field(line.c_str(), "Cpar", false, Cpar);
    // The quoted flag here mirrors CatIFnotEmpty in SetInductorValues, and false mirrors
    // CatIFnotEmpty2; change both sides together.
    Field(line.c_str(), "mfg", true, mfg);
    Field(line.c_str(), "pn", true, pn);
}

// Reads back what SetCapacitorValues wrote, key by key. A new field has to be added in both
// functions, with the same key and quoting.
void GetCapacitorValues(const sComp* comp, DString& value, DString& V, DString& Irms,
                        DString& Rser, DString& Lser, DString& Rpar, DString& Cpar,
                        DString& mfg, DString& pn, DString& type) {
    value.Set(GetComponentAttributeValue(comp, ATTR_VALUE));
    const std::string line = GetComponentAttributeValue(comp, ATTR_SPICELINE);
    Field(line.c_str(), "V", false, V);
    Field(line.c_str(), "Irms", false, Irms);
    Field(line.c_str(), "Rser", false, Rser);
    Field(line.c_str(), "Lser", false, Lser);
    Field(line.c_str(), "Rpar", false, Rpar);
    Field(line.c_str(), "Cpar", false, Cpar);
    Field(line.c_str(), "mfg", true, mfg);
    Field(line.c_str(), "pn", true, pn);
    Field(line.c_str(), "type", true, type);
}
