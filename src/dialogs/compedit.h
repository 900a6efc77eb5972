// The logic of the passive and semiconductor component editors and their part pickers: what a
// component's attributes hold, what the sheet shows while the user types, whether OK changed
// anything, the searches that list real parts closest to the component's value, and what a
// picked part puts back into the editor. The windows (dialogs/qt/compeditors.h) only show it.
#pragma once

#include "cmpdb/compdb.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct sComp;
struct sSchematic;

// What a part field shows once the typed values no longer describe the catalogue part.
constexpr const char* kPartDropped = "   ---";

// A value in engineering notation ("4.7K", "10µ"; "u" with NoGreekMus).
std::string EngText(double value);
// The picker button gets the pointer: the value is empty or one of the names (case ignored).
bool AimAtPicker(const std::string& value, std::initializer_list<const char*> names);

// ---- Capacitor, inductor, resistor ------------------------------------------------------------

struct CapacitorValues {
    std::string C, Vrate, Irms, Rser, Lser, Rpar, Cpar, mfg, PN, type;
    bool operator==(const CapacitorValues&) const = default;
};
struct InductorValues {
    std::string L, Ipk, Rser, Rpar, Cpar, mfg, PN;
    bool operator==(const InductorValues&) const = default;
};

CapacitorValues ReadCapacitor(const sComp* comp);
void WriteCapacitor(sComp* comp, const CapacitorValues& v);
InductorValues ReadInductor(const sComp* comp);
void WriteInductor(sComp* comp, const InductorValues& v);

// The three part fields after a keystroke: the part's own texts while the typed values (read
// as numbers) all equal the stored ones, else kPartDropped; unchanged (empty result) when the
// component is no database part (mfg and pn both empty).
struct PartFields {
    bool shown = false;  // false: leave the fields as they are
    std::string mfg, pn, type;
};
PartFields CapacitorPartFields(const CapacitorValues& stored, const std::string& C,
                               const std::string& Rser, const std::string& Lser,
                               const std::string& Rpar, const std::string& Cpar);
PartFields InductorPartFields(const InductorValues& stored, const std::string& L,
                              const std::string& Rser, const std::string& Rpar,
                              const std::string& Cpar);

// The picker lists (records owned by the list), searched from the editor's stored values:
// the tight search, then the wide one, then the whole database. all is set when the list holds
// every record of the database; an empty database gives an empty list.
struct CapacitorList {
    std::vector<sCap> rows;
    bool all = false;
    ~CapacitorList();
    void Clear();
};
struct InductorList {
    std::vector<sInd> rows;
    bool all = false;
    ~InductorList();
    void Clear();
};
void SearchCapacitors(const char* dbPath, const CapacitorValues& v, CapacitorList& out);
void SearchInductors(const char* dbPath, const InductorValues& v, InductorList& out);
// Every record in file order.
void ListAllCapacitors(const char* dbPath, CapacitorList& out);
void ListAllInductors(const char* dbPath, InductorList& out);
// The resistor list holds the values only, in engineering notation.
std::vector<std::string> SearchResistors(const char* dbPath, const std::string& R, bool* all);
std::vector<std::string> ListAllResistors(const char* dbPath);
// The first row whose pn and mfg match (the pickers' stricmp: case counts, up to the shorter
// text; an empty or prefix record text matches); -1 when none or either text is empty.
int FindPartRow(const std::vector<sCap>& rows, const std::string& pn, const std::string& mfg);
int FindPartRow(const std::vector<sInd>& rows, const std::string& pn, const std::string& mfg);
int FindResistorRow(const std::vector<std::string>& rows, const std::string& R);
bool PickerStrMatch(const char* record, const std::string& editor);
// The resistor picker's sort direction: flips before every sort (first click ascending).
void SortResistorRows(std::vector<std::string>& rows);

// A picked part into the editor's values (the ratings that the part does not carry stay).
void TransferCapacitor(const sCap& part, CapacitorValues& v);
void TransferInductor(const sInd& part, InductorValues& v);

