/*
 * Holds an editable table of capacitor, inductor or resistor records, the kind being fixed by
 * m_kind, which nearly all methods switch on. The records are plain structs of heap strings that
 * the table owns, so removing or replacing one means freeing its strings by hand. Text reaches
 * cells through Formatted, which normalises or refuses it, both for a single edit and for a paste.
 * Fields maps column numbers to the strings of a record, and cell access and pasting go through
 * it. Changes to the contents set m_isModified, while sorting alone does not.
 */
#include "dialogs/dblist.h"

#include "cmpdb/compsort.h"
#include "dialogs/compedit.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The column order of the table and of copied text.
constexpr int kCapColumns = 8, kIndColumns = 7, kResColumns = 5;
// The position in this list is the column number used everywhere else: Formatted, Fields and the
// sort keys have to follow the same order.
const char* const kCapTitles[kCapColumns] = {"Value[µF]", "Mfg", "Part Number", "Type",
                                             "Voltage[V]", "Irms[A]", "Rser[Ω]", "Lser[nH]"};
const char* const kIndTitles[kIndColumns] = {"L[µH]", "Mfg", "Part Number", "Ipk[A]",
                                             "Rser[Ω]", "Rpar[Ω]", "Cpar[pF]"};
const char* const kResTitles[kResColumns] = {"R[Ω]", "Mfg", "Part Number", "Power[W]",
                                             "Tolerance[%]"};
// The sort key of each column.
const int kCapKeys[kCapColumns] = {1, 7, 8, 6, 2, 3, 4, 5};
const int kIndKeys[kIndColumns] = {1, 6, 7, 2, 3, 4, 5};
const int kResKeys[kResColumns] = {1, 4, 5, 2, 3};

// Uses strdup because cell strings are released with free.
char* Dup(const std::string& s) { return strdup(s.c_str()); }

float Number(const std::string& s) { return float(DbTextValue(s.c_str())); }

// Trimmed of blanks and tabs; empty when nothing else.
std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Column rules: the formatted text, or null when refused.
char* Formatted(DbKind kind, int column, const std::string& text) {
    // The text returned below is a new heap string that the caller must free or store; null means
    // the input is refused and the caller still has its old text.
    const float v = Number(text);
    auto num = [&](bool positive, int width, const char* format) -> char* {
        // The comparisons are negated rather than reversed so that a value that is not a number is
        // refused as well.
        if (positive ? !(v > 0) : !(v >= 0)) return nullptr;
        return NewPaddedText(width, format, v);
    };
    auto word = [&]() -> char* {
        const std::string t = Trimmed(text);
        return t.empty() ? nullptr : Dup(t);
    };
    switch (kind) {
    case DbKind::Capacitor:
        switch (column) {
        // Above 1 two decimals are kept, otherwise six, so small values keep their digits: 4.7
        // becomes 4.70 and 0.1 becomes 0.100000, apart from padding. Zero and negative values are
        // refused.
        case 0: return v > 0 ? NewPaddedText(9, v > 1 ? "%.2f" : "%.6f", v) : nullptr;
        case 4: return num(true, 7, "%.1f");
        case 5: return num(false, 7, "%.3f");
        case 6: return num(false, 7, "%.4f");
        case 7: return num(false, 3, "%g");
        default: return word();
        }
    case DbKind::Inductor:
        switch (column) {
        case 0: return num(true, 10, "%.3f");
        case 3: return num(false, 8, "%.3f");
        case 4: return num(false, 10, "%.6f");
        // This column refuses nothing: zero, negative or unreadable input becomes the text for an
        // infinite resistance.
        case 5: return v > 0 ? NewPaddedText(8, "%.0f", v) : Dup(kInfiniteRpar);
        case 6: return num(false, 6, "%.3f");
        default: return word();
        }
    case DbKind::Resistor:
        switch (column) {
        case 0: return num(true, 12, "%.1f");
        case 3: return num(false, 8, "%.3f");
        case 4: return num(false, 10, "%.2f");
        default: return word();
        }
    }
    return nullptr;
}

}  // namespace

// The vectors free the records but not the strings they point to. Two tables must therefore never
// hold the same string pointers, a rule that Paste has to observe.
DbTable::~DbTable() {
    for (sCap& r : m_caps) ReleaseCapStrings(&r);
    for (sInd& r : m_inds) ReleaseIndStrings(&r);
    for (sRes& r : m_ress) ReleaseResStrings(&r);
}

