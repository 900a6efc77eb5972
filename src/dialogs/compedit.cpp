/*
 * Moves component values between a schematic component's attributes and the editors' value
 * structs, and searches the part databases for records to offer for them. Values stay text in the
 * structs and become numbers only to be compared, searched with or calculated with. A passive
 * search refreshes its database server, widens its range until something is found and hands the
 * records to the caller's list. The semiconductor functions branch on the kind and share SemiRow,
 * so its number slots, the column keys and the comparison keys have to agree. Sort orders and the
 * resistor sort direction are process-wide and outlast a single picker. The bead functions treat
 * the part as a tank circuit and derive impedance figures from its values.
 */
#include "dialogs/compedit.h"

#include "cmpdb/compserv.h"
#include "cmpdb/compsort.h"
#include "cmpdb/modeldb.h"
#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/compvalues.h"
#include "schematic/records.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"
#include "settings/folders.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string Str(const DString& d) { return d.str(); }

// Typed values are compared through this, so two spellings that parse to the same number count as
// equal.
double Num(const std::string& s) { return EngAtof(s.c_str()); }

bool Ieq(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The format must consume exactly one double. snprintf cuts the result at 63 characters, so a long
// "%.0f" number loses its tail instead of overrunning the buffer.
std::string Format(const char* format, double v) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// Leading blanks and tabs removed.
std::string LeftTrimmed(const char* s) {
    if (!s) return "";
    while (*s == ' ' || *s == '\t') s++;
    return s;
}

}  // namespace

std::string EngText(double value) {
    DString d;
    EngineeringFormat(&d, value);
    return d.str();
}

bool AimAtPicker(const std::string& value, std::initializer_list<const char*> names) {
    if (value.empty()) return true;
    for (const char* n : names)
        if (Ieq(value, n)) return true;
    return false;
}

// ---- Capacitor, inductor, resistor ------------------------------------------------------------

CapacitorValues ReadCapacitor(const sComp* comp) {
    DString C, V, I, Rs, Ls, Rp, Cp, mfg, pn, type;
    GetCapacitorValues(comp, C, V, I, Rs, Ls, Rp, Cp, mfg, pn, type);
    // The braces fill the struct by position, so this order must follow the member order of
    // CapacitorValues. All members are strings, so a swapped pair would still compile.
    return {Str(C), Str(V), Str(I), Str(Rs), Str(Ls), Str(Rp), Str(Cp), Str(mfg), Str(pn), Str(type)};
}

void WriteCapacitor(sComp* comp, const CapacitorValues& v) {
    SetCapacitorValues(comp, v.C.c_str(), v.Vrate.c_str(), v.Irms.c_str(), v.Rser.c_str(),
                       v.Lser.c_str(), v.Rpar.c_str(), v.Cpar.c_str(), v.mfg.c_str(), v.PN.c_str(),
                       v.type.c_str());
}

InductorValues ReadInductor(const sComp* comp) {
    DString L, Ipk, Rs, Rp, Cp, mfg, pn;
    GetInductorValues(comp, L, Ipk, Rs, Rp, Cp, mfg, pn);
    return {Str(L), Str(Ipk), Str(Rs), Str(Rp), Str(Cp), Str(mfg), Str(pn)};
}

void WriteInductor(sComp* comp, const InductorValues& v) {
    SetInductorValues(comp, v.L.c_str(), v.Ipk.c_str(), v.Rser.c_str(), v.Rpar.c_str(),
                      v.Cpar.c_str(), v.mfg.c_str(), v.PN.c_str());
}

PartFields CapacitorPartFields(const CapacitorValues& s, const std::string& C,
                               const std::string& Rser, const std::string& Lser,
                               const std::string& Rpar, const std::string& Cpar) {
    PartFields f;
    if (s.mfg.empty() && s.PN.empty()) return f;
    f.shown = true;
    // Exact comparison of the parsed numbers, without a tolerance. The voltage and current ratings
    // are not passed in, so editing those leaves the part fields alone.
    const bool same = Num(C) == Num(s.C) && Num(Rser) == Num(s.Rser) && Num(Lser) == Num(s.Lser) &&
                      Num(Rpar) == Num(s.Rpar) && Num(Cpar) == Num(s.Cpar);
    f.mfg = same ? s.mfg : kPartDropped;
    f.pn = same ? s.PN : kPartDropped;
    f.type = same ? s.type : kPartDropped;
    return f;
}

PartFields InductorPartFields(const InductorValues& s, const std::string& L,
                              const std::string& Rser, const std::string& Rpar,
                              const std::string& Cpar) {
    PartFields f;
    if (s.mfg.empty() && s.PN.empty()) return f;
    f.shown = true;
    // Ipk takes no part in this comparison, so a changed current rating does not drop the part.
    const bool same = Num(L) == Num(s.L) && Num(Rser) == Num(s.Rser) && Num(Rpar) == Num(s.Rpar) &&
                      Num(Cpar) == Num(s.Cpar);
    f.mfg = same ? s.mfg : kPartDropped;
    f.pn = same ? s.PN : kPartDropped;
    return f;
}