// The inductor's situation on the sheet.
struct InductorContext {
    bool inKStatement = false;  // a winding of a K statement
    bool isCoupled = false;     // uses the coupled-winding symbol "ind2"
    bool phaseDotVisible = false, phaseDotEnabled = false;
};
InductorContext InductorSituation(sSchematic* sch, const sComp* comp);
// The inductor symbol after OK: "ind2" or "ind" below the symbol library (false when the
// component already has it or it cannot be loaded).
bool SwitchInductorSymbol(sComp* comp, bool coupled);

// ---- Diode, bipolar, MOSFET, JFET -----------------------------------------------------------

enum class SemiKind { Diode, Bipolar, Mosfet, Jfet };

// What the editor shows for a model name.
struct SemiInfo {
    std::string heading;
    bool found = false;
    std::string mfg;
    std::array<std::string, 4> data;  // kind's fields in order (diode type, BV, Ifor ...)
    char polarity = 0;                // the picker's filter ('N'/'P', 'n'/'p', or 0)
};
SemiInfo LookupSemi(SemiKind kind, const sComp* comp, const std::string& name);
// The data field labels of a kind (type, BV, Ifor ...).
std::vector<const char*> SemiDataLabels(SemiKind kind);
// The names that send the pointer to the picker ("D"; "NPN", "PNP" ...).
bool SemiAimAtPicker(SemiKind kind, const std::string& value);
const char* SemiLetterName(SemiKind kind);

// One picker row: the record's texts and numbers as shown.
struct SemiRow {
    std::string name, mfg, line, type;  // type: the diode's type or the polarity
    double n[3] = {0, 0, 0};            // diode Iave, Vpk; bipolar IcRating, Vceo; MOSFET Qg, Ron, Vds
};
struct SemiColumn {
    const char* title;
    int key;  // 0: not sortable
};
std::vector<SemiColumn> SemiColumns(SemiKind kind);
// The process-wide sort list of a kind (reset to 1..n at every filling).
std::vector<int>& SemiSortOrder(SemiKind kind);
void ResetSemiSortOrder(SemiKind kind);
// The bump rule: the same first key reverses, another key moves to the front ascending.
void BumpSortOrder(int* order, size_t n, int key);
int CompareSemiRows(SemiKind kind, const SemiRow& a, const SemiRow& b);
void SortSemiRows(SemiKind kind, std::vector<SemiRow>& rows);
std::vector<SemiRow> FindSemis(SemiKind kind, char polarity);
std::string SemiCell(SemiKind kind, const SemiRow& row, int column);
// "%g", or "--" for 0.
std::string NumberOrDashes(double v);

// ---- Ferrite beads ----------------------------------------------------------------------------

double Ztank(double w, double Rser, double Rpar, double Cpar, double L);
double Ztank100MHz(double Rser, double Rpar, double Cpar, double L);
double FindPeakZtankdW(double Rser, double Rpar, double Cpar, double L, double w, double d);
double FindPeakZtank(double Rser, double Rpar, double Cpar, double L, double* freq);

// The read-only figures of the bead editor for the four typed values.
struct BeadFigures {
    std::string z100, zmax, freqLabel, freq;  // freqLabel empty: unchanged
};
BeadFigures BeadEditorFigures(const std::string& L, const std::string& Rser,
                              const std::string& Rpar, const std::string& Cpar);

// The bead picker: the records of standard.bead (L in uH, Cpar in pF) with derived columns.
std::array<int, 8>& BeadSortOrder();
int compareBeads(const sInd* a, const sInd* b);
// Columns: 0 L, 1 maker, 2 pn, 3 Rser, 4 Ipk, 5 Z at 100 MHz, 6 peak Z, 7 peak frequency.
std::string BeadCell(const sInd& r, int column);
void TransferBead(const sInd& part, InductorValues& v);