bool DbTable::Read(const uint8_t* data, size_t size, std::string* why) {
    uint32_t n = 0;
    switch (m_kind) {
    case DbKind::Capacitor: {
        sCap* r = nullptr;
        if (!ReadCapsFromFileData(data, size, n, r, why)) return false;
        // Copies the pointers, not the strings. The strings now belong to the table, so just the
        // array itself is freed.
        m_caps.assign(r, r + n);
        free(r);
        return true;
    }
    case DbKind::Inductor: {
        sInd* r = nullptr;
        if (!ReadIndsFromFileData(data, size, n, r, why)) return false;
        m_inds.assign(r, r + n);
        free(r);
        return true;
    }
    case DbKind::Resistor: {
        sRes* r = nullptr;
        if (!ReadRessFromFileData(data, size, n, r, why)) return false;
        m_ress.assign(r, r + n);
        free(r);
        return true;
    }
    }
    return false;
}

std::vector<uint8_t> DbTable::Write() const {
    std::vector<uint8_t> out;
    const uint32_t n = uint32_t(Count());
    switch (m_kind) {
    case DbKind::Capacitor:
        // The first call, without a buffer, returns the size needed; the second fills the buffer.
        out.resize(WriteCapsToFileData(nullptr, n, m_caps.data()));
        WriteCapsToFileData(out.data(), n, m_caps.data());
        break;
    case DbKind::Inductor:
        out.resize(WriteIndsToFileData(nullptr, n, m_inds.data()));
        WriteIndsToFileData(out.data(), n, m_inds.data());
        break;
    case DbKind::Resistor:
        out.resize(WriteRessToFileData(nullptr, n, m_ress.data()));
        WriteRessToFileData(out.data(), n, m_ress.data());
        break;
    }
    return out;
}

size_t DbTable::Count() const {
    switch (m_kind) {
    case DbKind::Capacitor: return m_caps.size();
    case DbKind::Inductor: return m_inds.size();
    case DbKind::Resistor: return m_ress.size();
    }
    return 0;
}

int DbTable::Columns() const {
    return m_kind == DbKind::Capacitor ? kCapColumns : m_kind == DbKind::Inductor ? kIndColumns : kResColumns;
}

const char* DbTable::ColumnTitle(int c) const {
    if (c < 0 || c >= Columns()) return "";
    return m_kind == DbKind::Capacitor ? kCapTitles[c] : m_kind == DbKind::Inductor ? kIndTitles[c] : kResTitles[c];
}

// The fields of a record in column order.
std::array<char**, 8> DbTable::Fields(size_t row) const {
    // Gives the addresses of the string pointers, so that a caller can read a cell or replace it.
    // The const_cast lets the const method Cell share this with the writers. The row is not
    // checked here, slots beyond the kind's columns are null, and the addresses become invalid
    // once records are added or removed.
    switch (m_kind) {
    case DbKind::Capacitor: {
        sCap& r = const_cast<sCap&>(m_caps[row]);
        return {&r.value, &r.mfg, &r.pn, &r.type, &r.voltage, &r.Irms, &r.Rser, &r.Lser};
    }
    case DbKind::Inductor: {
        sInd& r = const_cast<sInd&>(m_inds[row]);
        return {&r.L, &r.mfg, &r.pn, &r.Ipk, &r.Rser, &r.Rpar, &r.Cpar, nullptr};
    }
    case DbKind::Resistor: {
        sRes& r = const_cast<sRes&>(m_ress[row]);
        return {&r.R, &r.mfg, &r.pn, &r.pwr, &r.tol, nullptr, nullptr, nullptr};
    }
    }
    return {};
}

std::string DbTable::Cell(size_t row, int column) const {
    if (row >= Count() || column < 0 || column >= Columns()) return "";
    char** slot = Fields(row)[size_t(column)];
    return *slot ? *slot : "";
}

void DbTable::AppendEmpty() {
    switch (m_kind) {
    // Every field gets its own heap copy of the empty string, because SetCell and Paste free the
    // old text before storing a new one.
    case DbKind::Capacitor: m_caps.push_back(sCap{Dup(""), Dup(""), Dup(""), Dup(""), Dup(""), Dup(""), Dup(""), Dup("")}); break;
    case DbKind::Inductor: m_inds.push_back(sInd{Dup(""), Dup(""), Dup(""), Dup(""), Dup(""), Dup(""), Dup("")}); break;
    case DbKind::Resistor: m_ress.push_back(sRes{Dup(""), Dup(""), Dup(""), Dup(""), Dup("")}); break;
    }
}