CapacitorList::~CapacitorList() { Clear(); }
// The strings are released before the rows go, because the rows hold only pointers to them. Text
// pointers taken from a row are therefore invalid after Clear, which each search and listing into
// this list calls first.
void CapacitorList::Clear() {
    for (sCap& r : rows) ReleaseCapStrings(&r);
    rows.clear();
    all = false;
}
InductorList::~InductorList() { Clear(); }
void InductorList::Clear() {
    for (sInd& r : rows) ReleaseIndStrings(&r);
    rows.clear();
    all = false;
}

namespace {

// Hands a found array over to rows. Only the array block is freed; the texts its records point to
// stay alive and now belong to the list, which releases them in Clear. A null array with n == 0
// gives empty rows.
template <class Rec>
void Take(std::vector<Rec>& rows, Rec* found, uint32_t n) {
    rows.assign(found, found + n);
    free(found);
}

}  // namespace

void SearchCapacitors(const char* dbPath, const CapacitorValues& v, CapacitorList& out) {
    out.Clear();
    Cserver.UpdateDatabase(dbPath);
    const double C = Num(v.C), V = Num(v.Vrate), I = Num(v.Irms), Rs = Num(v.Rser),
                 Ls = Num(v.Lser);
    uint32_t n = 0;
    // Three passes, each tried only when the one before found nothing. For 10µ the first asks for
    // 5µ to 20µ with the ratings, Rser and Lser as further criteria, the second for 1µ to 100µ
    // with those set to 0, and the last passes zeros throughout, the same call that
    // ListAllCapacitors makes.
    sCap* found = Cserver.FindCapacitors(n, 0.5 * C, C, 2 * C, V, I, Rs, Ls);
    if (!n) found = Cserver.FindCapacitors(n, 0.1 * C, C, 10 * C, 0, 0, 0, 0);
    if (!n) found = Cserver.FindCapacitors(n, 0, 0, 0, 0, 0, 0, 0);
    Take(out.rows, found, n);
    // Decided by the number of records, not by the pass that found them: a narrow search that
    // happens to match the whole database sets it too, and so does an empty database (0 == 0).
    out.all = n == Cserver.count;
}

void ListAllCapacitors(const char* dbPath, CapacitorList& out) {
    out.Clear();
    Cserver.UpdateDatabase(dbPath);
    uint32_t n = 0;
    sCap* found = Cserver.FindCapacitors(n, 0, 0, 0, 0, 0, 0, 0);
    Take(out.rows, found, n);
    out.all = n == Cserver.count;
}

void SearchInductors(const char* dbPath, const InductorValues& v, InductorList& out) {
    out.Clear();
    Lserver.UpdateDatabase(dbPath);
    const double L = Num(v.L), I = Num(v.Ipk), Rs = Num(v.Rser), Rp = Num(v.Rpar),
                 Cp = Num(v.Cpar);
    uint32_t n = 0;
    // Same widening as for capacitors, but the extra criteria are Ipk, Rser, Rpar and Cpar, in
    // that order.
    sInd* found = Lserver.FindInductors(n, 0.5 * L, L, 2 * L, I, Rs, Rp, Cp);
    if (!n) found = Lserver.FindInductors(n, 0.1 * L, L, 10 * L, 0, 0, 0, 0);
    if (!n) found = Lserver.FindInductors(n, 0, 0, 0, 0, 0, 0, 0);
    Take(out.rows, found, n);
    out.all = n == Lserver.count;
}

void ListAllInductors(const char* dbPath, InductorList& out) {
    out.Clear();
    Lserver.UpdateDatabase(dbPath);
    uint32_t n = 0;
    sInd* found = Lserver.FindInductors(n, 0, 0, 0, 0, 0, 0, 0);
    Take(out.rows, found, n);
    out.all = n == Lserver.count;
}

namespace {

// Takes over the found records: the texts are copied first because FreeRess then releases them. A
// record without a text becomes an empty row, so the result has exactly n rows.
std::vector<std::string> ResistorTexts(sRes* found, uint32_t n) {
    std::vector<std::string> rows;
    rows.reserve(n);
    for (uint32_t i = 0; i < n; i++) rows.emplace_back(found[i].R ? found[i].R : "");
    FreeRess(found, n);
    return rows;
}

// Starts at -1 because SortResistorRows flips it before use. It is not reset for a new list, so a
// picker opened later continues from the last direction.
int g_resistorSortSign = -1;

}  // namespace

std::vector<std::string> SearchResistors(const char* dbPath, const std::string& Rtext, bool* all) {
    Rserver.UpdateDatabase(dbPath);
    const double R = Num(Rtext);
    uint32_t n = 0;
    // The first range is tighter than for the other passives: 1K asks for 800 to 1200, then for
    // 100 to 10K, then for everything.
    sRes* found = Rserver.FindResistors(n, 0.8 * R, R, 1.2 * R, 0, 0);
    if (!n) found = Rserver.FindResistors(n, 0.1 * R, R, 10 * R, 0, 0);
    if (!n) found = Rserver.FindResistors(n, 0, 0, 0, 0, 0);
    if (all) *all = n == Rserver.count;
    return ResistorTexts(found, n);
}

std::vector<std::string> ListAllResistors(const char* dbPath) {
    Rserver.UpdateDatabase(dbPath);
    uint32_t n = 0;
    sRes* found = Rserver.FindResistors(n, 0, 0, 0, 0, 0);
    return ResistorTexts(found, n);
}

// Example: record "GRM" matches editor text "GRM188", since the record ends first; "GRM2" does
// not, because '2' and '1' differ at the fourth character. A null record text is treated as empty.
bool PickerStrMatch(const char* record, const std::string& editor) {
    const char* r = record ? record : "";
    const char* e = editor.c_str();
    while (*r && *e) {
        if (*r != *e) return false;
        r++;
        e++;
    }
    // Equal up to the end of the shorter text.
    return true;
}

// Both texts must match in the same row. As a common prefix is enough, several rows can qualify
// and the order of the rows decides which one is taken.
int FindPartRow(const std::vector<sCap>& rows, const std::string& pn, const std::string& mfg) {
    if (pn.empty() || mfg.empty()) return -1;
    for (size_t i = 0; i < rows.size(); i++)
        if (PickerStrMatch(rows[i].pn, pn) && PickerStrMatch(rows[i].mfg, mfg)) return int(i);
    return -1;
}

int FindPartRow(const std::vector<sInd>& rows, const std::string& pn, const std::string& mfg) {
    if (pn.empty() || mfg.empty()) return -1;
    for (size_t i = 0; i < rows.size(); i++)
        if (PickerStrMatch(rows[i].pn, pn) && PickerStrMatch(rows[i].mfg, mfg)) return int(i);
    return -1;
}

int FindResistorRow(const std::vector<std::string>& rows, const std::string& R) {
    const double want = Num(R);
    // Compares numbers, so "4.7K" finds a row written as "4700". The tolerance is absolute, not
    // relative to the size of the resistor.
    for (size_t i = 0; i < rows.size(); i++)
        if (std::fabs(Num(rows[i]) - want) < 1e-10) return int(i);
    return -1;
}

void SortResistorRows(std::vector<std::string>& rows) {
    g_resistorSortSign = -g_resistorSortSign;
    const int sign = g_resistorSortSign;
    // Rows of equal value keep their previous order in both directions. The comparison has to stay
    // strict: <= or >= would break the ordering that std::stable_sort requires.
    std::stable_sort(rows.begin(), rows.end(), [sign](const std::string& a, const std::string& b) {
        return sign > 0 ? Num(a) < Num(b) : Num(a) > Num(b);
    });
}

void TransferCapacitor(const sCap& part, CapacitorValues& v) {
    // The record's number is in microfarads, so "4.7" becomes 4.7e-6 and is written back as
    // "4.7µ". Lser below is scaled from nanohenries in the same way, while Rser is taken unscaled.
    v.C = EngText(DbTextValue(part.value) * 1e-6);
    v.Rser = EngText(DbTextValue(part.Rser));
    v.Lser = EngText(DbTextValue(part.Lser) * 1e-9);
    v.mfg = part.mfg ? part.mfg : "";
    v.PN = part.pn ? part.pn : "";
    v.type = part.type ? part.type : "";
    // Cleared rather than kept, since values from the previous part would otherwise be mixed with
    // those of the new one.
    v.Rpar.clear();
    v.Cpar.clear();
}

void TransferInductor(const sInd& part, InductorValues& v) {
    // L is scaled from microhenries and Cpar from picofarads; Ipk and Rser are taken unscaled.
    v.L = EngText(DbTextValue(part.L) * 1e-6);
    v.Ipk = EngText(DbTextValue(part.Ipk));
    v.Rser = EngText(DbTextValue(part.Rser));
    v.Cpar = EngText(DbTextValue(part.Cpar) * 1e-12);
    const double rpar = DbTextValue(part.Rpar);
    // Only a positive, finite resistance is reformatted. Anything else keeps the record's own text
    // without its leading blanks, so a zero or a non-numeric entry reaches the editor as written.
    v.Rpar = rpar > 0 && rpar < 1e308 ? EngText(rpar) : LeftTrimmed(part.Rpar);
    v.mfg = part.mfg ? part.mfg : "";
    v.PN = part.pn ? part.pn : "";
}