bool DbTable::SetCell(size_t row, int column, const std::string& text) {
    if (column < 0 || column >= Columns() || row > Count()) return false;
    // A row number equal to Count() stands for the blank line after the last record and creates a
    // new one; higher numbers are refused above.
    if (row == Count()) AppendEmpty();
    // Formatted before the old text is freed, so a refused entry leaves the cell's pointer valid
    // and unchanged.
    char* value = Formatted(m_kind, column, text);
    if (!value) return false;
    char** slot = Fields(row)[size_t(column)];
    free(*slot);
    *slot = value;
    m_isModified = true;
    return true;
}

void DbTable::ReleaseRow(size_t row) {
    switch (m_kind) {
    // The strings go first, since erase drops just the pointers. Rows behind this one move down by
    // one.
    case DbKind::Capacitor: ReleaseCapStrings(&m_caps[row]); m_caps.erase(m_caps.begin() + long(row)); break;
    case DbKind::Inductor: ReleaseIndStrings(&m_inds[row]); m_inds.erase(m_inds.begin() + long(row)); break;
    case DbKind::Resistor: ReleaseResStrings(&m_ress[row]); m_ress.erase(m_ress.begin() + long(row)); break;
    }
}

void DbTable::Delete(const std::set<size_t>& rows) {
    // Works from the highest row down, so the numbers still to come stay right: with rows 1 and 3,
    // deleting 1 first would turn row 3 into row 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it < Count()) ReleaseRow(*it);
    m_isModified = true;
}

std::string DbTable::Copy(const std::set<size_t>& rows) const {
    std::string out;
    for (size_t r : rows) {
        // The set is in ascending order, so after the first row out of range no valid one can
        // follow.
        if (r >= Count()) break;
        for (int c = 0; c < Columns(); c++) {
            if (c) out += '\t';
            out += Cell(r, c);
        }
        out += '\n';
    }
    return out;
}

bool DbTable::IsValidPaste(const std::string& text) const {
    // A rough test over the whole text: a resistor needs at least 4 tabs. Whether the fields hold
    // usable values is decided in Paste.
    const size_t tabs = size_t(std::count(text.begin(), text.end(), '\t'));
    return tabs >= size_t(Columns() - 1);
}

bool DbTable::Paste(const std::string& text, const std::set<size_t>& rows) {
    if (rows.empty()) return false;
    // Fields end at a tab or a line feed; carriage returns are dropped.
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\t' || c == '\n') fields.emplace_back();
        else fields.back() += c;
    }
    // The final separator has opened one more field that holds nothing. Left in, it would start
    // another record after a complete last line.
    if (!text.empty() && (text.back() == '\n' || text.back() == '\t')) fields.pop_back();
    // Records are built in a separate table, so this one stays untouched until at least one of
    // them is accepted.
    DbTable parsed(m_kind);
    const size_t n = FieldCount();
    // Records are cut by the number of fields, not by line ends: ten resistor fields make two
    // records. A line with too few fields shifts those after it, while fields missing at the very
    // end read as empty.
    for (size_t at = 0; at < fields.size(); at += n) {
        parsed.AppendEmpty();
        const size_t row = parsed.Count() - 1;
        bool ok = true;
        for (size_t c = 0; c < n; c++) {
            const std::string f = at + c < fields.size() ? fields[at + c] : "";
            char* v = Formatted(m_kind, int(c), f);
            // Validation of a pasted record: a resistor's blank maker or part number is empty;
            // a pasted inductor Cpar is taken by its magnitude.
            if (!v && m_kind == DbKind::Resistor && (c == 1 || c == 2)) v = Dup("");
            // Formatted has returned null for a negative number, which free accepts; "-12" is
            // stored as 12.000.
            if (m_kind == DbKind::Inductor && c == 6) {
                const float cp = std::fabs(Number(f));
                free(v);
                v = NewPaddedText(6, "%.3f", cp);
            }
            // A pasted Rpar of 0 or more is a number; a negative one, or a copied infinite
            // one (which reads as 0), stays infinite.
            if (m_kind == DbKind::Inductor && c == 5) {
                free(v);
                // This differs from a typed cell, where Formatted turns 0 into infinite: a pasted
                // 0 stays a number.
                v = Number(f) >= 0 && !IsInfinate(f.c_str()) ? NewPaddedText(8, "%.0f", Number(f))
                                                             : Dup(kInfiniteRpar);
            }
            if (!v) {
                ok = false;
                break;
            }
            char** slot = parsed.Fields(row)[c];
            free(*slot);
            *slot = v;
        }
        // One refused field drops its whole record, and the records after it are still read.
        if (!ok) parsed.ReleaseRow(row);
    }
    if (!parsed.Count()) return false;
    size_t insertAt = 0;
    if (Count()) {
        // Taken before the deletion, so the new records land where the first selected row was.
        // With 5 rows and rows 1 and 2 selected, they go in at 1, ahead of the former row 3. A
        // selection past the end appends.
        insertAt = std::min(*rows.begin(), Count());
        Delete(rows);
        insertAt = std::min(insertAt, Count());
    }
    // The insertion copies the string pointers. Clearing parsed without releasing its records
    // hands the strings over; otherwise its destructor would free strings this table now uses.
    switch (m_kind) {
    case DbKind::Capacitor: m_caps.insert(m_caps.begin() + long(insertAt), parsed.m_caps.begin(), parsed.m_caps.end()); parsed.m_caps.clear(); break;
    case DbKind::Inductor: m_inds.insert(m_inds.begin() + long(insertAt), parsed.m_inds.begin(), parsed.m_inds.end()); parsed.m_inds.clear(); break;
    case DbKind::Resistor: m_ress.insert(m_ress.begin() + long(insertAt), parsed.m_ress.begin(), parsed.m_ress.end()); parsed.m_ress.clear(); break;
    }
    m_isModified = true;
    return true;
}