InductorContext InductorSituation(sSchematic* sch, const sComp* comp) {
    InductorContext c;
    c.inKStatement = sch && InductorIsCoupled(sch, GetComponentName(comp));
    // A component may name its symbol bare ("ind") or by its path below VRKsymbolPath, so both
    // spellings are tested, ignoring case.
    const std::string ind = JoinPath(VRKsymbolPath, "ind", nullptr);
    const std::string ind2 = JoinPath(VRKsymbolPath, "ind2", nullptr);
    const char* sym = comp->symbolName;
    c.isCoupled = strcasecmp(sym, "ind2") == 0 || strcasecmp(sym, ind2.c_str()) == 0;
    c.phaseDotVisible = c.isCoupled || strcasecmp(sym, "ind") == 0 ||
                        strcasecmp(sym, ind.c_str()) == 0;
    // A winding of a K statement still shows the phase dot choice but cannot change it. For
    // symbols other than "ind" and "ind2" the choice is hidden.
    c.phaseDotEnabled = c.phaseDotVisible && !c.inKStatement;
    return c;
}

bool SwitchInductorSymbol(sComp* comp, bool coupled) {
    const std::string target = JoinPath(VRKsymbolPath, coupled ? "ind2" : "ind", nullptr);
    // Only the full path counts as already set. A component with the bare name "ind" goes on and
    // gets the path form.
    if (strcasecmp(comp->symbolName, target.c_str()) == 0) return false;
    bool flag = false;
    // The symbol must load before the component is touched, so a failure leaves it with the symbol
    // it had.
    if (!LookUpSymbol(target.c_str(), &flag, nullptr)) return false;
    SwitchComponentSymbol(comp, target.c_str());
    return true;
}

// ---- Diode, bipolar, MOSFET, JFET -----------------------------------------------------------

const char* SemiLetterName(SemiKind kind) {
    switch (kind) {
    case SemiKind::Diode: return "Diode";
    case SemiKind::Bipolar: return "Bipolar Transistor";
    case SemiKind::Mosfet: return "MOSFET Transistor";
    case SemiKind::Jfet: return "JFET Transistor";
    }
    return "";
}

std::string NumberOrDashes(double v) { return v == 0 ? "--" : Format("%g", v); }

SemiInfo LookupSemi(SemiKind kind, const sComp* comp, const std::string& name) {
    SemiInfo info;
    info.heading = std::string("Edit ") + SemiLetterName(kind) + " " + GetComponentName(comp);
    if (kind != SemiKind::Diode) {
        const char* prefix = GetPrefix(comp);
        // The second prefix letter gives the polarity until a record is found: "QN" gives 'N',
        // while "Q" or an empty prefix gives 0. The cast keeps toupper defined for characters that
        // are negative as char.
        info.polarity = prefix[0] && prefix[1] ? char(toupper((unsigned char)prefix[1])) : 0;
    }
    switch (kind) {
    case SemiKind::Diode:
        if (CDiodeRec* r = Dserver.LookupDiode(name.c_str())) {
            info.found = true;
            info.mfg = r->mfg;
            info.data = {r->type, NumberOrDashes(r->Vpk), NumberOrDashes(r->Iave), ""};
        }
        break;
    case SemiKind::Bipolar: {
        CBjtRec* r = Qserver.LookupBipolar(name.c_str());
        if (!r) {
            // After a miss the database is invalidated and the name looked up once more, so data
            // that was out of date does not hide a part. A second miss leaves found false and
            // keeps the polarity taken from the prefix.
            Qserver.InvalidateDatabase();
            r = Qserver.LookupBipolar(name.c_str());
        }
        if (r) {
            info.found = true;
            info.mfg = r->mfg;
            info.polarity = r->polarity[0];
            info.data = {r->polarity, NumberOrDashes(r->Vceo), NumberOrDashes(r->IcRating), ""};
        }
        break;
    }
    case SemiKind::Mosfet: {
        CMosfetRec* r = Mserver.LookupMosfet(name.c_str());
        if (!r) {
            Mserver.InvalidateDatabase();
            r = Mserver.LookupMosfet(name.c_str());
        }
        if (r) {
            info.found = true;
            info.mfg = r->mfg;
            info.polarity = r->polarity[0];
            // Scaled to the units in SemiDataLabels: a Ron of 0.012 shows as 12 mΩ and a Qg of
            // 8e-9 as 8 nC. A zero stays zero through the scaling and still shows as dashes.
            info.data = {r->polarity, NumberOrDashes(r->Vds), NumberOrDashes(r->Ron * 1000),
                         NumberOrDashes(r->Qg * 1e9)};
        }
        break;
    }
    case SemiKind::Jfet: {
        CJfetRec* r = Jserver.LookupJfet(name.c_str());
        if (!r) {
            Jserver.InvalidateDatabase();
            r = Jserver.LookupJfet(name.c_str());
        }
        if (r) {
            info.found = true;
            info.mfg = r->mfg;
            info.polarity = r->polarity[0];
            info.data = {r->polarity, "", "", ""};
        }
        break;
    }
    }
    return info;
}

// Label i describes data[i] of SemiInfo, so the order here must follow LookupSemi. Kinds with
// fewer labels leave the remaining data texts empty.
std::vector<const char*> SemiDataLabels(SemiKind kind) {
    switch (kind) {
    case SemiKind::Diode: return {"Type:", "BV[V]:", "Ifor[A]:"};
    case SemiKind::Bipolar: return {"Polarity:", "Vceo[V]:", "Ic[A]:"};
    case SemiKind::Mosfet: return {"Polarity:", "Vds[V]:", "Rds[mΩ]:", "Qg[nC]:"};
    case SemiKind::Jfet: return {"Polarity:"};
    }
    return {};
}

bool SemiAimAtPicker(SemiKind kind, const std::string& value) {
    switch (kind) {
    case SemiKind::Diode: return AimAtPicker(value, {"D"});
    case SemiKind::Bipolar: return AimAtPicker(value, {"NPN", "PNP"});
    case SemiKind::Mosfet: return AimAtPicker(value, {"NMOS", "PMOS"});
    case SemiKind::Jfet: return AimAtPicker(value, {"NJF", "PJF"});
    }
    return false;
}

// The numbers are sort keys for CompareKey, not column positions. The titles are matched by
// SemiCell, so a renamed column has to be changed there as well. With the initial order 1..n the
// model line is compared first and the part number last.
std::vector<SemiColumn> SemiColumns(SemiKind kind) {
    switch (kind) {
    case SemiKind::Diode:
        return {{"PartNo", 6}, {"Mfg", 5}, {"type", 4}, {"BV", 3}, {"Iave", 2}, {"model", 1}};
    case SemiKind::Bipolar:
        return {{"PartNo", 5}, {"Mfg", 4}, {"polarity", 0}, {"Vceo", 3}, {"Ic", 2}, {"model", 1}};
    case SemiKind::Mosfet:
        return {{"PartNo", 6}, {"Mfg", 5}, {"polarity", 0}, {"Vds", 4},
                {"Rds", 3},    {"Qg", 2},  {"model", 1}};
    case SemiKind::Jfet: return {{"PartNo", 3}, {"Mfg", 2}, {"polarity", 0}, {"model", 1}};
    }
    return {};
}