void DbTable::ClickColumn(int column) {
    if (column < 0 || column >= Columns()) return;
    switch (m_kind) {
    case DbKind::Capacitor:
        // The keys are not column numbers: a click on capacitor column 1, the maker, passes key 7.
        // The order has to be changed before the sort that is to show it.
        BumpSortOrder(CapSortOrder.data(), CapSortOrder.size(), kCapKeys[column]);
        HeapSortRecords(m_caps.data(), m_caps.size(), compareCapacitors);
        break;
    case DbKind::Inductor:
        BumpSortOrder(IndSortOrder.data(), IndSortOrder.size(), kIndKeys[column]);
        HeapSortRecords(m_inds.data(), m_inds.size(), compareInductors);
        break;
    case DbKind::Resistor:
        BumpSortOrder(ResSortOrder.data(), ResSortOrder.size(), kResKeys[column]);
        HeapSortRecords(m_ress.data(), m_ress.size(), compareResistors);
        break;
    }
}

namespace {

template <class Rec, class Compare, class Release>
std::string Unique(std::vector<Rec>& rows, Compare cmp, Release release) {
    std::string message;
    // Brings records that cmp treats as equal next to each other, so comparing neighbours is
    // enough.
    HeapSortRecords(rows.data(), rows.size(), cmp);
    // With 3 rows i takes the values 1 and 0, each compared with the row behind it; the 0 for
    // fewer than two rows avoids an underflow on an empty table. Going backwards keeps the indices
    // valid after an erase, and of several equal records the last one stays.
    for (size_t i = rows.size() >= 2 ? rows.size() - 1 : 0; i-- > 0;) {
        if (cmp(&rows[i], &rows[i + 1]) != 0) continue;
        message += message.empty() ? "Deleted: " : ", ";
        // The part number has to be copied before release frees it.
        message += rows[i].pn ? rows[i].pn : "";
        release(&rows[i]);
        rows.erase(rows.begin() + long(i));
    }
    return message;
}

}  // namespace

std::string DbTable::SortAndUnique() {
    std::string message;
    switch (m_kind) {
    case DbKind::Capacitor:
        message = Unique(m_caps, compareUniqueCapacitors, ReleaseCapStrings);
        // Unique leaves the rows in the order used to find duplicates, so they are sorted again
        // into the display order.
        HeapSortRecords(m_caps.data(), m_caps.size(), compareCapacitors);
        break;
    case DbKind::Inductor:
        message = Unique(m_inds, compareUniqueInductors, ReleaseIndStrings);
        HeapSortRecords(m_inds.data(), m_inds.size(), compareInductors);
        break;
    case DbKind::Resistor:
        message = Unique(m_ress, compareUniqueResistors, ReleaseResStrings);
        HeapSortRecords(m_ress.data(), m_ress.size(), compareResistors);
        break;
    }
    // A non-empty message means that at least one record was removed; a mere change of order does
    // not count as a modification.
    if (!message.empty()) m_isModified = true;
    return message;
}