namespace {

// Must equal the highest key in SemiColumns for the kind. With a shorter list BumpSortOrder would
// not find the key and would ignore the click.
size_t SortLength(SemiKind kind) {
    switch (kind) {
    case SemiKind::Diode: return 6;
    case SemiKind::Bipolar: return 5;
    case SemiKind::Mosfet: return 6;
    case SemiKind::Jfet: return 3;
    }
    return 0;
}

// Gives 0 when either number is NaN, since both comparisons are then false.
int Sign(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

// One key of a kind: <0, 0, >0.
int CompareKey(SemiKind kind, const SemiRow& a, const SemiRow& b, int key) {
    auto text = [](const std::string& x, const std::string& y) {
        return strcasecmp(x.c_str(), y.c_str());
    };
    // The key comes in without its sign; the caller applies the direction. Key 1 is the model line
    // for every kind and has to be handled before the key - 2 indexing below, where it would give
    // index -1.
    if (key == 1) return text(a.line, b.line);
    switch (kind) {
    case SemiKind::Diode:
        if (key <= 3) return Sign(a.n[key - 2], b.n[key - 2]);  // 2 Iave, 3 Vpk
        if (key == 4) return text(a.type, b.type);
        if (key == 5) return text(a.mfg, b.mfg);
        return text(a.name, b.name);
    case SemiKind::Bipolar:
        if (key <= 3) return Sign(a.n[key - 2], b.n[key - 2]);  // 2 Ic, 3 Vceo
        if (key == 4) return text(a.mfg, b.mfg);
        return text(a.name, b.name);
    case SemiKind::Mosfet:
        if (key <= 4) return Sign(a.n[key - 2], b.n[key - 2]);  // 2 Qg, 3 Ron, 4 Vds
        if (key == 5) return text(a.mfg, b.mfg);
        return text(a.name, b.name);
    case SemiKind::Jfet:
        if (key == 2) return text(a.mfg, b.mfg);
        return text(a.name, b.name);
    }
    return 0;
}

}  // namespace

// Position in the list is priority and the sign is direction, negative meaning descending. The
// returned reference is the live list, so changing it affects the next comparison. An empty list
// is filled with 1..n on first use.
std::vector<int>& SemiSortOrder(SemiKind kind) {
    static std::array<std::vector<int>, 4> orders;
    std::vector<int>& o = orders.at(size_t(kind));
    if (o.empty()) {
        o.resize(SortLength(kind));
        for (size_t i = 0; i < o.size(); i++) o[i] = int(i) + 1;
    }
    return o;
}

void ResetSemiSortOrder(SemiKind kind) {
    std::vector<int>& o = SemiSortOrder(kind);
    for (size_t i = 0; i < o.size(); i++) o[i] = int(i) + 1;
}

void BumpSortOrder(int* order, size_t n, int key) {
    // Key 0 comes from columns that cannot be sorted and changes nothing.
    if (!n || key <= 0) return;
    if (std::abs(order[0]) == key) {
        order[0] = -order[0];
        return;
    }
    // Keys ahead of the chosen one move back by one and keep their signs, so earlier choices
    // remain as tie breakers. From {1,2,3,4}, key 3 gives {3,1,2,4}, key 3 again {-3,1,2,4}, and
    // then key 1 gives {1,-3,2,4}.
    size_t at = 0;
    while (at < n && std::abs(order[at]) != key) at++;
    if (at == n) return;
    for (size_t i = at; i > 0; i--) order[i] = order[i - 1];
    order[0] = key;
}

int CompareSemiRows(SemiKind kind, const SemiRow& a, const SemiRow& b) {
    for (int key : SemiSortOrder(kind)) {
        if (!key) continue;
        const int c = CompareKey(kind, a, b, std::abs(key));
        // The first key that differs decides, reduced to -1 or 1 because strcasecmp may return any
        // magnitude. With -3 in front, bipolars of 40 V and 60 V compare as -1, which becomes 1
        // and puts the 60 V part first.
        if (c) return key > 0 ? (c < 0 ? -1 : 1) : (c < 0 ? 1 : -1);
    }
    return 0;
}

// Rows equal in every key compare as 0, and their order is then up to HeapSortRecords.
void SortSemiRows(SemiKind kind, std::vector<SemiRow>& rows) {
    HeapSortRecords(rows.data(), rows.size(), [kind](const SemiRow* a, const SemiRow* b) {
        return CompareSemiRows(kind, *a, *b);
    });
}

std::vector<SemiRow> FindSemis(SemiKind kind, char polarity) {
    std::vector<SemiRow> rows;
    uint32_t n = 0;
    // Copies an array of records into rows and disposes of it: each record with delete, the
    // pointer array with free. n has to be captured by reference, because the Find call in the
    // argument list sets it just before this body runs.
    auto take = [&](auto** recs, auto fill) {
        if (!recs) return;
        for (uint32_t i = 0; i < n; i++) {
            SemiRow r;
            r.name = recs[i]->name;
            r.mfg = recs[i]->mfg;
            r.line = recs[i]->line;
            fill(*recs[i], r);
            rows.push_back(std::move(r));
            delete recs[i];
        }
        free(recs);
    };
    switch (kind) {
    case SemiKind::Diode:
        // The polarity argument has no effect for diodes.
        take(Dserver.FindDiodes(n), [](const CDiodeRec& d, SemiRow& r) {
            r.type = d.type;
            // Slots follow the sort keys: key k reads n[k - 2], so Iave with key 2 goes into slot
            // 0 and Vpk with key 3 into slot 1. SemiCell relies on the same places.
            r.n[0] = d.Iave;
            r.n[1] = d.Vpk;
        });
        break;
    case SemiKind::Bipolar:
        take(Qserver.FindBipolars(n, polarity), [](const CBjtRec& d, SemiRow& r) {
            r.type = d.polarity;
            r.n[0] = d.IcRating;
            r.n[1] = d.Vceo;
        });
        break;
    case SemiKind::Mosfet:
        take(Mserver.FindMosfets(n, polarity), [](const CMosfetRec& d, SemiRow& r) {
            r.type = d.polarity;
            r.n[0] = d.Qg;
            r.n[1] = d.Ron;
            r.n[2] = d.Vds;
        });
        break;
    case SemiKind::Jfet:
        take(Jserver.FindJfets(n, polarity),
             [](const CJfetRec& d, SemiRow& r) { r.type = d.polarity; });
        break;
    }
    return rows;
}

std::string SemiCell(SemiKind kind, const SemiRow& row, int column) {
    const std::vector<SemiColumn> cols = SemiColumns(kind);
    if (column < 0 || column >= int(cols.size())) return "";
    // Selects by title because the same position means different things per kind: column 4 is
    // "Iave" for a diode but "Rds" for a MOSFET.
    const std::string title = cols[column].title;
    if (title == "PartNo") return row.name;
    if (title == "Mfg") return row.mfg;
    if (title == "model") return row.line;
    if (title == "type" || title == "polarity") return row.type;
    switch (kind) {
    case SemiKind::Diode: return NumberOrDashes(title == "BV" ? row.n[1] : row.n[0]);
    case SemiKind::Bipolar: return NumberOrDashes(title == "Vceo" ? row.n[1] : row.n[0]);
    case SemiKind::Mosfet:
        if (title == "Vds") return NumberOrDashes(row.n[2]);
        if (title == "Rds") return row.n[1] == 0 ? "--" : Format("%g", row.n[1] * 1000);
        return row.n[0] == 0 ? "--" : Format("%g", row.n[0] * 1e9);
    case SemiKind::Jfet: return "";
    }
    return "";
}

// ---- Ferrite beads ----------------------------------------------------------------------------

double Ztank(double w, double Rser, double Rpar, double Cpar, double L) {
    // Y is the magnitude of the admittance of Rser in series with L, with Rpar and Cpar in
    // parallel; w is in rad/s. The series branch is split into a conductance and a susceptance
    // through Q = wL/Rser. Example: Rser = 1, wL = 1 and nothing in parallel give G = 0.5 and B =
    // -0.5, so Y is 0.707 and the result 1.414, which is |1 + j|.
    double Y;
    if (Rser > 0) {
        const double Q = w * L / Rser;
        double G = 1 / ((Q * Q + 1) * Rser);
        // An Rpar of 0 means that no parallel resistor is present, not a short circuit.
        if (Rpar != 0) G += 1 / Rpar;
        const double B = w * Cpar - Q / ((Q * Q + 1) * Rser);
        Y = std::sqrt(B * B + G * G);
    } else if (Rpar > 0) {
        const double B = w * Cpar - 1 / (w * L);
        Y = std::sqrt(B * B + 1 / (Rpar * Rpar));
    } else {
        // Without any resistance Y can reach 0, at resonance or when L and Cpar are both 0. The
        // result is then infinite, which BeadEditorFigures turns into dashes.
        Y = L > 0 ? std::fabs(w * Cpar - 1 / (w * L)) : std::fabs(w * Cpar);
    }
    return 1 / Y;
}

double Ztank100MHz(double Rser, double Rpar, double Cpar, double L) {
    // The constant is 2π times 100 MHz, in rad/s.
    return Ztank(628318530.7179586, Rser, Rpar, Cpar, L);
}

// Climbs from w towards higher impedance in steps of the factor 1 + d, first upwards and then
// downwards. A neighbour has to be strictly better, so a flat stretch or a NaN ends the climb.
double FindPeakZtankdW(double Rser, double Rpar, double Cpar, double L, double w, double d) {
    const double m = 1 + d;
    int steps = 0;
    while (steps < 100 && Ztank(m * w, Rser, Rpar, Cpar, L) > Ztank(w, Rser, Rpar, Cpar, L)) {
        w *= m;
        steps++;
    }
    // Both directions share one step budget: after 100 steps up none are left for going down, and
    // after none up there are 99. This bounds the work even when the start is far from the peak.
    for (int k = steps + 1; k <= 99 && Ztank(w / m, Rser, Rpar, Cpar, L) >
                                           Ztank(w, Rser, Rpar, Cpar, L);
         k++)
        w /= m;
    return w;
}

double FindPeakZtank(double Rser, double Rpar, double Cpar, double L, double* freq) {
    if (Cpar <= 0 || L <= 0) {
        *freq = -1;
        // Without both a capacitance and an inductance there is no resonance, which the frequency
        // of -1 reports. The impedance is then given as Rpar, or as -1 when there is none.
        return Rpar > 0 ? Rpar : -1;
    }
    const double w0 = 1 / std::sqrt(Cpar * L);
    if (Rser <= 0) {
        *freq = w0 / 6.283185307179586;
        // With no series resistance the reactive parts cancel exactly at w0 and leave Rpar alone,
        // so no search is needed.
        return Rpar;
    }
    const double Z0 = w0 * L;
    const double q = Z0 / Rser;
    const double r = Rpar > 0 ? Rpar / Z0 : 1e308;
    // The first step follows the lower of the two quality factors, as a strongly damped tank has a
    // broad peak that lies further from w0. With Z0 = 100, Rser = 10 and Rpar = 1000 both factors
    // are 10 and d is 0.05. A missing Rpar counts as 1e308, so that q decides.
    double d = 0.5 / std::min(q, r);
    double w = w0;
    // Each round halves d and continues from the best w so far. From 0.05 this takes 43 rounds to
    // fall below 1e-14, near the resolution of a double. If d starts that small, w0 itself is the
    // answer.
    if (d > 1e-14) {
        for (int climb = 0; climb < 64; climb++) {
            d *= 0.5;
            w = FindPeakZtankdW(Rser, Rpar, Cpar, L, w, d);
            if (!(d > 1e-14)) break;
        }
    }
    *freq = w / 6.283185307179586;
    return Ztank(w, Rser, Rpar, Cpar, L);
}

BeadFigures BeadEditorFigures(const std::string& Ls, const std::string& Rss,
                              const std::string& Rps, const std::string& Cps) {
    const double L = Num(Ls), Rser = Num(Rss), Rpar = Num(Rps), Cpar = Num(Cps);
    BeadFigures f;
    double freq = 0;
    const double zmax = FindPeakZtank(Rser, Rpar, Cpar, L, &freq);
    const double z100 = Ztank100MHz(Rser, Rpar, Cpar, L);
    // The two tests also reject NaN and infinity, which would otherwise be formatted as numbers.
    f.z100 = z100 >= 0 && z100 < 1e308 ? EngText(z100) : "--";
    f.zmax = zmax >= 0 ? EngText(zmax) : "--";
    if (freq < 0) {
        f.freq = "--";
    } else if (freq < 1e6 || freq >= 1e12) {
        f.freqLabel = "Frequency of Zmax[Hz]:";
        f.freq = Format("%g", freq);
    } else {
        f.freqLabel = "Frequency of Zmax[MHz]:";
        // From 1 MHz up to 1e12 Hz the figure is in MHz, without decimals from 100 MHz on: 2.5e7
        // shows "25" and 1.234e8 shows "123". Outside that range it stays in Hz, so 5e5 shows
        // "500000".
        f.freq = Format(freq < 1e8 ? "%g" : "%.0f", freq * 1e-6);
    }
    return f;
}

// Signed keys as in SemiSortOrder, with each key equal to its BeadCell column plus one.
std::array<int, 8>& BeadSortOrder() {
    static std::array<int, 8> order{1, 2, 3, 4, 5, 6, 7, 8};
    return order;
}

namespace {

struct BeadNumbers {
    double z100, zmax, freq;
};

// Works from the record's texts, scaling L from microhenries and Cpar from picofarads, while the
// bead editor's typed values are used unscaled. Missing texts are parsed as empty. Nothing is
// cached, so each call repeats the peak search.
BeadNumbers Derived(const sInd* r) {
    const double L = EngAtof(r->L ? r->L : "") * 1e-6, Cpar = EngAtof(r->Cpar ? r->Cpar : "") * 1e-12;
    const double Rser = EngAtof(r->Rser ? r->Rser : ""), Rpar = EngAtof(r->Rpar ? r->Rpar : "");
    BeadNumbers n;
    n.z100 = Ztank100MHz(Rser, Rpar, Cpar, L);
    n.zmax = FindPeakZtank(Rser, Rpar, Cpar, L, &n.freq);
    return n;
}

int FloatCmp(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

int compareBeads(const sInd* a, const sInd* b) {
    for (int key : BeadSortOrder()) {
        int c = 0;
        switch (std::abs(key)) {
        // Both texts are in the record's unit, so they can be compared without scaling.
        case 1: c = FloatCmp(EngAtof(a->L ? a->L : ""), EngAtof(b->L ? b->L : "")); break;
        case 2: c = NSStringIcmp(a->mfg, b->mfg); break;
        case 3: c = NSStringIcmp(a->pn, b->pn); break;
        case 4: c = FloatCmp(EngAtof(a->Rser ? a->Rser : ""), EngAtof(b->Rser ? b->Rser : "")); break;
        case 5: c = FloatCmp(EngAtof(a->Ipk ? a->Ipk : ""), EngAtof(b->Ipk ? b->Ipk : "")); break;
        case 6: c = FloatCmp(Derived(a).z100, Derived(b).z100); break;
        case 7: c = FloatCmp(Derived(a).zmax, Derived(b).zmax); break;
        // A bead without a resonance has the frequency -1 and so comes before the others in
        // ascending order.
        case 8: c = FloatCmp(Derived(a).freq, Derived(b).freq); break;
        default: break;
        }
        if (c) return key > 0 ? c : -c;
    }
    return 0;
}

std::string BeadCell(const sInd& r, int column) {
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    switch (column) {
    case 0: return text(r.L);
    case 1: return text(r.mfg);
    case 2: return text(r.pn);
    // Goes through a number to even out the spelling, so "0.050" shows as "0.05".
    case 3: return Format("%g", EngAtof(text(r.Rser).c_str()));
    case 4: return text(r.Ipk);
    default: break;
    }
    // Reached only for columns that are not plain record texts, which spares those the peak
    // search.
    const BeadNumbers n = Derived(&r);
    // Zero and the -1 that marks a missing peak both show as dashes here and in the next two
    // columns.
    if (column == 5) return n.z100 > 0 ? Format("%.1f", n.z100) : "--";
    if (column == 6) return n.zmax > 0 ? Format("%.1f", n.zmax) : "--";
    if (column == 7) return n.freq > 0 ? Format("%.0f", n.freq * 1e-6) : "--";
    return "";
}

void TransferBead(const sInd& part, InductorValues& v) {
    // Bead records use the same fields and units as inductor records, so any change to the scaling
    // in TransferInductor applies to beads as well.
    TransferInductor(part, v);
}
